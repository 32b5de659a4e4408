/*
 * Turns a remote URL into a finished file at its destination. A channel URL is first exchanged for
 * a located address and headers, which are checked before they replace the source of the download;
 * other URLs keep the source they were parsed with. The transfer then runs as a monitor task into
 * a uniquely named part file, and a rename puts that file in place. Errors of the steps before the
 * rename meet at one point, which removes the partial files. The outer entry point only chooses
 * the executor on which all this runs.
 */
#include "instance/modpack_update/sources/blob_download.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/sources/channel_manifest.hpp"
#include "instance/modpack_update/sources/answer_headers.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "tasks/download/body_writer.hpp"
#include "tasks/download_payload.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_fault_message.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update::sources {

namespace net = tasks::net;
using utils::OlvexError;

namespace {

// 1 MiB (1048576 bytes): the answer is read into memory whole, so its size needs a bound.
constexpr std::size_t kLocationBodyLimit = std::size_t{1} << 20;

OlvexError remote_invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

// The wrapping ties the error to its path, shown relative to root when one is given. An error that
// does not become a file fault keeps its plain text.
std::string fault_text(const utils::IoError& error, const std::filesystem::path& path,
                       const std::optional<std::filesystem::path>& root) {
  const utils::IoError wrapped = utils::wrap_file_fault(error, path, root);
  if (const utils::FileFault* fault = wrapped.file_fault()) return utils::file_fault_text(*fault);
  return wrapped.to_string();
}

// Compares without regard to case by setting bit 0x20, which turns 'G' (0x47) into 'g' (0x67). The
// length is tested first so that the three indexes exist.
bool equals_get(std::string_view method) {
  return method.size() == 3 && (method[0] | 0x20) == 'g' && (method[1] | 0x20) == 'e' && (method[2] | 0x20) == 't';
}

// The location answer of a channel URL, already checked: a GET of an https URL with headers
// that can go on a request.
boost::asio::awaitable<utils::Result<CampusLocation, OlvexError>> fetch_location(shell::AppHandle app,
                                                                                std::string location_url) {
  auto client = campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  auto url = utils::url::Url::parse(location_url);
  if (!url) {
    co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "").to_string()));
  }
  auto response = co_await client->send(net::Request::get(*url));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  // The status is tested before the body is read, so an error page is reported by its status and
  // not as a failed decode.
  if (auto status = response->error_for_status(); !status) co_return utils::fail(OlvexError(status.error().to_string()));
  auto body = co_await response->read_all(kLocationBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  auto location = read_campus_location(*body);
  if (!location) {
    co_return utils::fail(
        OlvexError(net::HttpError::make(net::HttpErrorKind::Decode, response->url().text(), "").to_string()));
  }
  if (!equals_get(location->method) || !location->url.starts_with("https://") ||
      !utils::url::Url::parse(location->url) || !answer_headers_valid(location->headers)) {
    co_return utils::fail(remote_invalid());
  }
  co_return std::move(location).value();
}

// One download task of the monitor, under its download limits, to its end.
boost::asio::awaitable<utils::Result<void, std::string>> run_monitored_download(tasks::TaskMonitor& monitor,
                                                                                net::DownloadParam param) {
  const std::uint32_t task_id = monitor.draw_task_id();
  tasks::PDownloadTask task = tasks::create_download_task_handle(monitor.host(), task_id, std::nullopt, tasks::DownloadParam(std::move(param)));
  // The permit stays in this coroutine's frame until the awaited operation below has ended, so
  // waiting tasks cannot start while this transfer still runs.
  auto permit = co_await monitor.download_semaphore->acquire();
  if (!permit) co_return utils::fail(std::string(olvex_message(permit.error())));
  tasks::PreparedDownload prepared = monitor.runner().run_download_task(std::move(task), monitor.speed_limiter);
  co_return co_await std::move(prepared.operation);
}

}  // namespace

std::optional<std::string> campus_location_url(std::string_view url) {
  const std::string base = modpack_api_base();
  // The slash after the base must be there: with a base ending in "/api", a URL that goes on as
  // "/apiary" is not the channel's. The size test comes first so that the index is in range.
  if (url.size() <= base.size() || !url.starts_with(base) || url[base.size()] != '/') return std::nullopt;
  const std::string_view rest = url.substr(base.size() + 1);
  // For example, "{base}/versions/7/bundle" gives "{base}/versions/7/bundle/location", while
  // "{base}/versions/7" gives none.
  if (rest.starts_with("blobs/") || (rest.starts_with("versions/") && url.ends_with("/bundle"))) {
    return std::string(url) + "/location";
  }
  return std::nullopt;
}

std::filesystem::path blob_part_path(const std::filesystem::path& dest) {
  std::filesystem::path part = dest;
  // Appended to the file name with += and not as a new path element, so the part lies in the
  // destination's own folder and the final rename stays within one directory. "a.jar" becomes
  // "a.jar.", the digits and ".part".
  part += "." + utils::Uuid::v4().simple() + ".part";
  return part;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> download_remote_blob_here(shell::AppHandle app, std::string url,
                                                                         std::filesystem::path dest,
                                                                         std::optional<std::string> sha1,
                                                                         std::optional<std::filesystem::path> root,
                                                                         utils::FileOps& ops) {
  // A sweep of the job's destinations has listed and made the folder already.
  const bool swept = stale_parts_swept(dest);
  // Done before this call's own part file exists, so the clean-up cannot meet it.
  if (!swept) remove_stale_part_files(dest, ops);
  const std::filesystem::path part = blob_part_path(dest);
  // A coroutine lambda reads its captures from the closure object, not from its own frame. The
  // closure must therefore stay a named local that outlives the await below, and the task must not
  // be detached.
  auto attempt = [&]() -> boost::asio::awaitable<utils::Result<void, OlvexError>> {
    auto param = parse_remote_url(url);
    if (!param) co_return utils::fail(std::move(param).error());
    net::DownloadParam& download = **param;
    download.dest = part;
    // The digest is passed on in lower case, whatever case the caller gave it in.
    if (sha1) download.sha1 = utils::full_lowercase(*sha1);
    if (auto location_url = campus_location_url(download.src.text())) {
      auto location = co_await fetch_location(app, std::move(*location_url));
      if (!location) co_return utils::fail(std::move(location).error());
      // The value is taken unchecked because fetch_location has already parsed this same text.
      download.src = utils::url::Url::parse(location->url).value();
      // A located address is pre-signed: what it says after "?" is the storage's credential.
      download.signed_address = true;
      net::DownloadHeaders headers;
      for (auto& [name, value] : location->headers) headers.insert_or_assign(name, value);
      // Replaces the whole header set of the parsed parameter, so nothing meant for the channel's
      // own address goes along to the located one.
      download.custom_headers = std::move(headers);
    }
    if (!download.filename) download.filename = utils::utf8_lossy(part.filename().string());
    // After a sweep the folder is already there, and asking again would cost a file system call
    // for each file.
    if (!swept) {
      if (auto made = utils::create_dir_all(part.parent_path(), ops); !made) {
        co_return utils::fail(OlvexError(fault_text(made.error(), part.parent_path(), std::nullopt)));
      }
    }
    auto* monitor = app.try_state<tasks::TaskMonitor>();
    if (monitor == nullptr) co_return utils::fail(OlvexError("the download engine is not running"));
    auto done = co_await run_monitored_download(*monitor, std::move(download));
    // The engine reports failure as text only, so a system error has to be recognised from the
    // message and tied to the part's path.
    if (!done) co_return utils::fail(OlvexError(utils::classify_io_error_message(done.error(), part)));
    co_return utils::ok;
  };
  auto downloaded = co_await attempt();
  // The results of the removals are ignored: either file may never have been created, and the
  // error worth reporting is the download's.
  if (!downloaded) {
    (void)ops.remove(part);
    // The engine's own partial file of an unfinished transfer.
    (void)ops.remove(tasks::download::partial_path(part));
    co_return utils::fail(std::move(downloaded).error());
  }
  // The first step that touches dest itself; a failure before this point leaves a file already
  // there as it was.
  if (auto moved = ops.rename(part, dest); !moved) {
    co_return utils::fail(OlvexError(fault_text(moved.error(), part, root)));
  }
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> download_remote_blob(shell::AppHandle app, std::string url,
                                                                           std::filesystem::path dest,
                                                                           std::optional<std::string> sha1,
                                                                           std::optional<std::filesystem::path> root,
                                                                           utils::FileOps& ops) {
  runtime::Runtime* rt = runtime::Runtime::current();
  // Without a current runtime there is no executor to build a strand on, so the work stays on the
  // caller's.
  if (rt == nullptr) {
    co_return co_await download_remote_blob_here(std::move(app), std::move(url), std::move(dest), std::move(sha1),
                                          std::move(root), ops);
  }
  // Each blob on a strand of its own: one job may fetch many at once, and on
  // the job's strand every transfer's completions, writes and renames would take turns. The
  // caller's cancellation reaches the download through the spawn, which ends before this does.
  co_return co_await boost::asio::co_spawn(
      boost::asio::make_strand(rt->executor()),
      download_remote_blob_here(std::move(app), std::move(url), std::move(dest), std::move(sha1), std::move(root), ops),
      boost::asio::use_awaitable);
}

}  // namespace olvex::instance::modpack_update::sources
