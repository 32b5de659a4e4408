/*
 * Claims a data folder for one process with a non-blocking flock, and keeps a small JSON record of
 * the holder in the locked file. try_take returns either the lock object, whose descriptor carries
 * the flock until the destructor closes it, or the holder as read back from the record. The flock
 * alone decides ownership: the record is read without holding it and may be empty or half written,
 * so parsing turns what it cannot use into absent fields.
 */
#include "shell/bridge/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/io_error.hpp"
#include "utils/json/value.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[512];
  off_t at = 0;
  for (;;) {
    // A read error other than EINTR ends the loop like end of file, and the text gathered so far
    // is returned.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
    // A record is a few dozen bytes; anything longer is not one.
    if (text.size() > 4096) break;
  }
  return text;
}

}  // namespace

std::string_view door_name(FrontDoor door) noexcept {
  switch (door) {
    case FrontDoor::Invoke:
      return "invoke";
    case FrontDoor::Host:
      return "host";
    case FrontDoor::Desktop:
      break;
  }
  return "desktop";
}

std::optional<FrontDoor> door_from_name(std::string_view name) noexcept {
  if (name == "desktop") return FrontDoor::Desktop;
  if (name == "invoke") return FrontDoor::Invoke;
  if (name == "host") return FrontDoor::Host;
  return std::nullopt;
}

std::string owner_record(long pid, FrontDoor door) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("pid");
  w.i64(pid);
  w.key("door");
  w.string(door_name(door));
  w.end_object();
  return out;
}

FolderOwner parse_owner_record(std::string_view text) {
  FolderOwner owner;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return owner;
  // Accepts 1 to 2147483647; a pid outside that stays absent, while the door is still read on its
  // own.
  if (const json::Value* pid = parsed->find("pid"); pid != nullptr && pid->is_u64() && pid->as_u64() > 0 &&
                                                    pid->as_u64() < (1ull << 31)) {
    owner.pid = static_cast<long>(pid->as_u64());
  }
  if (const json::Value* door = parsed->find("door"); door != nullptr && door->is_string()) {
    owner.door = door_from_name(door->as_string());
  }
  return owner;
}

std::string describe_owner(const FolderOwner& owner) {
  if (!owner.pid) return "another process";
  std::string text = "pid " + std::to_string(*owner.pid);
  if (owner.door) {
    text += ", `olvex";
    if (*owner.door != FrontDoor::Desktop) text += " " + std::string(door_name(*owner.door));
    text += "`";
  }
  return text;
}

utils::Result<std::variant<DataFolderLock::Taken, FolderOwner>, std::string> DataFolderLock::try_take(
    const std::filesystem::path& folder, FrontDoor door) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return utils::fail("cannot create " + folder.string() + ": " + ec.message());
  const std::filesystem::path path = folder / kDataFolderLockName;
  // No O_TRUNC here: the file is opened before the lock is tried, and truncating would wipe the
  // current owner's record. O_CLOEXEC matters because a descriptor inherited by a started program
  // would keep the flock held after this process ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return utils::fail(utils::os_error_text("cannot open " + path.string(), errno));
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved at once, since close() may overwrite errno.
    const int code = errno;
    if (code == EWOULDBLOCK) {
      FolderOwner owner = parse_owner_record(read_all(fd));
      ::close(fd);
      return std::variant<Taken, FolderOwner>(std::move(owner));
    }
    ::close(fd);
    return utils::fail(utils::os_error_text("cannot lock " + path.string(), code));
  }
  // The record is only a hint for the launchers that come later: failing to write it costs
  // them a clear message, not the lock.
  const std::string record = owner_record(static_cast<long>(::getpid()), door);
  // Without the truncation, a shorter record would keep the tail of a longer one and no longer
  // parse. A reader arriving between the two calls finds an empty file and reports "another
  // process".
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, record.data(), record.size(), 0);
  }
  return std::variant<Taken, FolderOwner>(Taken(new DataFolderLock(fd, path)));
}

// The flock is still held during the truncation, so it cannot erase a next owner's record.
DataFolderLock::~DataFolderLock() {
  // Emptied first: a record left behind would name a process that no longer owns anything.
  [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace olvex::shell::bridge
