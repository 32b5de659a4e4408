#pragma once
// Relabelling an instance (its display name only: no folder or file changes its name) and
// deleting one for good, with the deletion's progress sent to the page.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance_removal.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

// The new label is the text trimmed of Unicode white space (it may be empty). Found in the
// instance map, else among the instances whose campus install has not finished. The label is
// written into "olvexcfg.json" (read, changed and replaced atomically under the instance
// configuration lock) and then into the map. Answers the name the pages now show: the label,
// or the folder's name when the label is empty. Errors: "INSTANCE_NOT_FOUND_BY_ID",
// "FILE_CREATION_FAILED" (the file missing, unreadable, no instance, or not writable), the
// poisoned-lock text.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> rename_instance(shell::AppHandle app,
                                                                                     std::string instance_id,
                                                                                     std::string new_name);

// Removes the version folder by folder handles (links removed as links, never followed), then
// the instance from the map, and moves the selection when it was the selected one; progress
// {"stage","totalFiles","deletedFiles"} goes to `progress` (undeliverable messages are dropped).
// Errors: "INSTANCE_NOT_FOUND_BY_ID" (nothing sent), the system's text of what could not be
// listed or removed, the poisoned-lock text, the text of a failed selection save.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> delete_instance(shell::AppHandle app,
                                                                              std::string instance_id,
                                                                              ProgressChannel progress);

}  // namespace olvex::instance::commands
