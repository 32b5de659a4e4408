#include "launch/helpers/file_validator/game_file_preparation.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "instance/version/safe_names.hpp"
#include "instance/version/version_files.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "utils/atomic_file.hpp"
#include "utils/io_error.hpp"

namespace olvex::launch {

namespace fs = std::filesystem;

std::vector<fs::path> legacy_asset_targets(const std::string& asset_index_id, const fs::path& assets_dir,
                                           const fs::path& game_dir) {
  if (asset_index_id == "pre-1.6") return {assets_dir / "virtual" / "legacy", game_dir / "resources"};
  if (asset_index_id == "legacy") return {assets_dir / "virtual" / "legacy"};
  return {};
}

namespace {

using CopyOutcome = utils::Result<void, std::string>;

struct CopyBatch {
  std::vector<std::pair<std::string, std::string>> objects;  // name, hash
  std::vector<fs::path> targets;
  fs::path objects_dir;
  utils::FileOps* ops = nullptr;
  std::vector<CopyOutcome> outcomes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};

  CopyOutcome copy_one(const std::string& name, const std::string& hash) const {
    // Only real object hashes name a source; anything else has no object file to copy.
    if (!instance::version::is_object_hash(hash)) return utils::ok;
    const fs::path source = objects_dir / hash.substr(0, 2) / hash;
    std::error_code error;
    const bool exists = fs::exists(source, error);
    if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
    if (!exists) return utils::ok;
    std::optional<std::string> bytes;
    for (const fs::path& target : targets) {
      auto destination = instance::version::path_under_root(target, name);
      if (!destination) continue;  // a name leaving the folder is not copied there
      const bool there = fs::exists(*destination, error);
      if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
      if (there) continue;
      if (!bytes) {
        auto read = utils::read_file(source);
        if (!read) return utils::fail(read.error().to_string());
        bytes = std::move(*read);
      }
      if (auto made = utils::create_dir_all(destination->parent_path(), *ops); !made) {
        return utils::fail(made.error().to_string());
      }
      if (auto written = utils::write_file_atomically(*destination, *bytes, *ops); !written) {
        return utils::fail(written.error().to_string());
      }
    }
    return utils::ok;
  }

  void drain() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= objects.size()) return;
      outcomes[i] = copy_one(objects[i].first, objects[i].second);
      if (!outcomes[i]) stopped = true;  // the first failure ends the step
    }
  }
};

boost::asio::awaitable<utils::Result<void, std::string>> drain_copy_batch(std::shared_ptr<CopyBatch> batch) {
  auto job = [batch] { batch->drain(); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return utils::fail(runtime::olvex_message(done.error()));
  co_return utils::ok;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, std::string>> copy_legacy_assets(LegacyCopy options) {
  auto batch = std::make_shared<CopyBatch>();
  batch->targets = legacy_asset_targets(options.asset_index_id, options.assets_dir, options.game_dir);
  if (batch->targets.empty()) co_return utils::ok;
  auto index_file = instance::version::check_asset_index_id(options.asset_index_id);
  if (!index_file) co_return utils::fail(std::move(index_file).error().message);
  auto index = co_await instance::version::load_asset_index(options.assets_dir / "indexes" /
                                                             (options.asset_index_id + ".json"));
  if (!index) co_return utils::fail(index.error().to_string());
  for (const auto& [name, item] : index->objects) batch->objects.emplace_back(name, item.hash);
  batch->objects_dir = options.assets_dir / "objects";
  batch->ops = options.ops != nullptr ? options.ops : &utils::system_file_ops();
  batch->outcomes.resize(batch->objects.size());

  std::size_t jobs = options.parallelism;
  if (jobs == 0) jobs = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  jobs = std::max<std::size_t>(1, std::min(jobs, batch->objects.size()));
  runtime::Runtime* runtime = runtime::Runtime::current();
  if (runtime == nullptr || jobs == 1) {
    auto drained = co_await drain_copy_batch(batch);
    if (!drained) co_return drained;
  } else {
    std::vector<runtime::JoinHandle<utils::Result<void, std::string>>> workers;
    for (std::size_t i = 0; i < jobs; ++i) workers.push_back(runtime->spawn(drain_copy_batch(batch)));
    std::optional<std::string> failure;
    for (auto& worker : workers) {
      auto joined = co_await std::move(worker).join();
      if (!joined) {
        failure = runtime::olvex_message(joined.error());
      } else if (!*joined) {
        failure = std::move(*joined).error();
      }
    }
    if (failure) co_return utils::fail(std::move(*failure));
  }
  for (auto& outcome : batch->outcomes) {
    if (!outcome) co_return outcome;
  }
  co_return utils::ok;
}

}  // namespace olvex::launch
