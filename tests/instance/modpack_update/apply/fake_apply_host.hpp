#pragma once
// The ApplyHost the commit and fetch tests run against: it records every progress report and
// call, answers each client-side step with success or an injected failure text, downloads
// through the real download engine (by default over loopback HTTP, or through clients routed
// to TLS fakes) or through a scripted answer, and has a stop that tests request from any
// thread: `is_cancelled` then answers true and every `cancelled()` wait completes. A
// `cancelled()` wait may be abandoned at any point (its coroutine destroyed or cancelled
// through its slot).
//
// Also the log lines written by the process (the global logger is configured once, on first
// use; warnings and errors keep reaching standard error as before).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "runtime/clock.hpp"
#include "support/page_log.hpp"

namespace olvex::runtime {
class Runtime;
}
namespace olvex::tasks::download {
struct DownloadClients;
}

namespace olvex::instance::modpack_update::apply::testing {

class FakeApplyHost : public ApplyHost {
 public:
  using DownloadFn = std::function<boost::asio::awaitable<Done>(tasks::net::DownloadParam)>;

  // Downloads fail with "no download configured" until `download` is set.
  FakeApplyHost();
  // Downloads go through the download engine over plain loopback clients of `runtime`.
  FakeApplyHost(runtime::Runtime& runtime, runtime::Sleeper& sleeper = runtime::real_sleeper());
  // Downloads go through the download engine over these clients (routed to TLS fakes).
  FakeApplyHost(const tasks::download::DownloadClients& clients, runtime::Sleeper& sleeper);
  ~FakeApplyHost() override;
  FakeApplyHost(const FakeApplyHost&) = delete;
  FakeApplyHost& operator=(const FakeApplyHost&) = delete;

  Done ensure_not_running() override;
  std::uint32_t download_concurrency() override { return concurrency; }
  boost::asio::awaitable<Done> download_blob(tasks::net::DownloadParam param) override;
  boost::asio::awaitable<Done> apply_loader_change(BaselineLoader target) override;
  boost::asio::awaitable<Done> apply_components(const StoredComponentPack& components,
                                                std::filesystem::path components_dir) override;
  boost::asio::awaitable<Done> finish_client(std::string version_id) override;
  void report_progress(const JobProgress& progress) override;
  bool is_cancelled() override;
  boost::asio::awaitable<void> cancelled() override;
  boost::asio::awaitable<Done> before_apply() override;
  Done begin_commit() override;

  // The stop of the job; safe from any thread, more than once.
  void request_stop();
  // Requests the stop when the n-th download (counting from 1) starts, before it runs.
  std::optional<std::size_t> stop_at_download;
  // `cancelled()` waits parked right now.
  std::size_t stop_waiters() const;
  // `cancelled()` waits that have ended by the stop and returned to their caller.
  std::size_t stops_delivered() const { return delivered_.load(); }

  // The script.
  std::uint32_t concurrency = 4;
  DownloadFn download;  // replaces the engine when set
  std::optional<std::string> fail_ensure_not_running;
  std::optional<std::string> fail_download;  // every download fails with it, without a request
  std::optional<std::string> fail_loader_change;
  std::optional<std::string> fail_components;
  std::optional<std::string> fail_finish_client;
  std::optional<std::string> fail_before_apply;
  // Runs at the start of each before_apply, on the thread that runs it.
  std::function<void()> on_before_apply;
  // Replaced by "MODPACK_INSTALL_INTERRUPTED" after a stop, as the job's own host answers.
  std::optional<std::string> fail_begin_commit;

  // What happened, in order.
  struct Calls {
    std::vector<JobProgress> progress;
    std::vector<tasks::net::DownloadParam> downloads;
    std::vector<BaselineLoader> loader_changes;
    std::vector<std::filesystem::path> components_dirs;
    std::vector<std::string> finished_clients;
    std::size_t before_apply = 0;
    std::size_t begin_commit = 0;
    std::size_t cancelled_waits = 0;  // cancelled() calls
    // Whether the stop was asked for when begin_commit ran.
    std::optional<bool> stopped_at_begin_commit;
  };
  Calls calls() const;
  std::vector<JobProgress> progress() const { return calls().progress; }

  struct StopSignal;

 private:
  struct Engine;
  mutable std::mutex mutex_;
  Calls calls_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> delivered_{0};
  std::shared_ptr<StopSignal> stop_;
  std::unique_ptr<Engine> engine_;
};

// The progress of a report as "stage done/total bytesDone/bytesTotal", for comparing lists.
std::string progress_text(const JobProgress& progress);
std::vector<std::string> progress_texts(const std::vector<JobProgress>& progress);

// Every log line (its text) the process writes from the first call on.
using LogLines = test::PageLog;

}  // namespace olvex::instance::modpack_update::apply::testing
