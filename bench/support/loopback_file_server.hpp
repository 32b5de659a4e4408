/*
 * Serves the files of one folder over loopback HTTP for as long as the object lives. The
 * constructor opens the listener and starts an accepting thread, which gives each connection a
 * worker of its own; a worker answers the requests on its connection one after another. The
 * destructor ends the accepting thread first and the workers after it, so the lists of sockets and
 * threads no longer grow when it walks them.
 */
#pragma once
// Benchmark support: a loopback file server that the benchmarks download from, beside curl.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_listener.hpp"

namespace olvex::bench {

namespace fs = std::filesystem;

// A keep-alive HTTP/1.1 file server over a folder: GET with an optional "bytes=a-" or
// "bytes=a-b" range, bodies sent with sendfile. One thread per connection.
class LoopbackFileServer {
 public:
  explicit LoopbackFileServer(fs::path root) : root_(std::move(root)) {
    listener_ = listen_on_loopback(port_);
    // Started in the body, not the initializer list: the loop uses the mutex and the lists, which
    // are declared after acceptor_ and so constructed later.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackFileServer() {
    // Set before the shutdown, which wakes a blocked accept4 with an error: the loop then sees the
    // flag and ends instead of accepting again.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      // Wakes the workers blocked in recv, which would otherwise wait for their clients and hold
      // up the joins below.
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  std::uint16_t port() const noexcept { return port_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }
  void serve(int client) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) {
          ::close(client);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const std::string head = buffer.substr(0, end);
      // Bytes past the blank line stay in the buffer, as they belong to the next request on this
      // connection.
      buffer.erase(0, end + 4);
      // Skips the space and the leading slash: in "GET /a.bin HTTP/1.1" the space is at 3, so the
      // path starts at 5 and runs to the next space, giving "a.bin".
      const std::size_t path_start = head.find(' ') + 2;
      const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
      std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> range;
      if (auto at = head.find("\r\nRange: bytes="); at != std::string::npos) {
        const char* p = head.c_str() + at + 15;
        char* rest = nullptr;
        const std::uint64_t first = std::strtoull(p, &rest, 10);
        std::optional<std::uint64_t> last;
        if (rest[0] == '-' && rest[1] >= '0' && rest[1] <= '9') last = std::strtoull(rest + 1, nullptr, 10);
        range = std::make_pair(first, last);
      }
      const int file = ::open((root_ / path).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (file < 0 || ::fstat(file, &info) != 0) {
        const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (file >= 0) ::close(file);
        continue;
      }
      const auto size = static_cast<std::uint64_t>(info.st_size);
      std::uint64_t first = 0;
      // For an empty file this wraps around; length is then set to 0 without using it.
      std::uint64_t last = size - 1;
      std::string answer;
      if (range) {
        first = range->first;
        last = std::min(range->second.value_or(size - 1), size - 1);
        answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                 std::to_string(last) + "/" + std::to_string(size) + "\r\n";
      } else {
        answer = "HTTP/1.1 200 OK\r\n";
      }
      // Both ends are inclusive: "bytes=100-" on a 1000-byte file gives 100 to 999, so 900 bytes.
      const std::uint64_t length = size == 0 ? 0 : last - first + 1;
      answer += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_MORE);
      off_t offset = static_cast<off_t>(first);
      const off_t stop = static_cast<off_t>(first + length);
      // sendfile may send less than asked and advances offset itself, so the loop resumes where it
      // stopped.
      while (offset < stop) {
        if (::sendfile(client, file, &offset, static_cast<std::size_t>(stop - offset)) <= 0) break;
      }
      ::close(file);
    }
  }

  fs::path root_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace olvex::bench
