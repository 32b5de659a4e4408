#pragma once
// Where a page may ask a download to write. A destination from a page is outside input: it must
// resolve to a file inside the download cache folder, a configured game directory or the
// application data folder, without ".." anywhere and without a link that leads out of that
// folder. Destinations that other subsystems build in code are not checked here.

#include <filesystem>
#include <string>

#include "tasks/task_host.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// "download destination outside the allowed folders: <dest>"
std::string destination_refused_text(const std::filesystem::path& dest);

utils::Result<void, std::string> check_page_destination(const TaskSettings& settings, const std::filesystem::path& dest);

}  // namespace olvex::tasks
