#pragma once
// One process owns a data folder at a time. Every launcher that changes the user's data (each
// writes back whole records: the configuration, the account store) takes an advisory lock on
// "olvex.lock" in the data folder and holds it for its whole run; the lock ends with the
// process, however it ends (kill -9 included), so a lock file left behind means nothing.
//
// The owner writes who it is into the file, {"pid":1234,"door":"host"}, so that a later
// launcher knows what to do beside it: `olvex invoke` sends its command over the owner's
// bridge, a second `olvex` hands its launch over, `olvex host` refuses to start.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge/launch_mode.hpp"
#include "utils/result.hpp"

namespace olvex::shell::bridge {

inline constexpr std::string_view kDataFolderLockName = "olvex.lock";

// The owner as its lock file tells it. Nothing is known while the owner is still writing its
// record, or when the file holds something else.
struct FolderOwner {
  std::optional<long> pid;
  std::optional<FrontDoor> door;
};

std::string_view door_name(FrontDoor door) noexcept;
std::optional<FrontDoor> door_from_name(std::string_view name) noexcept;
// "{"pid":<pid>,"door":"<door>"}"
std::string owner_record(long pid, FrontDoor door);
FolderOwner parse_owner_record(std::string_view text);
// "pid 1234, `olvex host`", or "another process" when the record says nothing.
std::string describe_owner(const FolderOwner& owner);

class DataFolderLock {
 public:
  using Taken = std::unique_ptr<DataFolderLock>;

  // Takes the lock of `folder` without waiting (making the folder and the file when missing)
  // and writes this process's record into it; the owner's record when another process holds
  // it. Fails with the system's text when the file cannot be opened or locked.
  static utils::Result<std::variant<Taken, FolderOwner>, std::string> try_take(const std::filesystem::path& folder,
                                                                              FrontDoor door);

  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  DataFolderLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

}  // namespace olvex::shell::bridge
