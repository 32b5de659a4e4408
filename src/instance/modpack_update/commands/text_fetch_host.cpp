/*
 * Serves as the host for a fetch that needs downloads and nothing else of an update: download_blob
 * does real work, while the steps that would change the instance or begin a commit answer with an
 * error. The check for a running game passes without looking, and progress is dropped.
 */
#include "instance/modpack_update/commands/text_fetch_host.hpp"

#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/modpack_update/sources/blob_download.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

apply::Done not_here() { return utils::fail(utils::OlvexError("not part of fetching conflict texts")); }

}  // namespace

TextFetchHost::TextFetchHost(shell::AppHandle app, std::filesystem::path root)
    : app_(std::move(app)), root_(std::move(root)) {}

apply::Done TextFetchHost::ensure_not_running() { return utils::ok; }

boost::asio::awaitable<apply::Done> TextFetchHost::download_blob(tasks::net::DownloadParam param) {
  // param is taken by value, so it lives in the coroutine frame and stays valid until the download
  // has ended.
  co_return co_await sources::download_remote_blob(app_, param.src.text(), param.dest, param.sha1, root_);
}

boost::asio::awaitable<apply::Done> TextFetchHost::apply_loader_change(BaselineLoader) { co_return not_here(); }

boost::asio::awaitable<apply::Done> TextFetchHost::apply_components(const StoredComponentPack&, std::filesystem::path) {
  co_return not_here();
}

boost::asio::awaitable<apply::Done> TextFetchHost::finish_client(std::string) { co_return not_here(); }

// The callers report their own stage; the fetch's counts are not shown for a handful of texts.
void TextFetchHost::report_progress(const JobProgress&) {}

boost::asio::awaitable<void> TextFetchHost::cancelled() {
  // Never asked to stop: the wait ends only when its waiter is dropped.
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor);
  // The latest time point the clock can express serves as an expiry that does not come;
  // redirect_error puts an aborted wait into ignored instead of throwing it.
  never.expires_at(boost::asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

apply::Done TextFetchHost::begin_commit() { return not_here(); }

}  // namespace olvex::instance::modpack_update::commands
