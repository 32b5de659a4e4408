#pragma once
// The names of the files opened in some folders while the watch lives (inotify IN_OPEN), so a
// test can tell that a scan answered from memory instead of reading; or how often each
// watched folder was itself opened (listed).

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace olvex::instance::modpack_update::testing {

class FileOpenWatch {
 public:
  explicit FileOpenWatch(const std::vector<std::filesystem::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::filesystem::path& folder : folders) watches_.push_back(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN));
  }
  ~FileOpenWatch() { ::close(fd_); }
  FileOpenWatch(const FileOpenWatch&) = delete;
  FileOpenWatch& operator=(const FileOpenWatch&) = delete;

  // Sorted, each name once. Reads the events, as folder_opens() does: a test asks one of them.
  std::vector<std::string> opened() const {
    alignas(inotify_event) char buffer[8192];
    std::vector<std::string> names;
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) == 0) names.emplace_back(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  // The openings of each watched folder itself, in the order the folders were given.
  std::vector<std::size_t> folder_opens() const {
    alignas(inotify_event) char buffer[8192];
    std::vector<std::size_t> counts(watches_.size(), 0);
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        const auto watch = std::find(watches_.begin(), watches_.end(), event->wd);
        if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0 && watch != watches_.end()) {
          ++counts[static_cast<std::size_t>(watch - watches_.begin())];
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return counts;
  }

 private:
  int fd_;
  std::vector<int> watches_;
};

}  // namespace olvex::instance::modpack_update::testing
