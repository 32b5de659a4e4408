#pragma once
// The one request shape of the loader version lists: a plain GET with the shared client and no
// headers of its own, counted as received only with a status from 200 to 299, its body read
// whole. And the list URLs: a source's base of a kind, fixed parts, then the game version as one
// path segment.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers::loader_meta {

enum class FetchFailure {
  Network,  // not sent, no answer head, or a status outside 200 to 299
  Body,     // the body could not be read
};

boost::asio::awaitable<utils::Result<std::string, FetchFailure>> fetch_meta_body(tasks::net::HttpClient client,
                                                                                 utils::url::Url url);

// base + fixed + the percent-encoded game version. Fails with get_download_api's text, or with
// "INVALID_SOURCE_PATH" for a game version that cannot be one path segment ("", ".", "..").
utils::Result<utils::url::Url, std::string> meta_url(tasks::net::SourceType source, tasks::net::ResourceType kind,
                                                     std::string_view fixed, std::string_view game_version);

}  // namespace olvex::resource::helpers::loader_meta
