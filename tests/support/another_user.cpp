/*
 * Counts the connections a server drops without an answer when they come from another user. A
 * forked child gives up root, opens and uses the connections, and sends its count back through a
 * pipe. The parent trusts the number only if it arrived whole and the child exited with 0.
 */
#include "support/another_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace olvex::test {

std::optional<std::size_t> closed_unanswered_as_another_user(std::uint16_t port, const std::string& head,
                                                            std::size_t count) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) return std::nullopt;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  // Allocated before the fork, because the child must not allocate memory.
  std::vector<int> fds(count, -1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return std::nullopt;
  }
  if (child == 0) {
    // Only system calls from here: the other threads of the test did not come along.
    ::close(report[0]);
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    for (int& fd : fds) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      }
    }
    std::size_t closed = 0;
    for (int fd : fds) {
      char byte = 0;
      pollfd poll_fd{fd, POLLIN, 0};
      if (fd >= 0 && ::poll(&poll_fd, 1, 10000) == 1) {
        const long n = ::recv(fd, &byte, 1, 0);
        // A reset counts as closed too: a server that closes with unread request bytes causes one.
        // A received byte is an answer and does not count.
        closed += n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 0;
      }
    }
    (void)::write(report[1], &closed, sizeof closed);
    ::_exit(0);
  }
  ::close(report[1]);
  std::size_t closed = 0;
  const bool read = ::read(report[0], &closed, sizeof closed) == static_cast<long>(sizeof closed);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return closed;
}

}  // namespace olvex::test
