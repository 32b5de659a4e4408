#pragma once
// The Modrinth API (version 2) on its two sources, the official API ("/v2") and the MCIM
// mirror ("/modrinth/v2"), in the configured order: one request routine for every use. An
// attempt fails on no answer or a status outside 200 to 299 ("NETWORK_ERROR") or on a body that
// is not the expected record ("PARSE_ERROR"); a failed source is logged and the next one asked.
// Ids and hashes go into the path as one percent-encoded segment.
//
//   auto project = co_await modrinth_request_with_fallback<ModrinthProject>(
//       app, ResourceApiEndpoint::Project, "AANobbMI", PlainPayload{});

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/api_source.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/api.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modrinth {

inline constexpr std::string_view kMiscLogTarget = "app_lib::resource::helpers::modrinth::misc";

// The API's base address at a source: the official host's "/v2", or the mirror's "/modrinth/v2".
std::string modrinth_api_base(ResourceApiSource source);

// The source's base and the endpoint's path; none for Categories (Modrinth has no such list);
// "PARSE_ERROR" for Versions, FileLookup or Project without an id or with one that cannot be
// a path segment ("", "." or "..").
utils::Result<std::optional<std::string>, utils::OlvexError> modrinth_endpoint_url(ResourceApiSource source,
                                                                                  ResourceApiEndpoint endpoint,
                                                                                  std::optional<std::string_view> id);

// The walk over the sources, handing each answer's text to `read`. "NO_DOWNLOAD_API" when no
// source gave a URL, else the last failure's code.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> modrinth_request_with(shell::AppHandle app,
                                                                                   ResourceApiEndpoint endpoint,
                                                                                   std::optional<std::string> id,
                                                                                   RequestPayload payload,
                                                                                   ApiBodyReader read);

template <class T>
boost::asio::awaitable<utils::Result<T, utils::OlvexError>> modrinth_request_with_fallback(
    shell::AppHandle app, ResourceApiEndpoint endpoint, std::optional<std::string> id, RequestPayload payload) {
  T value{};
  ApiBodyReader read = [&value](std::string_view text) -> json::Status {
    T parsed{};
    OLVEX_CHECK(codec::decode_text(text, parsed));
    value = std::move(parsed);
    return utils::ok;
  };
  auto got = co_await modrinth_request_with(std::move(app), endpoint, std::move(id), std::move(payload), std::move(read));
  if (!got) co_return utils::fail(std::move(got).error());
  co_return std::move(value);
}

}  // namespace olvex::resource::helpers::modrinth
