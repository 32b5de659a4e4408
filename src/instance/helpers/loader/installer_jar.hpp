#pragma once
// A loader installer jar read in place, and the rule that places its files: entries below the
// jar's "maven" folder go to the same relative path under the libraries folder, the entry
// "data/client.lzma" goes to the client patch file, everything else stays in the jar. A name
// becomes a path only after the name checks: a "maven" entry whose rest climbs out (".."),
// names a drive or a root, or fails the checks in any other way refuses the whole jar with
// INVALID_SOURCE_PATH, and entries that are symbolic links are never written. Files are written
// through a temporary file and a rename, so a file is either the old one or the whole entry.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace olvex::instance::helpers::loader {

// A failure while reading the jar or placing its files. `damaged_jar` marks failures of the
// archive itself (an entry that does not open or read), after which the jar is no use.
struct JarFailure {
  utils::OlvexError error;
  bool damaged_jar = false;
};
inline std::string olvex_message(const JarFailure& failure) { return failure.error.message; }

class InstallerJar {
 public:
  // The archive's text when the file does not open as a ZIP archive.
  static utils::Result<InstallerJar, JarFailure> open(const std::filesystem::path& path);

  InstallerJar(InstallerJar&&) noexcept;
  InstallerJar& operator=(InstallerJar&&) noexcept;
  ~InstallerJar();

  const std::filesystem::path& path() const noexcept { return path_; }
  bool has_entry(std::string_view name) const;
  // The entry named exactly `name`, whole; none when the jar has no such entry.
  utils::Result<std::optional<std::string>, JarFailure> read_entry(std::string_view name) const;
  // Writes the entry named exactly `name` to `target` (its parent folders created); the
  // archive's "not found" text when there is no such entry.
  utils::Result<void, JarFailure> copy_entry(std::string_view name, const std::filesystem::path& target,
                                             utils::FileOps& ops) const;

  enum class DirectoryEntries { Skip, Create };
  // Places every entry by the rule above, in archive order. Directory entries under "maven" are
  // skipped (their folders come as parents of the files) or created.
  utils::Result<void, JarFailure> unpack(const std::filesystem::path& libraries, const std::filesystem::path& binpatch,
                                         DirectoryEntries directories, utils::FileOps& ops) const;

 private:
  InstallerJar(std::filesystem::path path, struct zip* archive) noexcept : path_(std::move(path)), archive_(archive) {}
  utils::Result<void, JarFailure> copy_index(std::size_t index, const std::filesystem::path& target,
                                             utils::FileOps& ops) const;

  std::filesystem::path path_;
  struct zip* archive_ = nullptr;
};

// The failure's error; a damaged jar is removed first, so that the next step fetches it again.
utils::OlvexError drop_damaged_jar(const JarFailure& failure, const std::filesystem::path& jar, utils::FileOps& ops);

// The installer jar opened and its files placed (InstallerJar::unpack); a jar that turns out
// damaged is removed before its error is answered.
utils::Result<InstallerJar, utils::OlvexError> open_and_unpack(const std::filesystem::path& jar,
                                                               const std::filesystem::path& libraries,
                                                               const std::filesystem::path& binpatch,
                                                               InstallerJar::DirectoryEntries directories,
                                                               utils::FileOps& ops);

// Whether the name, taken as a path with "/" and "\" both separators, is "data/client.lzma":
// repeated and trailing separators do not count.
bool is_client_binpatch_entry(std::string_view name) noexcept;

// Whether the entry's name ends with "/".
bool is_directory_entry(std::string_view name) noexcept;

// Where a "maven" entry goes: none for an entry outside "maven" or naming the folder itself;
// INVALID_SOURCE_PATH for a rest that leaves the libraries folder or fails the name checks.
utils::Result<std::optional<std::filesystem::path>, utils::OlvexError> maven_entry_target(
    const std::filesystem::path& libraries, std::string_view name);

}  // namespace olvex::instance::helpers::loader
