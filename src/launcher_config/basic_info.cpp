/*
 * Gathers facts about the running launcher into a BasicInfo and maps that record to its stored
 * keys. collect_basic_info copies most fields from its sources, takes the executable's SHA-256
 * directly or through a small digest file, and judges the executable's location by its path text.
 * The digest file is searched by a stamp taken from the open executable, whose content is read
 * only when no remembered stamp matches. A digest that cannot be had is an empty string, not an
 * error, so the other facts are still collected.
 */
#include "launcher_config/basic_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <sstream>
#include <vector>

#include "launcher_config/platform_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_stamp.hpp"
#include "utils/sha256.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

// The quoted names are the keys in the stored form, so a member can be renamed without touching
// existing files as long as its key stays.
OLVEX_RECORD_DEFINE(BasicInfo, "BasicInfo", Lenient,
                    field("launcherVersion", &BasicInfo::launcher_version, Defaulted),
                    field("platform", &BasicInfo::platform, Defaulted),
                    field("arch", &BasicInfo::arch, Defaulted),
                    field("osType", &BasicInfo::os_type, Defaulted),
                    field("platformVersion", &BasicInfo::platform_version, Defaulted),
                    field("exeSha256", &BasicInfo::exe_sha256, Defaulted),
                    field("isPortable", &BasicInfo::is_portable, Defaulted),
                    field("isExePathAvailable", &BasicInfo::is_exe_path_available, Defaulted),
                    field("isChinaMainlandIp", &BasicInfo::is_china_mainland_ip, Defaulted));

namespace {

namespace fs = std::filesystem;

// The digest of what `fd` reads from its current offset to the end; empty on a read error.
std::string sha256_hex_of(int fd) {
  utils::Sha256Stream digest;
  std::array<char, 8192> block{};
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A signal can interrupt read before any byte has arrived; nothing was consumed, so the read
    // is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // The bytes hashed so far are given up, since the digest of half a file would look just like a
    // real one.
    if (n < 0) return {};
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  return digest.finish_hex();
}

// The digest holds only for a file whose stamp equals this one in full; any difference means the
// content has to be read again.
struct RememberedDigest {
  utils::FileStamp stamp;
  std::string sha256;
};

// SHA-256 has 32 bytes, written as two digits each, hence 64. Uppercase digits are refused too, so
// a damaged line is not answered as a digest.
bool is_digest_text(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<sha256> <device> <inode> <size> <mtime ns> <ctime ns>" a line; lines that do not read so
// are dropped.
std::vector<RememberedDigest> read_digest_file(const fs::path& file) {
  std::vector<RememberedDigest> entries;
  auto bytes = utils::read_file(file);
  if (!bytes) return entries;
  std::istringstream in(*bytes);
  std::string line;
  // The bound counts accepted entries, not lines: dropped lines take up no place.
  while (std::getline(in, line) && entries.size() < kExeDigestCacheEntries) {
    std::istringstream fields(line);
    RememberedDigest entry;
    utils::FileStamp& s = entry.stamp;
    std::string rest;
    // The last read has to fail: a line with a seventh word is dropped just like one with a
    // missing or non-numeric field.
    if (!(fields >> entry.sha256 >> s.device >> s.inode >> s.size >> s.mtime_ns >> s.ctime_ns) || (fields >> rest)) {
      continue;
    }
    if (is_digest_text(entry.sha256)) entries.push_back(std::move(entry));
  }
  return entries;
}

void remember_digest(const fs::path& cache_dir, std::vector<RememberedDigest> entries, RememberedDigest fresh) {
  // Older digests of the same file go first, so an executable rewritten in place has one line
  // instead of pushing the others out.
  std::erase_if(entries, [&](const RememberedDigest& e) {
    return e.stamp.device == fresh.stamp.device && e.stamp.inode == fresh.stamp.inode;
  });
  entries.insert(entries.begin(), std::move(fresh));
  // The newest entry is at the front, so cutting the end drops the oldest: 8 remembered and 1
  // fresh make 9, and the ninth goes.
  if (entries.size() > kExeDigestCacheEntries) entries.resize(kExeDigestCacheEntries);
  std::string text;
  for (const RememberedDigest& e : entries) {
    const utils::FileStamp& s = e.stamp;
    text += e.sha256 + ' ' + std::to_string(s.device) + ' ' + std::to_string(s.inode) + ' ' + std::to_string(s.size) +
            ' ' + std::to_string(s.mtime_ns) + ' ' + std::to_string(s.ctime_ns) + '\n';
  }
  if (!utils::create_dir_all(cache_dir)) return;
  (void)utils::write_file_atomically(cache_dir / kExeDigestCacheName, text);
}

}  // namespace

std::string file_sha256_hex(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs the launcher starts while the file is being
  // read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string digest = sha256_hex_of(fd);
  ::close(fd);
  return digest;
}

std::string cached_file_sha256_hex(const fs::path& path, const fs::path& cache_dir) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // Stamp and content are both taken through this one descriptor, so they describe the same file
  // even if the path is replaced during the read.
  const std::optional<utils::FileStamp> before = utils::file_stamp(fd);
  if (!before) {
    ::close(fd);
    return {};
  }
  const fs::path file = cache_dir / kExeDigestCacheName;
  std::vector<RememberedDigest> entries = read_digest_file(file);
  for (const RememberedDigest& entry : entries) {
    if (entry.stamp == *before) {
      ::close(fd);
      return entry.sha256;
    }
  }
  std::string digest = sha256_hex_of(fd);
  const std::optional<utils::FileStamp> after = utils::file_stamp(fd);
  ::close(fd);
  // All three conditions guard later starts. An equal stamp shows no change during the read, and a
  // settled one rules out a recent write whose successor could carry the same times, which would
  // make an old digest answer for new content. When one fails, the digest is still returned, only
  // not remembered.
  if (!digest.empty() && after == before && utils::is_settled(*before, utils::wall_clock_ns())) {
    remember_digest(cache_dir, std::move(entries), RememberedDigest{*before, digest});
  }
  return digest;
}

bool is_exe_path_available(const std::string& exe_path, const platform::PlatformProfile& profile,
                           const std::optional<std::filesystem::path>& temp_dir) {
  // An empty temporary folder has to be passed over: every path starts with the empty text, so
  // every executable would count as temporary.
  if (temp_dir && !temp_dir->empty() && exe_path.starts_with(temp_dir->native())) return false;
  const std::string sep(1, path_separator(profile));
  std::string lowered = exe_path;
  // Only ASCII letters are folded; the bytes of other UTF-8 characters stay as they are.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  for (const std::string_view name : {"temp", "cache", "caches", ".cache"}) {
    // The separators on both sides make only whole folder names match. With "/" as separator,
    // "/home/a/Cache/app" is refused, but "/home/a/cached/app" is not, nor is an executable that
    // is itself called "temp".
    if (lowered.find(sep + std::string(name) + sep) != std::string::npos) return false;
  }
  // These are searched in the path as given, so unlike the names above they have to match in case.
  for (const std::string_view name : {"Temporary Internet Files", "INetCache", "$Recycle.Bin"}) {
    if (exe_path.find(sep + std::string(name) + sep) != std::string::npos) return false;
  }
  return true;
}

BasicInfo collect_basic_info(const BasicInfoSources& sources) {
  BasicInfo info;
  info.launcher_version = sources.app_version.empty() || sources.app_version == "0.0.0"
                              ? std::string(kFallbackLauncherVersion)
                              : sources.app_version;
  info.platform = std::string(sources.profile.os_name);
  info.arch = std::string(sources.profile.arch);
  info.os_type = std::string(sources.profile.os_name);
  info.platform_version = sources.platform_version;
  info.exe_sha256 =
      sources.cache_dir ? cached_file_sha256_hex(sources.exe_path, *sources.cache_dir) : file_sha256_hex(sources.exe_path);
  info.is_portable = sources.is_portable;
  info.is_exe_path_available = is_exe_path_available(sources.exe_path.native(), sources.profile, sources.temp_dir);
  // The sources hold nothing to decide this from, so it starts as false.
  info.is_china_mainland_ip = false;
  return info;
}

}  // namespace olvex::launcher_config
