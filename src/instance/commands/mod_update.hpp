#pragma once
// update_mods: newer files for some of an instance's mods, downloaded as one task group
// "mod-update@<ms>", each replaced file moved aside to the first free of "<old>.old",
// "<old>.old.1", … so that the list no longer shows it. An update whose new file has the old
// file's own name moves nothing: the download engine keeps the old bytes until the new ones
// have passed their SHA-1.

#include <filesystem>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {
class TaskMonitor;
}

namespace olvex::instance::commands {

struct ModUpdateQuery {
  std::string url;
  std::string sha1;
  std::string file_name;
  std::string old_file_path;
};
OLVEX_RECORD_DECLARE(ModUpdateQuery)

inline constexpr std::string_view kModUpdateGroup = "mod-update";

// Schedules the downloads (every query checked first: a plain file name and an http or https
// URL, else "PARSE_ERROR" with nothing scheduled), then moves the old files aside. A failed
// move answers "FILE_OPERATION_ERROR"; the later queries' old files stay.
utils::Result<void, utils::OlvexError> update_mods(tasks::TaskMonitor& monitor, const std::filesystem::path& mods_dir,
                                                   const std::vector<ModUpdateQuery>& queries);

// The first free of path + ".old", ".old.1", ".old.2", …, claimed by moving `old_path` there
// without replacing anything. A path holding U+0000 fails (InvalidInput) untouched, and after
// kMaxAsideNames taken names the move fails (AlreadyExists) instead of trying on.
inline constexpr unsigned kMaxAsideNames = 10000;
utils::Result<std::filesystem::path, utils::IoError> move_aside(const std::filesystem::path& old_path);

}  // namespace olvex::instance::commands
