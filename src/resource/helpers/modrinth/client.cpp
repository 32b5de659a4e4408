/*
 * Builds Modrinth API addresses for the official service or the mirror and sends one request along
 * the configured order of sources. For each source, the walk calls `prepare` to get an address and
 * request, passes the body to the caller's reader, and reports failures back. FirstAnswer gathers
 * what happened and yields the final result once the walk is over.
 */
#include "resource/helpers/modrinth/client.hpp"

#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::resource::helpers::modrinth {

namespace net = tasks::net;
using utils::OlvexError;
using utils::ResourceError;

namespace {

std::string base_url(ResourceApiSource source) {
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  if (source == ResourceApiSource::Official) return utils::addresses::endpoint_url(table.modrinth_api, "/v2");
  return "https://" + table.mcim_host + "/modrinth/v2";
}

}  // namespace

// Three outcomes: an address, an empty optional when the endpoint has no address here, or
// ParseError when an id is needed but no path segment results. With the id "abc", Versions ends in
// "/project/abc/version" and FileLookup in "/version_file/abc".
utils::Result<std::optional<std::string>, OlvexError> modrinth_endpoint_url(ResourceApiSource source,
                                                                           ResourceApiEndpoint endpoint,
                                                                           std::optional<std::string_view> id) {
  const std::string base = base_url(source);
  // Search and Categories return before the id is looked at, so they work without one.
  if (endpoint == ResourceApiEndpoint::Search) return std::optional<std::string>(base + "/search");
  if (endpoint == ResourceApiEndpoint::Categories) return std::optional<std::string>();
  std::optional<std::string> segment;
  // Encoded so that a character such as "/" in the id cannot add a path level.
  if (id) segment = utils::url::encode_path_segment(*id);
  if (!segment) return utils::fail(OlvexError(ResourceError::ParseError));
  switch (endpoint) {
    case ResourceApiEndpoint::Versions: return std::optional<std::string>(base + "/project/" + *segment + "/version");
    case ResourceApiEndpoint::FileLookup: return std::optional<std::string>(base + "/version_file/" + *segment);
    // Also takes in any endpoint not named above, so a new one gets the project address unless it
    // has its own case.
    default: return std::optional<std::string>(base + "/project/" + *segment);
  }
}

boost::asio::awaitable<utils::Result<void, OlvexError>> modrinth_request_with(shell::AppHandle app,
                                                                             ResourceApiEndpoint endpoint,
                                                                             std::optional<std::string> id,
                                                                             RequestPayload payload,
                                                                             ApiBodyReader read) {
  const net::HttpClient client = app.state<net::ApiClient>().client;
  ResourceSourceOrder sources = resource_source_order(app);
  // The callbacks below refer to this and to the parameters. All live in the coroutine frame, so
  // they outlast the awaited walk.
  FirstAnswer end;
  SourceWalk walk{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        auto url = modrinth_endpoint_url(source, endpoint, id);
        if (!url) {
          // The id is the same for every source, so the walk stops instead of trying the next.
          end.unaddressable = std::move(url).error();
          return SourceTurn::Stop;
        }
        if (!*url) return SourceTurn::Pass;
        asked.url = std::move(**url);
        // The payload is passed without being moved, because a later source may need it again.
        asked.request = build_api_request(asked.url, payload);
        return SourceTurn::Ask;
      },
      .read = std::move(read),
      .options = {},
      .answered = end.on_answer(),
      .failed =
          [&](ResourceApiSource source, const std::string&, const AttemptFailure& failure) {
            OlvexError error(failure.code);
            OLVEX_LOG_WARN(kMiscLogTarget, "Modrinth request via {} failed: {}", resource_api_source_name(source),
                           error.message);
            // Each failure replaces the one before, so the latest is kept.
            end.last = std::move(error);
          },
  };
  auto walking = walk_sources(client, std::move(sources), std::move(walk));
  co_await std::move(walking);
  // Read only after the walk has ended, when the callbacks can no longer change `end`.
  co_return std::move(end).outcome();
}

}  // namespace olvex::resource::helpers::modrinth
