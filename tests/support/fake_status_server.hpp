#pragma once
// A game server on 127.0.0.1 that speaks the server-list status exchange: it reads the
// handshake and the status request, then answers with a status JSON, says nothing (holding the
// connection open until it is stopped), or sends bytes the test gives. It counts connections,
// the most open at once included.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvex::test {

// Connections open at once, shared by several fakes when a test watches them together.
struct ConnectionGauge {
  std::atomic<int> open{0};
  std::atomic<int> most{0};
};

class FakeStatusServer {
 public:
  enum class Mode { Answer, Silent, Raw, RawHold };

  // Answer: `payload` is the status JSON; Raw: the bytes sent after the request, then the
  // connection is closed; RawHold: the same bytes, the connection kept open until stop().
  explicit FakeStatusServer(Mode mode, std::string payload = {},
                            std::shared_ptr<ConnectionGauge> gauge = std::make_shared<ConnectionGauge>());
  ~FakeStatusServer();
  FakeStatusServer(const FakeStatusServer&) = delete;
  FakeStatusServer& operator=(const FakeStatusServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const noexcept { return accepted_.load(); }
  int most_at_once() const noexcept { return gauge_->most.load(); }
  // The host and port the last handshake named.
  std::string handshake_host() const;
  std::uint16_t handshake_port() const;
  // The last handshake packet exactly as it came, its length VarInt included.
  std::string handshake_bytes() const;

  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Mode mode_;
  std::string payload_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::shared_ptr<ConnectionGauge> gauge_;
  mutable std::mutex lock_;
  std::string handshake_host_;
  std::uint16_t handshake_port_ = 0;
  std::string handshake_bytes_;
  std::vector<int> client_fds_;
  std::vector<std::thread> clients_;
  std::thread acceptor_;
};

// A Bedrock server on a loopback UDP port: every datagram it receives is recorded and answered
// with `reply`, sent from `reply_from` (its own address when empty; another loopback address
// stands for a stranger answering in the server's place).
class FakeBedrockServer {
 public:
  explicit FakeBedrockServer(std::string reply, std::string reply_from = {});
  ~FakeBedrockServer();
  FakeBedrockServer(const FakeBedrockServer&) = delete;
  FakeBedrockServer& operator=(const FakeBedrockServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string last_ping() const;

 private:
  void serve();

  std::string reply_;
  int fd_ = -1;
  int reply_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::string last_ping_;
  std::thread thread_;
};

// An unconnected pong around `text`: id 0x1C, time, GUID, magic, the text length, the text.
std::string bedrock_pong(const std::string& text, int declared_length = -1);

// The framing the status exchange uses: a VarInt length, then the body.
std::string status_frame(const std::string& body);
std::string status_varint(std::uint32_t value);

}  // namespace olvex::test
