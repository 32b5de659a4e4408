#pragma once
// Who opened the other end of a loopback TCP connection. A TCP socket carries no peer
// credentials (SO_PEERCRED is for Unix sockets), but on loopback both ends live in this
// machine's socket table, which records each socket's owner: the peer's socket is the one whose
// local and remote addresses are the accepted socket's remote and local ones. The table is asked
// through sock_diag; where netlink is refused, through /proc/net/tcp and /proc/net/tcp6.
//
//   TcpPeerOwners owners;                       // one netlink socket, kept for every look-up
//   auto uid = owners.owner_of(accepted_fd);    // Result<uid_t, std::string>
//
// Not thread-safe: one caller at a time (a server's accept loop).
//
// OwnUserOnly is the check the launcher's loopback servers (the browser proxy, the bridge, the
// HTTP listener) make of each connection they accept, before a byte is read or written.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

struct sockaddr_storage;

namespace olvex::platform {

class TcpPeerOwners {
 public:
  TcpPeerOwners() noexcept;
  ~TcpPeerOwners();
  TcpPeerOwners(const TcpPeerOwners&) = delete;
  TcpPeerOwners& operator=(const TcpPeerOwners&) = delete;

  // The owner of the peer's socket of a connected TCP socket whose peer is on this machine; an
  // error when it is not found (a peer elsewhere, or one already gone) or the table cannot be
  // read.
  utils::Result<uid_t, std::string> owner_of(int connected_fd);

 private:
  int netlink_ = -1;
  std::uint32_t sequence_ = 0;
};

// Refusals logged by one server, a line each: any local user can open connections by the
// thousand, and a line for each would push everything else out of the run's capped log file.
inline constexpr std::size_t kMaxLoggedRefusals = 20;

// Whether an accepted connection is this process's own user's: its peer socket belongs to the
// effective user. A peer whose owner cannot be found is not. Each refusal is logged (the first
// kMaxLoggedRefusals of them), naming `server`, and the peer's user or why it is unknown.
// One per accept loop: it keeps a TcpPeerOwners.
class OwnUserOnly {
 public:
  // `server` as a log line names it: "the bridge", "127.0.0.1:18960".
  explicit OwnUserOnly(std::string server);

  bool admits(int connected_fd);

 private:
  TcpPeerOwners owners_;
  const uid_t self_;
  const std::string server_;
  std::size_t refusals_ = 0;
};

// The owner column of the /proc/net/tcp or /proc/net/tcp6 row whose local address is `local`
// and whose remote address is `remote`, both in that file's hexadecimal form ("0100007F:1F90").
std::optional<uid_t> owner_in_proc_net_tcp(std::string_view table, std::string_view local, std::string_view remote);

// An address and port in the hexadecimal form of /proc/net/tcp (IPv4) or tcp6 (IPv6): the
// address's 32-bit words as the machine stores them, the port in network order's value.
std::string proc_net_tcp_address(const sockaddr_storage& address);

}  // namespace olvex::platform
