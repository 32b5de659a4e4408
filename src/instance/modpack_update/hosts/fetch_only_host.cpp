/*
 * Carries out downloads and answers the loader, component, client and commit steps with a refusal.
 * Refusals are ordinary failed results built by not_here(), so a caller sees them like any other
 * failed step. The running check succeeds and progress is dropped.
 */
#include "instance/modpack_update/hosts/fetch_only_host.hpp"

#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/modpack_update/sources/blob_download.hpp"

namespace olvex::instance::modpack_update {

FetchOnlyHost::FetchOnlyHost(shell::AppHandle app, std::filesystem::path root, std::string purpose)
    : app_(std::move(app)), root_(std::move(root)), purpose_(std::move(purpose)) {}

// With the purpose "a file diff" the error reads "not part of a file diff".
apply::Done FetchOnlyHost::not_here() const { return utils::fail(utils::OlvexError("not part of " + purpose_)); }

apply::Done FetchOnlyHost::ensure_not_running() { return utils::ok; }

boost::asio::awaitable<apply::Done> FetchOnlyHost::download_blob(tasks::net::DownloadParam param) {
  co_return co_await sources::download_remote_blob(app_, param.src.text(), param.dest, param.sha1, root_);
}

boost::asio::awaitable<apply::Done> FetchOnlyHost::apply_loader_change(BaselineLoader) { co_return not_here(); }

boost::asio::awaitable<apply::Done> FetchOnlyHost::apply_components(const StoredComponentPack&, std::filesystem::path) {
  co_return not_here();
}

boost::asio::awaitable<apply::Done> FetchOnlyHost::finish_client(std::string) { co_return not_here(); }

// The callers report their own stage; the fetch's counts are not shown for a handful of files.
void FetchOnlyHost::report_progress(const JobProgress&) {}

boost::asio::awaitable<void> FetchOnlyHost::cancelled() {
  // Never asked to stop: the wait ends only when its waiter is dropped.
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor);
  // A new timer's expiry lies in the past, so without this the wait would complete at once and
  // look like a stop request.
  never.expires_at(boost::asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  // An aborted wait puts its error into `ignored` instead of throwing out of cancelled().
  co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

apply::Done FetchOnlyHost::begin_commit() { return not_here(); }

}  // namespace olvex::instance::modpack_update
