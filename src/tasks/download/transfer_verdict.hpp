#pragma once
// How one attempt judges the answer it got: the status table, and the first byte of the range
// that a 206 answer carries.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tasks/download/attempt_error.hpp"
#include "tasks/net/headers.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::download {

// None for 200 to 299. Otherwise the verdict: for 400 to 599 the client's status text (the
// server's phrase when it differs from the standard one) with the answering URL; 403, 408,
// 425, 429 and 500 to 599 Retry; 404 and 410 NextSource from the source's own host and port,
// Retry after a redirect elsewhere; 416 Retry with the progress reset when resuming, else
// NextSource; any other 4xx NextSource; every other status NextSource with "unexpected HTTP
// status {code reason} for url ({source})".
std::optional<DownloadAttemptError> judge_status(std::uint16_t status, std::string_view server_reason,
                                                 const utils::url::Url& answered, const utils::url::Url& source,
                                                 std::int64_t start);

// The first byte of a "Content-Range: bytes FIRST-..." value, as a signed 64-bit number; none
// when the header is missing, holds anything but visible ASCII and tabs, lacks the "bytes "
// prefix or does not give a number there.
std::optional<std::int64_t> content_range_start(const net::Headers& headers);

}  // namespace olvex::tasks::download
