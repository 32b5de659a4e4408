#include "support/ipv6_namespace.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace olvex::test {

Ipv6Namespace::Ipv6Namespace(Route route, bool shared) {
  // Kept open for the program's life: a namespace lasts while a descriptor names it.
  static std::mutex mutex;
  static std::map<Route, int> kept;
  std::unique_lock lock(mutex, std::defer_lock);
  if (shared) {
    lock.lock();
    if (auto found = kept.find(route); found != kept.end()) {
      old_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      if (old_ < 0 || ::setns(found->second, CLONE_NEWNET) != 0) error_ = std::string("setns: ") + std::strerror(errno);
      return;
    }
  }
  old_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (old_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
    error_ = std::string("no network namespace: ") + std::strerror(errno);
    return;
  }
  std::string script = "ip link set lo up";
  if (route == Route::FromLoopback) script += " && ip -6 route add 2606:4700::/32 dev lo";
  if (route == Route::FromUniqueLocal) {
    script += " && ip -6 addr add fd00:6::1/128 dev lo nodad && ip -6 route add 2606:4700::/32 dev lo src fd00:6::1";
  }
  // std::system forks from this thread, so the commands see this namespace.
  if (std::system((script + " 2>&1").c_str()) != 0) error_ = "ip failed: " + script;
  if (shared && error_.empty()) kept[route] = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

Ipv6Namespace::~Ipv6Namespace() {
  if (old_ < 0) return;
  (void)::setns(old_, CLONE_NEWNET);
  ::close(old_);
}

}  // namespace olvex::test
