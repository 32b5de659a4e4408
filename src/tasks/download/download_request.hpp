#pragma once
// The request of one download attempt and the redirect hops on the way to its body.
//
// Most sources go out once on the plain client, which follows redirects by itself. Sources on
// the MCIM mirror are followed by hand on NoRedirectClient, one hop at a time (at most 10
// redirects, 11 requests), so that a mirror download slot is held only while the hops stay on
// the mirror: the mirror allows four transfers at once across the process. Once a hop has
// left the source's host and port, the sensitive custom headers (authorization, cookie,
// proxy-authorization, www-authenticate) are no longer sent, for the rest of the attempt.
// A redirect's body is never read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/semaphore.hpp"
#include "tasks/download/attempt_error.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::download {

struct DownloadClients {
  // Follows redirects itself.
  net::HttpClient plain;
  // Never follows a redirect.
  net::HttpClient no_redirect;
};

inline constexpr std::size_t kMirrorDownloadSlots = 4;
inline constexpr unsigned kMaxMirrorRedirects = 10;

// The process-wide mirror download slots: 4 permits, handed out in order of arrival, made on
// first use and never closed. Apart from the mirror's API requests, which have their own.
const std::shared_ptr<runtime::Semaphore>& mirror_download_slots();

// One transfer's mirror slot; giving it back (or dropping it) returns the permit.
struct HeldMirrorSlot {
  runtime::SemaphorePermit permit;
  runtime::TimePoint taken{};
};

struct DownloadResponse {
  net::Response response;
  // Held when the mirror serves the body itself, until the body has been written.
  std::optional<HeldMirrorSlot> slot;
};

// GET of `url`; "Range: bytes={start}-" when start > 0, with "If-Range: {if_range}" when a
// validator of the partial file's version is given; the download's custom headers (less
// the sensitive ones once `cross_host` is set, and silently less any whose name or value
// cannot go on a request); the Referer after a redirect from `previous`, none from https to
// http.
net::Request build_download_request(const utils::url::Url& url, std::int64_t start, const net::DownloadParam& param,
                                    const std::optional<utils::url::Url>& previous, bool cross_host,
                                    const std::optional<std::string>& if_range = std::nullopt);

// Sends the request and waits for the response head. A request that cannot be made fails
// with Abort, every other client error with Retry.
boost::asio::awaitable<AttemptResult<net::Response>> send_download_request(net::HttpClient client,
                                                                           net::Request request);

// The final response for one source and start offset, with the mirror slot still held if the
// mirror serves the body. More than 10 redirects on the mirror path fail with "too many
// redirects for url ({source})" and Retry. Every failure gives the slot back first.
boost::asio::awaitable<AttemptResult<DownloadResponse>> follow_download_hops(DownloadClients clients,
                                                                             utils::url::Url source,
                                                                             std::int64_t start,
                                                                             net::DownloadParam param,
                                                                             std::optional<std::string> if_range = std::nullopt);
// The same on parameters shared with the rest of the download.
boost::asio::awaitable<AttemptResult<DownloadResponse>> follow_download_hops(
    DownloadClients clients, utils::url::Url source, std::int64_t start,
    std::shared_ptr<const net::DownloadParam> param, std::optional<std::string> if_range = std::nullopt);

// A duration as a decimal number with its unit: "1.5s", "12.25ms", "3µs", "0ns".
std::string format_elapsed(runtime::Duration elapsed);

}  // namespace olvex::tasks::download
