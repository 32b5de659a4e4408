#pragma once
// A network namespace of the calling thread's own, for the IPv6 tunnel's tests: loopback up and,
// as asked, a route towards Cloudflare's WARP addresses (2606:4700::/32) on loopback, with ::1
// or a unique-local address as its source. Children started from this thread (the launcher and
// its core) and sockets this thread opens, or threads it starts, live there; the machine's own
// routes are never touched. Needs root (CI runs as root); the thread is back in its old
// namespace at the end.

#include <string>

namespace olvex::test {

class Ipv6Namespace {
 public:
  enum class Route { None, FromLoopback, FromUniqueLocal };

  // `shared`: one namespace per route for the whole test program, made at the first use and
  // entered again by later ones. The launcher forks its tunnel core from one long-lived thread,
  // which stays in the namespace it was started in: tests that launch a core in their own
  // process use this one, so every such core lands where the test's sockets are.
  explicit Ipv6Namespace(Route route, bool shared = false);
  ~Ipv6Namespace();
  Ipv6Namespace(const Ipv6Namespace&) = delete;
  Ipv6Namespace& operator=(const Ipv6Namespace&) = delete;

  // Empty when the namespace is set up, else why not.
  const std::string& error() const { return error_; }

 private:
  int old_ = -1;
  std::string error_;
};

}  // namespace olvex::test
