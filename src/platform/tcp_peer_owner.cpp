#include "platform/tcp_peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::platform {

namespace {

constexpr std::string_view kLogTarget = "olvex::platform::tcp_peer_owner";

// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) as the IPv4 address it stands for: the
// socket table keys such a connection by its IPv4 pair.
sockaddr_storage unmapped(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET6) return address;
  const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
  if (!IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) return address;
  sockaddr_storage four{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(four);
  v4.sin_family = AF_INET;
  v4.sin_port = six.sin6_port;
  std::memcpy(&v4.sin_addr, six.sin6_addr.s6_addr + 12, 4);
  return four;
}

sockaddr_storage mapped(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET) return address;
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  sockaddr_storage six{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(six);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = v4.sin_port;
  v6.sin6_addr.s6_addr[10] = 0xff;
  v6.sin6_addr.s6_addr[11] = 0xff;
  std::memcpy(v6.sin6_addr.s6_addr + 12, &v4.sin_addr, 4);
  return six;
}

std::uint16_t port_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

// Copies the address into sock_diag's four words (network order, as the kernel keeps it).
void put_address(const sockaddr_storage& address, __be32 (&words)[4]) {
  if (address.ss_family == AF_INET) {
    std::memcpy(&words[0], &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
  } else {
    std::memcpy(words, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
  }
}

enum class Lookup { Found, Missing, Unavailable };

// One exact look-up of the socket with source `source` and destination `destination`.
Lookup ask_sock_diag(int netlink, std::uint32_t sequence, const sockaddr_storage& source,
                     const sockaddr_storage& destination, uid_t& owner, int& failure) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = static_cast<std::uint8_t>(source.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = port_of(source);
  message.request.id.idiag_dport = port_of(destination);
  put_address(source, message.request.id.idiag_src);
  put_address(destination, message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    failure = errno;
    return Lookup::Unavailable;
  }
  // The kernel answers an exact look-up while it takes the request, so the answer is queued
  // by now: never wait for it on the caller's thread.
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    const long received = ::recv(netlink, answer, sizeof answer, MSG_DONTWAIT);
    if (received < 0) {
      failure = errno == EAGAIN ? ETIMEDOUT : errno;
      return Lookup::Unavailable;
    }
    auto remaining = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      // An answer left behind by an earlier look-up is skipped.
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        if (error->error == -ENOENT) return Lookup::Missing;
        failure = -error->error;
        return Lookup::Unavailable;
      }
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        return Lookup::Found;
      }
    }
  }
}

std::optional<uid_t> owner_in_file(const char* path, const std::string& local, const std::string& remote) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return owner_in_proc_net_tcp(table, local, remote);
}

}  // namespace

TcpPeerOwners::TcpPeerOwners() noexcept
    : netlink_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

TcpPeerOwners::~TcpPeerOwners() {
  if (netlink_ >= 0) ::close(netlink_);
}

utils::Result<uid_t, std::string> TcpPeerOwners::owner_of(int connected_fd) {
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
  socklen_t length = sizeof ours;
  if (::getsockname(connected_fd, reinterpret_cast<sockaddr*>(&ours), &length) != 0) {
    return utils::fail(utils::os_error_text("cannot read the socket's address", errno));
  }
  length = sizeof theirs;
  if (::getpeername(connected_fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
    return utils::fail(utils::os_error_text("cannot read the peer's address", errno));
  }
  if (ours.ss_family != AF_INET && ours.ss_family != AF_INET6) return utils::fail(std::string("not a TCP/IP socket"));
  ours = unmapped(ours);
  theirs = unmapped(theirs);
  if (ours.ss_family != theirs.ss_family) return utils::fail(std::string("the peer's address family differs"));

  int failure = ENOTSUP;
  if (netlink_ >= 0) {
    uid_t owner = 0;
    // The peer's socket: its source is our peer, its destination is us.
    switch (ask_sock_diag(netlink_, ++sequence_, theirs, ours, owner, failure)) {
      case Lookup::Found:
        return owner;
      case Lookup::Missing:
        return utils::fail(std::string("the peer's socket is not on this machine"));
      case Lookup::Unavailable:
        break;
    }
  }
  // An IPv4 peer may hold a dual-stack socket, listed in tcp6 under its mapped address.
  const std::string local = proc_net_tcp_address(theirs);
  const std::string remote = proc_net_tcp_address(ours);
  std::optional<uid_t> owner = ours.ss_family == AF_INET ? owner_in_file("/proc/net/tcp", local, remote)
                                                         : owner_in_file("/proc/net/tcp6", local, remote);
  if (!owner && ours.ss_family == AF_INET) {
    owner = owner_in_file("/proc/net/tcp6", proc_net_tcp_address(mapped(theirs)), proc_net_tcp_address(mapped(ours)));
  }
  if (owner) return *owner;
  return utils::fail(utils::os_error_text("the peer's socket was not found in the socket table (sock_diag", failure) + ")");
}

OwnUserOnly::OwnUserOnly(std::string server) : self_(::geteuid()), server_(std::move(server)) {}

bool OwnUserOnly::admits(int connected_fd) {
  auto owner = owners_.owner_of(connected_fd);
  if (owner && *owner == self_) return true;
  if (refusals_ < kMaxLoggedRefusals) {
    ++refusals_;
    const std::string_view later =
        refusals_ == kMaxLoggedRefusals ? "; later refusals of it are not logged" : std::string_view();
    if (owner) {
      OLVEX_LOG_WARN(kLogTarget, "Refused a connection to {} from user {}{}", server_, *owner, later);
    } else {
      OLVEX_LOG_WARN(kLogTarget, "Refused a connection to {}: {}{}", server_, owner.error(), later);
    }
  }
  return false;
}

std::optional<uid_t> owner_in_proc_net_tcp(std::string_view table, std::string_view local, std::string_view remote) {
  // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
  std::size_t start = table.find('\n');
  while (start != std::string_view::npos && start + 1 < table.size()) {
    const std::size_t end = table.find('\n', start + 1);
    const std::string_view line = table.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    start = end;
    std::string_view fields[8];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < std::size(fields)) {
      pos = line.find_first_not_of(' ', pos);
      if (pos == std::string_view::npos) break;
      const std::size_t stop = std::min(line.find(' ', pos), line.size());
      fields[count++] = line.substr(pos, stop - pos);
      pos = stop;
    }
    // sl, local, remote, st, queues, timer, retransmits, uid.
    if (count < 8 || fields[1] != local || fields[2] != remote) continue;
    unsigned long uid = 0;
    const auto [stop, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error == std::errc() && stop == fields[7].data() + fields[7].size()) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::string proc_net_tcp_address(const sockaddr_storage& address) {
  char text[48];
  const unsigned port = ntohs(port_of(address));
  if (address.ss_family == AF_INET) {
    std::uint32_t word = 0;
    std::memcpy(&word, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    std::snprintf(text, sizeof text, "%08X:%04X", word, port);
  } else {
    std::uint32_t words[4];
    std::memcpy(words, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3], port);
  }
  return text;
}

}  // namespace olvex::platform
