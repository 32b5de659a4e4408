#pragma once
// A tiny forward proxy on 127.0.0.1 for proxy tests. As an HTTP proxy it forwards
// absolute-form requests and tunnels CONNECT; as a SOCKS5 proxy (no authentication) it
// connects to the address or host name the client sends. Host names are looked up in the
// proxy's own table first (so a made-up name proves that the proxy, not the client,
// resolved it), then as numeric addresses; a table entry may name a port too ("127.0.0.1:8443"),
// which then replaces the one asked for. It records what each client asked for.
//
// As an HTTP proxy it can also stand in for an authenticating CONNECT relay: with a required
// Proxy-Authorization, a CONNECT without that exact value is answered 407; a forced status
// answers every CONNECT with it instead of connecting.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvex::test::http {

class TestProxy {
 public:
  enum class Kind { Http, Socks5 };
  explicit TestProxy(Kind kind, std::map<std::string, std::string> hosts = {});
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:PORT" or "socks5h://127.0.0.1:PORT".
  std::string url() const;
  // "host:port" of every connection or request the proxy made on a client's behalf.
  std::vector<std::string> targets() const;
  // The Proxy-Authorization values that came with the requests, "" for none.
  std::vector<std::string> authorizations() const;
  // Call before the first client connects.
  void require_authorization(std::string value) { required_authorization_ = std::move(value); }
  void answer_connect_with(int status) { forced_status_ = status; }

 private:
  void accept_loop();
  void serve(int client);
  void record(std::string target);

  Kind kind_;
  std::string required_authorization_;
  int forced_status_ = 0;
  std::vector<std::string> authorizations_;
  std::map<std::string, std::string> hosts_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> sockets_;
  std::vector<std::thread> workers_;
};

}  // namespace olvex::test::http
