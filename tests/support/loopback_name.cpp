/*
 * Picks a host name that leads to IPv4 loopback and nowhere else. Candidates are tried in order,
 * and each is resolved in full: an empty refusal accepts it, and any other text is collected into
 * the final explanation.
 */
#include "support/loopback_name.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace olvex::test {
namespace {

// Empty when the name resolves to anything but IPv4 loopback addresses, else "".
std::string refusal(const std::string& name) {
  addrinfo hints{};
  // Asks for IPv6 answers too, so that a name which also has one is refused rather than half seen.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); error != 0) {
    return "\"" + name + "\" does not resolve (" + gai_strerror(error) + ")";
  }
  std::string why;
  bool any = false;
  for (const addrinfo* a = found; a != nullptr && why.empty(); a = a->ai_next) {
    any = true;
    if (a->ai_family != AF_INET) {
      why = "\"" + name + "\" resolves to an address that is not IPv4 loopback";
      break;
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) why = "\"" + name + "\" resolves to an address outside 127.0.0.0/8";
  }
  ::freeaddrinfo(found);
  if (!any) return "\"" + name + "\" resolves to no address";
  return why;
}

}  // namespace

LoopbackName loopback_host_name() {
  std::vector<std::string> candidates;
  // Zero-filled, so a failed or empty answer leaves no name to try.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host) == 0 && host[0] != '\0') candidates.emplace_back(host);
  candidates.emplace_back("localhost.");
  LoopbackName out;
  for (const std::string& name : candidates) {
    const std::string why = refusal(name);
    if (why.empty()) {
      out.name = name;
      return out;
    }
    out.why += (out.why.empty() ? "" : "; ") + why;
  }
  out.why = "no host name resolves to loopback only: " + out.why;
  return out;
}

}  // namespace olvex::test
