#pragma once
// The scripted loopback HTTP(S) server that every test of a networked subsystem talks to.
//
//   TestServer server;                         // 127.0.0.1, an ephemeral port, plain HTTP
//   server.route("/a.json", json_reply(R"({"x":1})"));
//   server.route("/file.bin", static_file(bytes));            // Range and 206 included
//   server.route("/flaky", sequence({status_reply(503), status_reply(200)}));
//   server.route("/go", redirect_reply(302, "/a.json"));
//   ... request server.url("/a.json") ...
//   server.requests();                          // what arrived: method, target, headers, SNI
//
// A route answers with a Reply, which says how the answer goes out: status with any reason
// phrase, headers, body, framing (Content-Length, chunked or close-delimited), a lying
// Content-Length, a body cut short with FIN or RST, slow pieces, a stall. Routes match the
// path of the request target (without the query); "*" as a route is the fallback. Unrouted
// paths answer 404. Each connection is served on a thread of its own (test code only).
//
// TLS: pass a TestCertificateAuthority and host names; the server presents a leaf for them
// and records the server name (SNI) each client asked for.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/http/test_ca.hpp"

namespace olvex::test::http {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line
  std::string path;    // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string sni;  // empty for plain HTTP or when the client sent none
  std::uint16_t local_port = 0;

  // The first value of a header (case-insensitive), or none.
  std::optional<std::string> header(const std::string& name) const;
  std::string host() const { return header("Host").value_or(""); }
};

struct Reply {
  enum class Framing { ContentLength, Chunked, CloseDelimited };
  enum class Cut { Fin, Rst };

  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  std::optional<std::uint64_t> declared_length;  // a Content-Length other than the body's
  std::optional<std::size_t> cut_after;           // body bytes sent before the connection ends
  Cut cut = Cut::Fin;
  std::optional<std::size_t> stall_after;  // body bytes sent before the server goes silent
  std::size_t piece_size = 64 * 1024;      // bytes per write
  std::chrono::milliseconds piece_delay{0};
  std::chrono::milliseconds head_delay{0};
  bool close_after = false;  // close the connection after this answer
  bool no_answer = false;    // close the connection instead of answering
  // Counts the body bytes written to the socket so far (for back-pressure tests).
  std::shared_ptr<std::atomic<std::size_t>> sent_bytes;

  Reply& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// A body of `size` bytes that differs at every position, so that a misplaced byte shows.
std::string pattern_bytes(std::size_t size, unsigned seed = 1);

Reply status_reply(int status, std::string reason = {}, std::string body = {});
Reply json_reply(std::string body, int status = 200);
Reply redirect_reply(int status, std::string location);

enum class RangeMode {
  Honour,              // 206 with the asked range, 416 past the end
  Ignore,              // always 200 with the whole file
  WrongContentRange,   // 206 whose Content-Range starts one byte late
  MissingContentRange  // 206 without Content-Range
};
// A file with Range support (single "bytes=a-" / "bytes=a-b" / "bytes=-n" ranges).
Handler static_file(std::string content, RangeMode mode = RangeMode::Honour);
// Successive requests get successive replies; the last one repeats.
Handler sequence(std::vector<Reply> replies);

class TestServer {
 public:
  struct Options {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: ephemeral
    const TestCertificateAuthority* ca = nullptr;  // set: TLS
    std::vector<std::string> names = {"localhost", "127.0.0.1"};
  };

  TestServer();
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void route(const std::string& path, Handler handler);
  void route(const std::string& path, Reply reply);

  std::uint16_t port() const noexcept { return port_; }
  bool tls() const noexcept { return tls_ != nullptr; }
  // "http://127.0.0.1:PORT" (or https).
  std::string origin() const;
  std::string url(const std::string& path_and_query) const { return origin() + path_and_query; }

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count(const std::string& path) const;
  void clear_requests();
  // Connections whose serving thread has not ended yet.
  std::size_t active_connections() const noexcept { return active_.load(); }
  // Connections accepted since the start.
  std::size_t accepted_connections() const noexcept { return accepted_.load(); }
  // Ends every connection and the listener; the destructor does it too.
  void stop();

 private:
  struct Tls;
  struct Connection;
  void accept_loop();
  void serve(std::shared_ptr<Connection> connection);
  Handler find_handler(const std::string& path) const;

  Options options_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> active_{0};
  std::atomic<std::size_t> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace olvex::test::http
