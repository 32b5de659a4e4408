#pragma once
// The start-up region check asks two trace pages at once where the launcher seems to be. A
// trace page is lines of "key=value"; the answer is the value of its first "loc=" line. A
// probe never fails: a request that fails, a body that cannot be read or a page without such
// a line gives nothing, and the caller judges.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tasks/net/client.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::net {

// The text after "loc=" up to the next "=" (or the line's end), Unicode white space trimmed,
// on the first line that begins with "loc="; lines end at "\n", with a "\r" before it dropped.
std::optional<std::string> location_from_trace(std::string_view page);

struct LocationProbeOptions {
  // None: the process-wide logger.
  utils::logging::Logger* logger = nullptr;
  // Trace pages are a few hundred bytes.
  std::size_t body_limit = 64 * 1024;
};

// Sends both requests at once (the status is not checked) and gives both values, in the order
// of the requests, once each probe has finished.
boost::asio::awaitable<std::pair<std::optional<std::string>, std::optional<std::string>>> join_requests(
    HttpClient client, Request first, Request second, LocationProbeOptions options = {});

}  // namespace olvex::tasks::net
