#pragma once
// A GET for a JSON document that falls back from one source to the next: the candidates are
// tried in turn, round robin, up to the attempt limit, with a pause of min(attempt, 5) seconds
// between attempts. An attempt fails on a transport error, a status from 400 to 599, a body
// that cannot be read or is larger than the cap, or a body that is not exactly one JSON text
// of the expected type (white space may follow it). The result is the value, or the error
// text of the last attempt; "no download source available" when there is no candidate.
//
//   auto info = co_await fetch_json_with_fallback<McClientInfo>(client, candidates, 10);
//
// Callers pass the limit 10 (3 for a single candidate) and map the text to their own error.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/net/client.hpp"
#include "utils/codec/api.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::net {

inline constexpr std::string_view kNoDownloadSource = "no download source available";
// Version JSON, manifests and asset indexes stay far below this.
inline constexpr std::size_t kJsonBodyLimit = std::size_t{32} << 20;

struct JsonFetchOptions {
  // None: the real sleeper and the process-wide logger.
  runtime::Sleeper* sleeper = nullptr;
  utils::logging::Logger* logger = nullptr;
  std::size_t body_limit = kJsonBodyLimit;
};

// Takes the whole body of a successful answer; a failure makes the attempt fail as a
// body-decoding error.
using JsonBodyReader = std::function<json::Status(std::string_view body)>;

boost::asio::awaitable<utils::Result<void, std::string>> fetch_json_body_with_fallback(
    HttpClient client, std::vector<utils::url::Url> candidates, std::uint64_t attempt_limit, JsonBodyReader read,
    JsonFetchOptions options = {});

template <class T>
boost::asio::awaitable<utils::Result<T, std::string>> fetch_json_with_fallback(HttpClient client,
                                                                              std::vector<utils::url::Url> candidates,
                                                                              std::uint64_t attempt_limit,
                                                                              JsonFetchOptions options = {}) {
  T value{};
  JsonBodyReader read = [&value](std::string_view body) -> json::Status {
    T parsed{};
    OLVEX_CHECK(codec::decode_text(body, parsed));
    value = std::move(parsed);
    return utils::ok;
  };
  auto fetched = co_await fetch_json_body_with_fallback(std::move(client), std::move(candidates), attempt_limit,
                                                        std::move(read), options);
  if (!fetched) co_return utils::fail(std::move(fetched).error());
  co_return std::move(value);
}

}  // namespace olvex::tasks::net
