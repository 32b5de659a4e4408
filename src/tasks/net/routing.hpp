#pragma once
// Routing of outgoing requests to other addresses, for runs of the whole launcher against
// loopback fakes: OLVEX_CONNECT_TO holds comma-separated entries in the syntax of curl's
// --connect-to (HOST:PORT:CONNECT_HOST:CONNECT_PORT, an empty HOST or PORT matches any) and
// OLVEX_CA_FILE a PEM file of extra trust anchors, added to the system's. Requests keep their
// Host header and TLS server name; verification stays on. Unset, nothing changes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::tasks::net {

struct Routing {
  std::vector<std::string> connect_to;
  std::optional<std::filesystem::path> extra_ca_file;

  bool empty() const noexcept { return connect_to.empty() && !extra_ca_file; }
};

// Splits the values of the two variables; empty entries and surrounding blanks are dropped.
Routing parse_routing(std::optional<std::string_view> connect_to, std::optional<std::string_view> ca_file);

// The routing of this process, read from the environment once, on first use.
const Routing& process_routing();

}  // namespace olvex::tasks::net
