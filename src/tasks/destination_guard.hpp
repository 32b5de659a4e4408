#pragma once
// Where a page may ask a download to write. A destination from a page is outside input: it must
// resolve to a file inside the download cache folder, a configured game directory or the
// application data folder, without ".." anywhere and without a link that leads out of that
// folder. Nor may it write a file named like a task descriptor ("task-<n>.json", or a temporary
// form of one) in the download cache folder, where the reload at the next start would take it
// for one. Destinations that other subsystems build in code are not checked when they are
// scheduled; the reload checks every descriptor's destination here, whoever scheduled it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/task_host.hpp"
#include "utils/path_guard.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// "download destination outside the allowed folders: <dest>"
std::string destination_refused_text(std::string_view dest);
// "download destination is reserved for task descriptors: <dest>"
std::string descriptor_name_refused_text(std::string_view dest);

utils::Result<void, std::string> check_page_destination(const TaskSettings& settings, const std::filesystem::path& dest);

// The same check for many destinations against one set of settings (a group of thousands of
// files): the allowed folders are put in their normal form once, not once per destination,
// and each folder on the way is looked at on the disk once for the whole pass (what it was
// then stands for the rest of the pass), so a checker is made for one pass and let go.
class PageDestinationCheck {
 public:
  explicit PageDestinationCheck(const TaskSettings& settings);
  // The destination as text: a page's destinations are records' text, and a path object of
  // each one's components would be made and let go for nothing.
  utils::Result<void, std::string> operator()(std::string_view dest);

 private:
  struct Root {
    // Its normal form, without a trailing separator.
    std::string normal;
    utils::RootJoiner joiner;
  };
  std::filesystem::path cache_dir_;
  std::string cache_normal_;
  // The download cache folder, the game directories and the application data folder, in that
  // order, those that are absolute.
  std::vector<Root> roots_;
};

}  // namespace olvex::tasks
