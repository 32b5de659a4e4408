#include "instance/modpack_publish/job/pending_pack.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/manifest/verified_files.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/join_error.hpp"
#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_publish::job {

namespace fs = std::filesystem;

namespace {

// The pack paths whose flush runs; one per job at most.
struct Flushing {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<fs::path> packs;
};

Flushing& flushing() {
  static Flushing registry;
  return registry;
}

// A pack path in the registry for as long as its flush job lives, run or dropped unrun.
class FlushMark {
 public:
  explicit FlushMark(fs::path pack) : pack_(std::move(pack)) {
    const std::lock_guard lock(flushing().mutex);
    flushing().packs.insert(pack_);
  }
  FlushMark(const FlushMark&) = delete;
  FlushMark& operator=(const FlushMark&) = delete;
  ~FlushMark() {
    {
      const std::lock_guard lock(flushing().mutex);
      flushing().packs.erase(pack_);
    }
    flushing().ended.notify_all();
  }

 private:
  fs::path pack_;
};

}  // namespace

PendingPack PendingPack::start(const shell::AppHandle& app, const record::PublishJobPaths& paths, SettleCall call) {
  fs::path written = record::written_pack_path(paths);
  // The system's file calls: the flush outlives whoever started it.
  if (!call) call = [](const fs::path& from, const fs::path& to) { return pack::settle_publish_pack(from, to); };
  auto settle = [written, pack = paths.pack, call = std::move(call),
                 mark = std::make_shared<FlushMark>(paths.pack)]() -> utils::Result<bool, utils::OlvexError> {
    auto settled = call(written, pack);
    // Told here too: a job that ended before its flush (a failed upload, a teardown) no longer
    // waits for the answer, and its resume builds the pack again.
    if (!settled) {
      OLVEX_LOG_WARN(kJobLogTarget, "Modpack publish pack {} not flushed: {}", pack.string(), settled.error().message);
      return settled;
    }
    if (*settled) manifest::remember_file_as_it_is(pack);
    return settled;
  };
  return PendingPack(std::move(written), paths.pack, app.runtime().spawn(runtime::run_blocking(std::move(settle))));
}

boost::asio::awaitable<utils::Result<void, std::string>> PendingPack::settled() && {
  auto joined = co_await std::move(settling_).join();
  if (!joined) co_return utils::fail(runtime::olvex_message(joined.error()));
  if (!*joined) co_return utils::fail(std::move(*joined).error().message);
  if (**joined) co_return utils::ok;
  auto name = [written = written_, pack = pack_]() -> utils::Result<void, utils::OlvexError> {
    OLVEX_CHECK(pack::name_publish_pack(written, pack));
    manifest::remember_file_as_it_is(pack);
    return utils::ok;
  };
  auto named = co_await runtime::run_blocking(std::move(name));
  if (!named) co_return utils::fail(std::move(named).error().message);
  co_return utils::ok;
}

void wait_for_pack_flush(const fs::path& pack_path) {
  std::unique_lock lock(flushing().mutex);
  flushing().ended.wait(lock, [&] { return !flushing().packs.contains(pack_path); });
}

}  // namespace olvex::instance::modpack_publish::job
