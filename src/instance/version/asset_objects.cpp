#include "instance/version/asset_objects.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <unordered_set>

#include "instance/version/download_plan.hpp"
#include "instance/version/safe_names.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/io_error.hpp"

namespace olvex::instance::version {
namespace {

namespace net = tasks::net;
using Outcome = utils::Result<std::optional<net::DownloadParam>, std::string>;

constexpr net::ResourceType kAssetKinds[] = {net::ResourceType::Assets};

struct Batch {
  std::vector<std::string> hashes;
  ObjectValidation options;
  std::vector<Outcome> outcomes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};

  // Takes objects until none is left; several jobs share one batch.
  void drain() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= hashes.size()) return;
      outcomes[i] = check_asset_object(hashes[i], options);
    }
  }
};

boost::asio::awaitable<utils::Result<void, std::string>> drain_on_pool(std::shared_ptr<Batch> batch) {
  auto job = [batch] { batch->drain(); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return utils::fail(runtime::olvex_message(done.error()));
  co_return utils::ok;
}

// Stops the batch and its other jobs when the waiting task unwinds before they finished.
struct StopUnlessJoined {
  std::shared_ptr<Batch> batch;
  std::vector<runtime::JoinHandle<utils::Result<void, std::string>>>* workers;
  bool joined = false;
  ~StopUnlessJoined() {
    if (joined) return;
    batch->stopped = true;
    for (const auto& worker : *workers) {
      if (worker.valid()) worker.abort();
    }
  }
};

std::size_t job_count(const ObjectValidation& options, std::size_t objects) {
  std::size_t jobs = options.parallelism;
  if (jobs == 0) jobs = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(jobs, objects));
}

}  // namespace

std::vector<std::string> distinct_object_hashes(const AssetIndex& index) {
  std::vector<std::string> hashes;
  hashes.reserve(index.objects.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(index.objects.size());
  for (const auto& [name, item] : index.objects) {
    if (seen.insert(item.hash).second) hashes.push_back(item.hash);
  }
  return hashes;
}

Outcome check_asset_object(const std::string& hash, const ObjectValidation& options) {
  auto relative = asset_object_relative_path(hash);
  if (!relative) return utils::fail(std::move(relative).error().message);
  const std::filesystem::path path = options.assets_dir / "objects" / *relative;

  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
  if (exists) {
    if (!options.verify) return std::optional<net::DownloadParam>();
    auto actual = net::file_sha1_hex(path);
    if (actual && *actual == hash) return std::optional<net::DownloadParam>();
  }

  auto address = options.official_base.join(*relative);
  if (!address) return utils::fail(std::string(utils::url::error_text(address.error())));
  auto candidates = net::url_candidates_by_source(*address, kAssetKinds, options.order);
  if (!candidates) return utils::fail(std::move(candidates).error());
  OLVEX_TRY(auto param, vanilla_download_param(std::move(candidates).value(), path, hash));
  return std::optional<net::DownloadParam>(std::move(param));
}

boost::asio::awaitable<utils::Result<std::vector<net::DownloadParam>, std::string>> check_asset_objects(
    std::vector<std::string> hashes, ObjectValidation options) {
  auto batch = std::make_shared<Batch>();
  batch->outcomes.resize(hashes.size());
  batch->hashes = std::move(hashes);
  batch->options = std::move(options);
  const std::size_t jobs = job_count(batch->options, batch->hashes.size());

  runtime::Runtime* runtime = runtime::Runtime::current();
  if (runtime == nullptr || jobs == 1) {
    auto drained = co_await drain_on_pool(batch);
    if (!drained) co_return utils::fail(std::move(drained).error());
  } else {
    std::vector<runtime::JoinHandle<utils::Result<void, std::string>>> workers;
    workers.reserve(jobs);
    StopUnlessJoined guard{batch, &workers};
    for (std::size_t i = 0; i < jobs; ++i) {
      auto worker = drain_on_pool(batch);
      workers.push_back(runtime->spawn(std::move(worker)));
    }
    std::optional<std::string> failure;
    for (auto& worker : workers) {
      auto joined = co_await std::move(worker).join();
      if (!joined) {
        failure = runtime::olvex_message(joined.error());
      } else if (!*joined) {
        failure = std::move(*joined).error();
      }
    }
    guard.joined = true;
    if (failure) co_return utils::fail(std::move(*failure));
  }

  std::vector<net::DownloadParam> downloads;
  for (auto& outcome : batch->outcomes) {
    if (!outcome) co_return utils::fail(std::move(outcome).error());
    if (*outcome) downloads.push_back(std::move(**outcome));
  }
  co_return downloads;
}

}  // namespace olvex::instance::version
