#pragma once
// A request body that the client takes piece by piece instead of as one string. Its length is
// known before the request goes out (it is sent as Content-Length), and the client asks for it in
// slices of at most kBodySliceBytes, so a large body is never copied whole into the client and
// whoever provides it sees it leave slice by slice.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::net {

// Also curl's upload buffer for such a body. A publish's 8 MiB parts in 64 KiB slices went out
// slower than curl's own PUTs beside them; in 512 KiB ones, as fast (docs/performance.md).
inline constexpr std::size_t kBodySliceBytes = 512 * 1024;

class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t length() const noexcept = 0;
  // Copies the next bytes into `into` and answers how many; 0 only after length() bytes. A
  // failure ends the transfer with its text as the cause. Called on the client's strand while
  // the request goes out, so it must not wait for anything slower than a local read.
  virtual utils::Result<std::size_t, std::string> read(std::span<char> into) = 0;
  // Back to byte `offset`, for a request that goes out again (a redirect that keeps its body, a
  // kept-alive connection that turned out to be closed). False when the source cannot.
  virtual bool seek(std::uint64_t offset) = 0;
};

// Hears of each slice as it is handed to the client: where it starts in the body and its size.
// A slice handed over again after a seek is heard of again.
using SliceObserver = std::function<void(std::uint64_t offset, std::size_t size)>;

// Bytes held in memory, shared with whoever filled them.
std::shared_ptr<BodySource> memory_body(std::shared_ptr<const std::string> bytes, SliceObserver on_slice = {});
// Bytes in memory that `owner` keeps alive for as long as the body is in use.
std::shared_ptr<BodySource> memory_body(std::shared_ptr<const void> owner, std::span<const char> bytes,
                                        SliceObserver on_slice = {});

// `length` bytes of a file from byte `offset`. The file is opened now and read as the request
// goes out; one that has become shorter by then fails the transfer instead of sending less than
// its Content-Length promised. Opening fails with the system's error.
utils::Result<std::shared_ptr<BodySource>, utils::IoError> file_body(const std::filesystem::path& path,
                                                                    std::uint64_t offset, std::uint64_t length);

}  // namespace olvex::tasks::net
