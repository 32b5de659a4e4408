#pragma once
// Where the application's own files are: the portable-build flag, resource paths resolved
// against the application's folders, and the line lists that ship as resources or are cached.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// The folders the helpers below resolve against, as the application's path resolver gives
// them. A folder that cannot be determined answers the resolver's error text.
class AppDirectories {
 public:
  virtual ~AppDirectories() = default;
  // The per-user application data folder (the roaming one on Windows).
  virtual Result<std::filesystem::path, std::string> app_data_dir() const = 0;
  // The per-user cache folder (the local application data folder on Windows).
  virtual Result<std::filesystem::path, std::string> app_cache_dir() const = 0;
  // Where the installed resources lie.
  virtual Result<std::filesystem::path, std::string> resource_dir() const = 0;
};

// Whether the four bytes that begin 12 bytes before the end of the file read "PORT". Any
// failure (missing or unreadable file, shorter than 12 bytes) answers false.
bool detect_portable_marker(const std::filesystem::path& executable);
// The same for the running executable.
bool detect_portable_marker();

// Whether the running executable is the portable build: asked once, on first use, from any
// thread; every later read sees the same answer. Reads as `if (IS_PORTABLE)`.
struct PortableFlag {
  bool get() const;
  explicit operator bool() const { return get(); }
};
inline constexpr PortableFlag IS_PORTABLE{};

// `relative` joined to the application data folder in the portable build, else to the
// resource folder. The path need not exist. Fails with an I/O error (kind Other) whose text is
// the resolver's error text.
Result<std::filesystem::path, IoError> resolve_app_data_path(const AppDirectories& dirs,
                                                             std::string_view relative);
Result<std::filesystem::path, IoError> resolve_app_data_path(const AppDirectories& dirs,
                                                             std::string_view relative,
                                                             bool portable);

// `relative` under the application data folder, whatever the build; the resolver's error text
// when that folder cannot be determined. The path need not exist.
Result<std::filesystem::path, std::string> resolve_app_data_subpath(const AppDirectories& dirs,
                                                                   std::string_view relative);

// The lines of `relative` below the cache folder (from_cache) or below the base of
// resolve_app_data_path. Every failure (unresolvable folder, missing or unreadable file,
// text that is not UTF-8) gives an empty list: callers treat a missing list as an empty one.
std::vector<std::string> read_resource_or_cached_lines(const AppDirectories& dirs,
                                                       std::string_view relative, bool from_cache);
std::vector<std::string> read_resource_or_cached_lines(const AppDirectories& dirs,
                                                       std::string_view relative, bool from_cache,
                                                       bool portable);

// Split at every line feed (a final line feed starts no further line), trim Unicode white
// space from both ends of each line, keep empty lines.
std::vector<std::string> split_resource_lines(std::string_view text);

}  // namespace olvex::utils
