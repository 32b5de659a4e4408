#pragma once
// The sockets of the local browser proxy: a TCP connection with its 8 KiB read buffer, the
// reading of a head line by line (bytes after the head stay buffered for whoever reads on),
// connecting to a "host:port" text through the system resolver, and the relay that copies
// both ways until both sides have ended. Only the browser proxy and its tunnel include this.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}

namespace olvex::accelerator {

inline constexpr std::size_t kProxyBufferSize = 8 * 1024;
inline constexpr std::string_view kNoAddressMessage = "could not resolve to any address";

// A socket error in the launcher's error form, keeping the system's kind.
utils::IoError io_error_from(const boost::system::error_code& error);

class BufferedSocket {
 public:
  explicit BufferedSocket(boost::asio::ip::tcp::socket socket);
  BufferedSocket(BufferedSocket&&) noexcept = default;
  BufferedSocket& operator=(BufferedSocket&&) noexcept = default;

  boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }
  std::string_view buffered() const noexcept { return {buffer_.get() + begin_, end_ - begin_}; }
  void consume(std::size_t count) noexcept;
  // Reads what the peer sends next into the empty buffer: the count, 0 at the end of its data.
  boost::asio::awaitable<utils::Result<std::size_t, utils::IoError>> fill();
  // The same without waiting: none when the peer has sent nothing more yet.
  std::optional<utils::Result<std::size_t, utils::IoError>> fill_ready();
  void close() noexcept;

 private:
  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

struct HeadReadError {
  enum class Kind { TooLarge, Ended, Io } kind = Kind::Ended;
  utils::IoError io;
};

// Takes buffered bytes up to and including each next line feed until the head ends with CR LF
// CR LF or LF LF; a head that would pass `limit` bytes is refused.
boost::asio::awaitable<utils::Result<std::string, HeadReadError>> read_head(BufferedSocket& stream, std::size_t limit);

// Resolves "host:port" (an IPv6 host in brackets) and tries each address in turn: the first that
// connects, else the last attempt's error, the resolver's, or "could not resolve to any address"
// (kind InvalidInput) for a name without addresses.
boost::asio::awaitable<utils::Result<boost::asio::ip::tcp::socket, utils::IoError>> connect_authority(
    std::string_view authority);

// When a relay last moved a byte, for whoever must choose which connection to close.
class RelayActivity {
 public:
  RelayActivity() noexcept { touch(); }
  void touch() noexcept {
    last_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  std::int64_t last() const noexcept { return last_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> last_{0};
};

// Copies each way through the source side's buffer (its buffered bytes first), as many pieces
// as the sockets take without waiting before it waits again; an end of data shuts down the
// sending direction toward the other side. Ends when both directions have ended, with the first
// failure of either, or, as a success, once no byte has passed either way for `idle_limit`
// (measured on `sleeper`, between the limit and a quarter more).
boost::asio::awaitable<utils::Result<void, utils::IoError>> relay(BufferedSocket& client, BufferedSocket& upstream,
                                                                  RelayActivity& activity, runtime::Sleeper& sleeper,
                                                                  std::chrono::nanoseconds idle_limit);

}  // namespace olvex::accelerator
