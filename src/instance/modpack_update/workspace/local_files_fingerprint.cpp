#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {
namespace {

constexpr std::string_view kDisabledSuffix = ".disabled";

std::int64_t modified_ns(const struct stat& info) {
  const std::int64_t ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return ns < 0 ? 0 : ns;
}

// The line of one name. Links are not followed, so the answer never depends on a file outside
// the instance, and a link fails here as it fails the plan builder.
utils::Result<std::string, utils::IoError> fingerprint_line(const std::string& instance_root, const std::string& name) {
  // Joined as text: a name that starts with "/" still stays below the instance.
  const std::string full = instance_root + "/" + name;
  std::string line = name;
  line += '\0';
  struct stat info {};
  if (::lstat(full.c_str(), &info) != 0) {
    const int code = errno;
    // A name below a file that is no folder cannot exist either.
    if (code != ENOENT && code != ENOTDIR) return utils::fail(utils::IoError::from_errno(code));
    line += "false";
    line += '\0';
    line += "0";
    line += '\0';
    line += "0";
    return line;
  }
  if (!S_ISREG(info.st_mode)) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, name + " is not a regular file"));
  }
  line += "true";
  line += '\0';
  line += std::to_string(static_cast<std::uint64_t>(info.st_size));
  line += '\0';
  line += std::to_string(modified_ns(info));
  return line;
}

}  // namespace

utils::Result<std::string, utils::IoError> local_files_fingerprint(const std::filesystem::path& instance_dir,
                                                                   const std::vector<std::string>& paths) {
  const std::string root = instance_dir.string();
  std::vector<std::string> lines;
  lines.reserve(paths.size() * 2);
  for (const std::string& path : paths) {
    for (const std::string& name : {path, path + std::string(kDisabledSuffix)}) {
      auto line = fingerprint_line(root, name);
      if (!line) return utils::fail(std::move(line).error());
      lines.push_back(std::move(*line));
    }
  }
  std::sort(lines.begin(), lines.end());
  utils::Sha1Stream sha1;
  for (const std::string& line : lines) {
    sha1.update(line);
    sha1.update("\n");
  }
  return sha1.finish_hex();
}

}  // namespace olvex::instance::modpack_update
