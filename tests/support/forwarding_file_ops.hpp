/*
 * Passes each file operation to an inner FileOps with its arguments unchanged and hands the result
 * back as it came, errors included. A test derives from the class, overrides the steps it cares
 * about and reaches the real operation through inner(). The object keeps no state besides the
 * reference, so descriptors and their lifetimes are entirely the inner layer's business.
 */
#pragma once
// A FileOps that passes every step on to another, the system's by default: a test's own file
// operations override only the steps they watch, hold or refuse.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"

namespace olvex::test {

// The overrides don't call one another. A subclass that wants to see every file creation must
// override both create_new and create_new_at, and likewise for the other operations that have a
// path form and a descriptor form.
class ForwardingFileOps : public utils::FileOps {
 public:
  // Keeps a reference and takes no ownership: an `inner` given by the test must outlive this
  // object.
  explicit ForwardingFileOps(utils::FileOps& inner = utils::system_file_ops()) : inner_(inner) {}

  utils::Result<int, utils::IoError> create_new(const std::filesystem::path& path, mode_t mode) override {
    return inner_.create_new(path, mode);
  }
  utils::Result<void, utils::IoError> set_mode(int fd, mode_t mode) override { return inner_.set_mode(fd, mode); }
  // The count comes back as the inner layer gave it; nothing here loops to write a remainder.
  utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view bytes) override {
    return inner_.write(fd, bytes);
  }
  utils::Result<void, utils::IoError> sync(int fd) override { return inner_.sync(fd); }
  utils::Result<void, utils::IoError> close(int fd) override { return inner_.close(fd); }
  utils::Result<void, utils::IoError> rename(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override {
    return inner_.rename(from, to);
  }
  utils::Result<void, utils::IoError> remove(const std::filesystem::path& path) override { return inner_.remove(path); }
  utils::Result<void, utils::IoError> create_directory(const std::filesystem::path& path) override {
    return inner_.create_directory(path);
  }
  utils::Result<void, utils::IoError> sync_directory(const std::filesystem::path& path) override {
    return inner_.sync_directory(path);
  }
  utils::Result<void, utils::IoError> remove_directory(const std::filesystem::path& path) override {
    return inner_.remove_directory(path);
  }
  utils::Result<int, utils::IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode) override {
    return inner_.create_new_at(dir_fd, name, mode);
  }
  utils::Result<void, utils::IoError> create_directory_at(int dir_fd, const std::string& name) override {
    return inner_.create_directory_at(dir_fd, name);
  }
  utils::Result<void, utils::IoError> symlink_at(const std::string& target, int dir_fd,
                                                 const std::string& name) override {
    return inner_.symlink_at(target, dir_fd, name);
  }
  // Default arguments follow the static type of the call, so the default is repeated here for
  // calls made through this class; `replace` is then passed on explicitly.
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir,
                                                const std::string& to, bool replace = true) override {
    return inner_.rename_at(from_dir, from, to_dir, to, replace);
  }
  utils::Result<void, utils::IoError> remove_at(int dir_fd, const std::string& name) override {
    return inner_.remove_at(dir_fd, name);
  }

 protected:
  // Calling the operation on inner() skips the subclass's own override, which would otherwise call
  // itself without end.
  utils::FileOps& inner() const noexcept { return inner_; }

 private:
  utils::FileOps& inner_;
};

}  // namespace olvex::test
