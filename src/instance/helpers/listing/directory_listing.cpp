/*
 * Reads one folder through readdir, or one entry of an open zip archive, and returns either the
 * whole result or a failure. Both folder walks fetch entries through read_entry, which tells the
 * end of a folder from a failed read; the subfolder listing just drains a SubdirectoryIter into a
 * vector. The picture reader decodes what the byte reader has already checked. An iterator owns
 * its open stream from open() until it is destroyed or moved from, while the archive handle stays
 * the caller's and is not closed here.
 */
#include "instance/helpers/listing/directory_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <re2/re2.h>

#include "utils/image/image_decode.hpp"
#include "utils/io_error.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::listing {
namespace {

std::string system_text(int code) { return utils::IoError::from_errno(code).to_string(); }

std::string prefixed(std::string_view prefix, int code) {
  std::string text(prefix);
  text += system_text(code);
  return text;
}

// One entry of the enumeration, or none at its end; the errno of a failed read otherwise.
struct NextEntry {
  // Points into storage owned by the stream: the next read or the close may invalidate it, so
  // callers copy the name into a path before moving on.
  const dirent* entry = nullptr;
  int error = 0;
};

NextEntry read_entry(DIR* stream) {
  // readdir returns null both at the end and on failure, and leaves errno alone at the end.
  // Without this reset, a stale value from an earlier call would pass for a read error.
  errno = 0;
  const dirent* entry = ::readdir(stream);
  if (entry == nullptr) return {nullptr, errno};
  return {entry, 0};
}

bool is_dot_entry(std::string_view name) noexcept { return name == "." || name == ".."; }

// Whether the entry is a folder that is no link. The record's own type answers; only file
// systems that leave it unknown cost one lstat-like call, relative to the open folder.
bool is_real_directory(DIR* stream, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // A link has a known type of its own, so it is turned away here even when it points to a folder.
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  // An entry that cannot be examined, for instance one deleted since it was read, counts as no
  // folder and does not fail the listing.
  if (::fstatat(::dirfd(stream), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode);
}

// Closes the stream on every way out of the listing, early error returns and exceptions included.
struct DirCloser {
  DIR* stream;
  ~DirCloser() {
    if (stream != nullptr) ::closedir(stream);
  }
};

}  // namespace

Listing list_files_matching_regex(const std::filesystem::path& dir, const re2::RE2& pattern) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    // Saved at once, since later calls may overwrite errno.
    const int code = errno;
    if (utils::io_error_kind_for_errno(code) == utils::IoErrorKind::NotFound) {
      return utils::fail(std::string(kPathDoesNotExist));
    }
    return utils::fail(prefixed(kIoErrorPrefix, code));
  }
  DirCloser closer{stream};
  std::vector<std::filesystem::path> found;
  for (;;) {
    const NextEntry next = read_entry(stream);
    if (next.entry == nullptr) {
      if (next.error != 0) return utils::fail(prefixed(kReadEntryErrorPrefix, next.error));
      break;
    }
    const std::string_view name(next.entry->d_name);
    // The dot entries go before the match, because an unanchored pattern such as "\." would find
    // them.
    if (name.empty() || is_dot_entry(name) || !utils::is_valid_utf8(name)) continue;
    if (re2::RE2::PartialMatch(name, pattern)) found.push_back(dir / std::string(name));
  }
  return found;
}

utils::Result<SubdirectoryIter, std::string> SubdirectoryIter::open(const std::filesystem::path& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return utils::fail(system_text(errno));
  return SubdirectoryIter(dir, stream);
}

// The source is left with a null stream, so the folder is closed once; next() on a moved-from
// iterator reports the end.
SubdirectoryIter::SubdirectoryIter(SubdirectoryIter&& other) noexcept
    : dir_(std::move(other.dir_)), stream_(std::exchange(other.stream_, nullptr)) {}

SubdirectoryIter& SubdirectoryIter::operator=(SubdirectoryIter&& other) noexcept {
  // Without this check, a self-move would close the stream and then keep the closed pointer.
  if (this != &other) {
    if (stream_ != nullptr) ::closedir(stream_);
    dir_ = std::move(other.dir_);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

SubdirectoryIter::~SubdirectoryIter() {
  if (stream_ != nullptr) ::closedir(stream_);
}

utils::Result<std::optional<std::filesystem::path>, std::string> SubdirectoryIter::next() {
  if (stream_ == nullptr) return std::optional<std::filesystem::path>{};
  for (;;) {
    const NextEntry next = read_entry(stream_);
    if (next.entry == nullptr) {
      if (next.error != 0) return utils::fail(prefixed(kEntryErrorPrefix, next.error));
      return std::optional<std::filesystem::path>{};
    }
    const std::string_view name(next.entry->d_name);
    if (name.empty() || is_dot_entry(name)) continue;
    if (is_real_directory(stream_, *next.entry)) return std::optional<std::filesystem::path>(dir_ / std::string(name));
  }
}

Listing list_subdirectories(const std::filesystem::path& dir) {
  OLVEX_TRY(SubdirectoryIter it, SubdirectoryIter::open(dir));
  std::vector<std::filesystem::path> found;
  for (;;) {
    OLVEX_TRY(std::optional<std::filesystem::path> next, it.next());
    if (!next) return found;
    found.push_back(std::move(*next));
  }
}

std::optional<std::string> read_jar_entry_bytes(struct zip* archive, std::string_view name, std::uint64_t max_bytes) {
  // The lookup takes a C string, so a name with an embedded NUL would be cut there and could find
  // a different entry.
  if (archive == nullptr || name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string stored(name);
  const zip_int64_t index = zip_name_locate(archive, stored.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size is usable only when its valid bit is set. The limit is tested before the buffer is
  // allocated; a size equal to it passes.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      stat.size > max_bytes) {
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return std::nullopt;
  // One byte of room past the declared size catches content that runs longer than it says;
  // reading on to the reported end is what makes the reader check the CRC.
  std::string bytes(static_cast<std::size_t>(stat.size) + 1, '\0');
  std::size_t filled = 0;
  bool failed = false;
  for (;;) {
    // With a declared size of 10 the buffer holds 11: honest content stops at 10 and the next read
    // returns 0, while an eleventh byte fills the buffer and fails here. The test also prevents a
    // zero-length read, whose 0 would look like the end.
    if (filled == bytes.size()) {
      failed = true;
      break;
    }
    const zip_int64_t got = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  zip_fclose(file);
  // Catches short content too: 7 bytes read for a declared 10 are refused.
  if (failed || filled != stat.size) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

std::optional<utils::image::TextureImage> read_jar_entry_image(struct zip* archive, std::string_view name) {
  // The decoder refuses pictures past this size anyway; the declared size is not trusted for
  // an allocation beyond it.
  const utils::image::DecodeLimits limits;
  const auto bytes = read_jar_entry_bytes(archive, name, limits.max_encoded_bytes);
  if (!bytes) return std::nullopt;
  // The span only borrows the bytes, which must stay alive until decoding is done.
  auto image = utils::image::decode_image(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), limits);
  if (!image) return std::nullopt;
  return std::move(image).value();
}

}  // namespace olvex::instance::helpers::listing
