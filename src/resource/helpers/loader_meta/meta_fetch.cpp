/*
 * Holds the two steps the lists share: building a URL from a source's base and a game version, and
 * fetching a body as text. Failures are sorted into Network and Body so that callers can choose
 * between passing over a source and giving up.
 */
#include "resource/helpers/loader_meta/meta_fetch.hpp"

#include "instance/models/instance_error.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace net = tasks::net;

boost::asio::awaitable<utils::Result<std::string, FetchFailure>> fetch_meta_body(net::HttpClient client,
                                                                                 utils::url::Url url) {
  net::Request request = net::Request::get(std::move(url));
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(FetchFailure::Network);
  if (response->status() < 200 || response->status() > 299) co_return utils::fail(FetchFailure::Network);
  // The read is bounded by kJsonBodyLimit; a failure here comes after a good status and so counts
  // as Body, not Network.
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(FetchFailure::Body);
  co_return std::move(body).value();
}

utils::Result<utils::url::Url, std::string> meta_url(net::SourceType source, net::ResourceType kind,
                                                     std::string_view fixed, std::string_view game_version) {
  auto base = net::get_download_api(source, kind);
  if (!base) return utils::fail(std::move(base).error());
  // Encoding comes before the join, so the game version stays a single segment and cannot add path
  // parts.
  auto segment = utils::url::encode_path_segment(game_version);
  if (!segment) return utils::fail(std::string(code_text(instance::InstanceError::InvalidSourcePath)));
  auto url = base->join(std::string(fixed) + *segment);
  if (!url) return utils::fail(std::string(utils::url::error_text(url.error())));
  return std::move(url).value();
}

}  // namespace olvex::resource::helpers::loader_meta
