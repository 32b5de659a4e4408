#pragma once
// The fetch side of archive listings in tests: the download entries an archive names, and a
// fake download that serves "content of <url>" for every URL (except those it is told to
// refuse), counting what it is asked and how many fetches run at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/helpers/modpack/modpack_download_item.hpp"
#include "instance/modpack_update/remote/archive_listing.hpp"

namespace olvex::instance::modpack_update::testing {

inline helpers::modpack::ModpackDownloadItem download_item(const std::filesystem::path& instance,
                                                           const std::string& url, const std::string& path,
                                                           std::optional<std::string> sha1,
                                                           std::optional<std::uint64_t> size) {
  helpers::modpack::ModpackDownloadItem out;
  out.download.src = utils::url::Url::parse(url).value();
  out.download.dest = instance / path;
  out.download.sha1 = std::move(sha1);
  out.size = size;
  return out;
}

struct FakeDownloads {
  // The runtime's workers run the fetches side by side: every count is shared.
  std::mutex mutex;
  std::vector<std::string> asked;
  std::set<std::string> refused;
  std::atomic<int> in_flight = 0;
  std::atomic<int> most_in_flight = 0;
  std::atomic<int> started = 0;
  // When set, each fetch holds on until eight are running (or every fetch has started), so the
  // peak shows the limit itself and not how quickly the workers happened to get to them.
  int expected_total = 0;

  sources::ArchiveFileDownloader downloader() {
    namespace asio = boost::asio;
    return [this](tasks::net::DownloadParam param) -> asio::awaitable<utils::Result<void, std::string>> {
      const std::string url = param.src.text();
      {
        std::lock_guard lock(mutex);
        asked.push_back(url);
      }
      const int count = ++in_flight;
      ++started;
      int seen = most_in_flight.load();
      while (seen < count && !most_in_flight.compare_exchange_weak(seen, count)) {
      }
      auto executor = co_await asio::this_coro::executor;
      for (int i = 0; i < 3; ++i) co_await asio::post(executor, asio::use_awaitable);
      for (int i = 0; expected_total > 0 && i < 100000; ++i) {
        if (in_flight.load() >= 8 || started.load() >= expected_total) break;
        co_await asio::post(executor, asio::use_awaitable);
      }
      --in_flight;
      if (refused.contains(url)) {
        co_return utils::fail(std::string("HTTP status client error (404 Not Found) for url (" + url + ")"));
      }
      std::ofstream(param.dest.path(), std::ios::binary) << "content of " << url;
      co_return utils::ok;
    };
  }
};

}  // namespace olvex::instance::modpack_update::testing
