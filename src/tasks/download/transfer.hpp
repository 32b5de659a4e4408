#pragma once
// download_transfer: one attempt to fetch one download from one source URL.
//
// The attempt resumes from the bytes an earlier attempt left in the partial file beside the
// destination (a range request from the smaller of the task's `current` and the file's
// length; with If-Range when the partial file's version is known, and not at all when neither
// that nor a SHA-1 could tell another version of the file from it: part_validator.hpp), gets
// the final response through the redirect hops, judges its status and range,
// streams the body into the partial file through the task's counting stream and the shared
// speed limiter, and then checks the length and the SHA-1. Only a body that passes both is
// given the destination's name, so the final name never holds a truncated or unverified file.
//
// Every failure comes back with its verdict for the attempt loop. A task cancelled before the
// start gets success at once and nothing is touched; one cancelled by the end (or whose
// attempt is dropped while it is cancelled) has its partial file removed.

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/speed_limiter.hpp"
#include "tasks/download/attempt_error.hpp"
#include "tasks/download/download_request.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "utils/path_text.hpp"
#include "utils/url/url.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::download {

struct TransferInput {
  utils::url::Url source;
  // Shared with the download's other attempts and with its task's record.
  std::shared_ptr<const net::DownloadParam> param;
  DownloadClients clients;
  std::optional<runtime::SpeedLimiter> limiter;
  // The resolved destination: the file that a finished download is found under.
  utils::PathText destination;
  SharedTaskHandle record;
  // Where the warnings go; the process-wide logger when null.
  utils::logging::Logger* logger = nullptr;
};

boost::asio::awaitable<AttemptResult<void>> download_transfer(TransferInput input);

}  // namespace olvex::tasks::download
