#pragma once
// Buffers for the windows of large response bodies. A body of many megabytes reaches its reader
// a window (about a megabyte) at a time, each copied out of curl's receive buffer into a block
// of its own. A block that size is a mapping of its own (main.cpp keeps large blocks mapped), so
// every window faulted in its pages anew as the bytes were copied in: on a loopback download of
// 512 MiB, most of the receiving thread's time. The reader hands each window back once it has
// written and hashed it, and the transfer fills a window that came back, whose pages are there.
//
// Windows are kept only while a large body is arriving, and no more than a few for each such
// body: a body ending lets go of its share, the last one of them all, and windows handed back
// after that are freed.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace olvex::tasks::net {

class BodyBuffers {
 public:
  // Windows of `window_bytes` (at least that capacity, at most twice); up to `kept_per_body` of
  // them are kept for each body arriving.
  BodyBuffers(std::size_t window_bytes, std::size_t kept_per_body) noexcept
      : window_bytes_(window_bytes), kept_per_body_(kept_per_body) {}
  BodyBuffers(const BodyBuffers&) = delete;
  BodyBuffers& operator=(const BodyBuffers&) = delete;

  // One large body arriving, from its making to its end (or the end of its transfer).
  class Arrival {
   public:
    explicit Arrival(BodyBuffers& owner) noexcept;
    ~Arrival();
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

   private:
    BodyBuffers& owner_;
  };

  // An empty window: one handed back when there is one, else a fresh one reserved.
  std::string take();
  // Keeps the buffer, emptied, when it is a window, a body is arriving and fewer than the bound
  // are kept; frees it otherwise.
  void give_back(std::string buffer) noexcept;
  // How many windows are kept now.
  std::size_t kept() const;

 private:
  std::size_t window_bytes_;
  std::size_t kept_per_body_;
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
  std::size_t arriving_ = 0;
};

// The windows of the transfers' bodies (sized in curl_driver.cpp, where the window is chosen).
BodyBuffers& response_body_buffers();

}  // namespace olvex::tasks::net
