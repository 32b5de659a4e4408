#pragma once
// Connections from another user of this machine, for the tests of the servers that serve the
// launcher's own user alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace olvex::test {

// Forks a child that takes the user "nobody" (65534) and opens `count` connections at once to
// 127.0.0.1:`port`, each sending `head`: how many of them were closed without a byte coming
// back within 10 s. None when this process cannot switch user (it does not run as root).
std::optional<std::size_t> closed_unanswered_as_another_user(std::uint16_t port, const std::string& head,
                                                            std::size_t count);

}  // namespace olvex::test
