#include "tasks/folder_handles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/folder_entries.hpp"
#include "utils/text_hash.hpp"

namespace olvex::tasks {
namespace {

// More folders than a game's asset objects use (256); past that the table starts over.
constexpr std::size_t kMostHeld = 512;

struct Table {
  std::mutex mutex;
  // Looked up by the folder's text as the caller has it, without a copy.
  std::unordered_map<std::string, std::shared_ptr<const FolderHandle>, utils::TextHash, std::equal_to<>> held;
};

Table& table() {
  static Table* instance = new Table();
  return *instance;
}

// Whether the open folder holds a name ending in ".part"; yes when it cannot be listed.
bool lists_partial_file(int folder) {
  bool found = false;
  const auto listed = utils::for_each_folder_entry(folder, [&](std::string_view name, unsigned char) {
    found = name.ends_with(".part");
    return !found;
  });
  return found || !listed;
}

}  // namespace

FolderHandle::~FolderHandle() { ::close(fd_); }

void FolderHandle::list_partial_files() const {
  std::call_once(listed_, [this] { listed_partial_ = lists_partial_file(fd_); });
}

bool FolderHandle::may_hold_partial_files() const {
  // A partial file noted while the listing runs counts whichever way the listing went.
  list_partial_files();
  return listed_partial_ || partials_made_.load(std::memory_order_acquire) > 0;
}

std::shared_ptr<const FolderHandle> folder_handle(std::string_view folder) {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.held.find(folder);
    if (it != t.held.end()) return it->second;
  }
  std::string key(folder);
  int fd = -1;
  do {
    fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  auto handle = std::make_shared<const FolderHandle>(fd);
  std::lock_guard lock(t.mutex);
  if (t.held.size() >= kMostHeld) t.held.clear();
  // Another caller may have opened it meanwhile: the table keeps one, this caller uses its own.
  t.held.try_emplace(std::move(key), handle);
  return handle;
}

void forget_folder_handle(std::string_view folder, const FolderHandle* handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.held.find(folder);
  if (it != t.held.end() && it->second.get() == handle) t.held.erase(it);
}

}  // namespace olvex::tasks
