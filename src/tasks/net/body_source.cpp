/*
 * Serves request bodies slice by slice, from memory or from a file, behind the one BodySource
 * interface. Both sources keep a position at_ that starts at 0: read() copies from there and moves
 * it on, seek() sets it back or forward for a request that goes out again. They keep at_ within
 * the body's length, which read() relies on when it subtracts. Neither takes a lock, so calls on
 * one body must come one after another.
 */
#include "tasks/net/body_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "utils/regular_file.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::tasks::net {

namespace {

class MemoryBody final : public BodySource {
 public:
  MemoryBody(std::shared_ptr<const void> owner, std::span<const char> bytes, SliceObserver on_slice)
      : owner_(std::move(owner)), bytes_(bytes), on_slice_(std::move(on_slice)) {}

  std::uint64_t length() const noexcept override { return bytes_.size(); }

  utils::Result<std::size_t, std::string> read(std::span<char> into) override {
    // at_ is at most the size, so the subtraction cannot wrap. With 10 bytes, at_ at 8 and room
    // for 4, n is 2; the observer hears (8, 2) and the next read answers 0.
    const std::size_t n = std::min(into.size(), bytes_.size() - at_);
    if (n == 0) return std::size_t{0};
    std::memcpy(into.data(), bytes_.data() + at_, n);
    const std::size_t offset = at_;
    at_ += n;
    if (on_slice_) on_slice_(offset, n);
    return n;
  }

  bool seek(std::uint64_t offset) override {
    // The end itself is a valid place to seek to: the next read answers 0. A refused offset leaves
    // at_ as it was.
    if (offset > bytes_.size()) return false;
    at_ = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  // Not read by the code here; it is held so that the memory bytes_ points into outlives the body.
  std::shared_ptr<const void> owner_;
  std::span<const char> bytes_;
  SliceObserver on_slice_;
  std::size_t at_ = 0;
};

class FileBody final : public BodySource {
 public:
  FileBody(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), start_(offset), length_(length) {}

  std::uint64_t length() const noexcept override { return length_; }

  utils::Result<std::size_t, std::string> read(std::span<char> into) override {
    const std::uint64_t left = length_ - at_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
    if (want == 0) return std::size_t{0};
    for (;;) {
      // pread takes its place in the file as an argument, so at_ is the only position there is and
      // seek() needs no system call.
      const ssize_t n = ::pread(fd_.get(), into.data(), want, static_cast<off_t>(start_ + at_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return utils::fail(utils::IoError::last_os_error().to_string());
      // The file ended early: the client notices that nothing came before the promised length.
      at_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
  }

  bool seek(std::uint64_t offset) override {
    if (offset > length_) return false;
    at_ = offset;
    return true;
  }

 private:
  utils::UniqueFd fd_;
  std::uint64_t start_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;
};

}  // namespace

std::shared_ptr<BodySource> memory_body(std::shared_ptr<const std::string> bytes, SliceObserver on_slice) {
  // The view is taken while `bytes` still holds the string, which must not be null. Moving the
  // shared pointer afterwards does not move the characters.
  const std::span<const char> view(bytes->data(), bytes->size());
  return std::make_shared<MemoryBody>(std::move(bytes), view, std::move(on_slice));
}

std::shared_ptr<BodySource> memory_body(std::shared_ptr<const void> owner, std::span<const char> bytes,
                                        SliceObserver on_slice) {
  return std::make_shared<MemoryBody>(std::move(owner), bytes, std::move(on_slice));
}

utils::Result<std::shared_ptr<BodySource>, utils::IoError> file_body(const std::filesystem::path& path,
                                                                    std::uint64_t offset, std::uint64_t length) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return utils::fail(std::move(fd).error());
  // FileBody's UniqueFd takes over the open descriptor. `length` is not compared with the file's
  // size here.
  return std::shared_ptr<BodySource>(std::make_shared<FileBody>(*fd, offset, length));
}

}  // namespace olvex::tasks::net
