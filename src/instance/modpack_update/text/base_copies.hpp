#pragma once
// Reading the texts that comparisons start from: the stored base copy of a content (the exact
// bytes an earlier update or publish installed, under ".olvex-update/base/<sha1>"), a file's
// local text, and both as normalised lines. Blocking file work.
//
// Names from records are checked before they touch the disk: a SHA-1 must be 40 lower-case hex
// digits, and a relative path that is absolute or holds "..", a NUL or a "\" is never joined to
// the instance directory; either reads as absent. Only regular files are opened, so a FIFO or
// a device standing in a file's place reads as absent and never blocks.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/modpack_update/decide.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// Texts that stand in for files on disk, by relative path.
using PreparedTexts = std::map<std::string, std::string>;

bool is_record_path_safe(std::string_view relative) noexcept;

std::filesystem::path base_copy_path(const std::filesystem::path& instance_dir, std::string_view sha1);

// The whole regular file; none when it is missing or not a regular file; other failures as
// the error (without a file fault).
utils::Result<std::optional<std::string>, utils::IoError> read_regular_file(const std::filesystem::path& path);
// The same, and none when the size the system reports for the open file exceeds `limit`: a
// larger file is never read.
utils::Result<std::optional<std::string>, utils::IoError> read_regular_file_within(const std::filesystem::path& path,
                                                                                   std::optional<std::uint64_t> limit);

// Absent when there is none (or the name is no SHA-1); a read failure carries a file fault for
// the copy with the instance directory as root. The bytes are not checked against the name.
utils::Result<std::optional<std::string>, utils::IoError> read_base_copy(const std::filesystem::path& instance_dir,
                                                                         std::string_view sha1);

// The prepared text when there is one, else the file under its own name; failures, and a file
// over `limit`, are none.
std::optional<std::string> read_local_text(const PreparedTexts& prepared, const std::filesystem::path& instance_dir,
                                           const std::string& relative,
                                           std::optional<std::uint64_t> limit = std::nullopt);

// The local file is the ".disabled" twin for a Disabled state and the path itself otherwise.
// None when either text is missing, unreadable or not text.
std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> load_base_and_local_lines(
    const std::filesystem::path& instance_dir, const std::string& relative, std::string_view base_sha1,
    const LocalFileState& state);

}  // namespace olvex::instance::modpack_update
