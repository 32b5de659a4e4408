#include "support/kill_at_step_file_ops.hpp"

#include <signal.h>
#include <unistd.h>

namespace olvex::test {

using utils::IoError;
using utils::Result;
namespace fs = std::filesystem;

KillAtStepFileOps::KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner)
    : kill_step_(kill_step), inner_(inner) {}

void KillAtStepFileOps::step() {
  if (++steps_ != kill_step_) return;
  ::kill(::getpid(), SIGKILL);
  // SIGKILL to oneself is delivered before kill returns; nothing below may run.
  ::_exit(125);
}

Result<int, IoError> KillAtStepFileOps::create_new(const fs::path& path, mode_t mode) {
  step();
  return inner_.create_new(path, mode);
}
Result<void, IoError> KillAtStepFileOps::set_mode(int fd, mode_t mode) {
  step();
  return inner_.set_mode(fd, mode);
}
Result<std::size_t, IoError> KillAtStepFileOps::write(int fd, std::string_view bytes) {
  step();
  return inner_.write(fd, bytes);
}
Result<void, IoError> KillAtStepFileOps::sync(int fd) {
  step();
  return inner_.sync(fd);
}
Result<void, IoError> KillAtStepFileOps::close(int fd) {
  step();
  return inner_.close(fd);
}
Result<void, IoError> KillAtStepFileOps::rename(const fs::path& from, const fs::path& to) {
  step();
  return inner_.rename(from, to);
}
Result<void, IoError> KillAtStepFileOps::remove(const fs::path& path) {
  step();
  return inner_.remove(path);
}
Result<void, IoError> KillAtStepFileOps::create_directory(const fs::path& path) {
  step();
  return inner_.create_directory(path);
}
Result<void, IoError> KillAtStepFileOps::sync_directory(const fs::path& path) {
  step();
  return inner_.sync_directory(path);
}
Result<int, IoError> KillAtStepFileOps::create_new_at(int dir_fd, const std::string& name, mode_t mode) {
  step();
  return inner_.create_new_at(dir_fd, name, mode);
}
Result<void, IoError> KillAtStepFileOps::create_directory_at(int dir_fd, const std::string& name) {
  step();
  return inner_.create_directory_at(dir_fd, name);
}
Result<void, IoError> KillAtStepFileOps::symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  step();
  return inner_.symlink_at(target, dir_fd, name);
}
Result<void, IoError> KillAtStepFileOps::rename_at(int from_dir, const std::string& from, int to_dir,
                                                   const std::string& to, bool replace) {
  step();
  return inner_.rename_at(from_dir, from, to_dir, to, replace);
}
Result<void, IoError> KillAtStepFileOps::remove_at(int dir_fd, const std::string& name) {
  step();
  return inner_.remove_at(dir_fd, name);
}
Result<void, IoError> KillAtStepFileOps::remove_directory(const fs::path& path) {
  step();
  return inner_.remove_directory(path);
}

}  // namespace olvex::test
