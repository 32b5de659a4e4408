/*
 * Checks how the user at the other end of a TCP connection is found. The socket tests build a
 * loopback connection inside this process, so the expected owner is the effective user, and look
 * it up by descriptor or in the kernel's own table. The text tests cover the two steps that must
 * agree on spelling: writing an address in the table's form and matching a row by it.
 */
#include "platform/tcp_peer_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <string>

namespace olvex::platform {
namespace {

// A loopback connection of this process: listener, client, accepted.
struct Pair {
  // A failed step returns early and leaves accepted at -1, which is why the tests assert on
  // accepted before they use the pair.
  Pair() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname writes it
    // back into address, which connect then uses.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can do both ends: the kernel completes the handshake through the listen queue, so
    // connect returns before accept4 is called.
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Pair() {
    for (int fd : {accepted, client, listener}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int listener = -1;
  int client = -1;
  int accepted = -1;
};

// sockaddr_storage has room for IPv4 and IPv6 addresses alike, and is what proc_net_tcp_address
// takes.
sockaddr_storage name_of(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  }
  return address;
}

TEST(TcpPeerOwnerTest, ALoopbackPeerOfThisProcessIsItsUser) {
  Pair pair;
  ASSERT_GE(pair.accepted, 0);
  TcpPeerOwners owners;
  for (int fd : {pair.accepted, pair.client}) {
    auto owner = owners.owner_of(fd);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(*owner, ::geteuid());
  }
  // Not a connected socket: no peer to look for.
  EXPECT_FALSE(owners.owner_of(pair.listener));
}

TEST(TcpPeerOwnerTest, TheSocketTableFileIsReadAsTheKernelWritesIt) {
  Pair pair;
  ASSERT_GE(pair.accepted, 0);
  // The table lists live sockets, so the pair has to stay open until the text is read.
  std::ifstream in("/proc/net/tcp");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The client's row: its local address is the accepted socket's peer.
  EXPECT_EQ(owner_in_proc_net_tcp(table, proc_net_tcp_address(name_of(pair.accepted, true)),
                                  proc_net_tcp_address(name_of(pair.accepted, false))),
            ::geteuid());
}

TEST(TcpPeerOwnerTest, RowsAreMatchedByBothAddresses) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:4598 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1307 1\n"
      "   1: 0100007F:9C40 0100007F:4598 01 00000000:00000000 00:00000000 00000000  1000        0 2001 1\n"
      "   2: 0100007F:9C41 0100007F:4598 01 00000000:00000000 00:00000000 00000000 65534        0 2002 1\n"
      "   3: 0100007F:9C42 0100007F:4598 01 00000000:00000000 00:00000000 00000000   x1z        0 2003 1\n"
      "   4: 0100007F:9C43\n";
  // An empty owner stands for both outcomes without an answer: no row with these two addresses,
  // and a row whose owner cannot be read.
  struct Case {
    const char* local;
    const char* remote;
    std::optional<uid_t> owner;
  } cases[] = {
      {"0100007F:9C40", "0100007F:4598", 1000},
      {"0100007F:9C41", "0100007F:4598", 65534},
      // The listener's row has the port as local address but no such remote.
      {"0100007F:4598", "0100007F:9C40", std::nullopt},
      {"0100007F:9C40", "0100007F:4599", std::nullopt},
      {"0100007F:9C42", "0100007F:4598", std::nullopt},  // an owner that does not read
      {"0100007F:9C43", "0100007F:4598", std::nullopt},  // a cut row
      // The header is never a row.
      {"local_address", "rem_address", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(owner_in_proc_net_tcp(table, c.local, c.remote), c.owner) << c.local;
}

TEST(TcpPeerOwnerTest, AddressesInTheTableForm) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the expected texts are little-endian";
  sockaddr_storage four{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(four);
  v4.sin_family = AF_INET;
  // 17880 is 0x45D8. The port's digits keep their natural order while the address bytes appear
  // reversed.
  v4.sin_port = htons(17880);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(proc_net_tcp_address(four), "0100007F:45D8");
  sockaddr_storage six{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(six);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(443);
  // The loopback address ends in the bytes 00 00 00 01. The table prints four-byte words in host
  // order, so that last word reads 01000000; port 443 is 01BB.
  v6.sin6_addr = in6addr_loopback;
  EXPECT_EQ(proc_net_tcp_address(six), "00000000000000000000000001000000:01BB");
}

}  // namespace
}  // namespace olvex::platform
