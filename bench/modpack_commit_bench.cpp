// A commit of 5,000 small updated files (staged already, so the commit checks them, backs up,
// journals, moves and writes its records) beside a plain loop of the same renames (each old
// file into a backup folder, each staged file into place) over the same files, in the same
// run on the same disk. The commit is timed twice, with its flushes and with them turned into
// no-ops, so the cost of making the moves durable is reported apart from the rest.

#include <benchmark/benchmark.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "runtime/runtime.hpp"
#include "support/timing.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace apply = olvex::instance::modpack_update::apply;
namespace mu = olvex::instance::modpack_update;
using olvex::utils::IoError;
using olvex::utils::Result;

// The layout, the commit input and the rename loop all count up to this number, so file i means
// the same file in each of them.
constexpr std::size_t kFiles = 5000;

std::string sha1_of(const std::string& bytes) {
  olvex::utils::Sha1Stream digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// Filler letters followed by the index: i = 700 gives 512 + 188 = 700 letters and "700", 703 bytes
// in all. Old and new versions of a file have equal length and differ only in the letter, so their
// size cannot tell them apart, only their bytes or hash.
std::string content(std::size_t i, char tag) { return std::string(512 + i % 512, tag) + std::to_string(i); }

// Puts 500 files in a folder, so 5,000 files fill m0 to m9; i = 1234 gives mods/m2/f1234.jar.
std::string relative(std::size_t i) { return "mods/m" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".jar"; }

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One instance with kFiles old files and their new versions in "staging", under a staging
// record that lets the commit resume it.
class Layout {
 public:
  // Clears the root before filling it, so leftovers of an earlier layout cannot mix with the new
  // files.
  explicit Layout(const fs::path& root) : instance_(root) {
    fs::remove_all(root);
    for (std::size_t i = 0; i < kFiles; ++i) {
      write(instance_ / relative(i), content(i, 'o'));
      // The tag 'n' has to match the one commit_input hashes, or the staged bytes would not have
      // the expected SHA-1.
      write(mu::staging_dir(instance_) / relative(i), content(i, 'n'));
    }
    // "v2" and "plan" repeat the version_id and plan_hash set in commit_input; change them
    // together.
    if (!mu::write_staging_meta(instance_, mu::StagingMeta{"v2", "plan"})) std::abort();
  }
  // Removes whatever the run left under the root, moved files and backups included. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  ~Layout() {
    std::error_code ignored;
    fs::remove_all(instance_, ignored);
  }
  const fs::path& instance() const { return instance_; }

 private:
  fs::path instance_;
};

// Built on the first call and kept for the process, so later calls return the paths of the first
// instance whatever they pass. The benchmark uses one root throughout, which makes this hold, and
// the hashing of 5,000 contents stays outside the timed sections.
const apply::CommitInput& commit_input(const fs::path& instance) {
  static apply::CommitInput input = [&] {
    apply::CommitInput made;
    made.instance_dir = instance;
    made.version_name = "v";
    made.release.version_id = "v2";
    made.plan_hash = "plan";
    made.from_version = "v1";
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string bytes = content(i, 'n');
      mu::StoredRemoteFile file;
      file.path = relative(i);
      file.key = mu::FileKey{sha1_of(bytes), bytes.size()};
      // Layout creates nothing at this path, so the new bytes exist only in staging.
      file.source.value = mu::StoredFileSource::Cached{instance / "nowhere"};
      made.remote_files.push_back(file);
      apply::CommitChange change;
      change.path = file.path;
      change.remote = apply::ExpectedRemote{file.key.sha1, file.key.size};
      made.changes.push_back(change);
      // The baseline entry carries the key of the new content, not that of the old file on disk.
      made.baseline_files.push_back(
          mu::BaselineFile{file.path, file.key.sha1, file.key.size, false, mu::BaselineFileState::Managed});
    }
    return made;
  }();
  return input;
}

class QuietHost final : public apply::ApplyHost {
 public:
  apply::Done ensure_not_running() override { return olvex::utils::ok; }
  std::uint32_t download_concurrency() override { return 8; }
  // Fails instead of reporting success, so a file absent from staging cannot pass as downloaded.
  boost::asio::awaitable<apply::Done> download_blob(olvex::tasks::net::DownloadParam) override {
    co_return olvex::utils::fail(olvex::utils::OlvexError("no downloads here"));
  }
  boost::asio::awaitable<apply::Done> apply_loader_change(mu::BaselineLoader) override { co_return olvex::utils::ok; }
  boost::asio::awaitable<apply::Done> apply_components(const mu::StoredComponentPack&, fs::path) override {
    co_return olvex::utils::ok;
  }
  boost::asio::awaitable<apply::Done> finish_client(std::string) override { co_return olvex::utils::ok; }
  void report_progress(const mu::JobProgress&) override {}
  bool is_cancelled() override { return false; }
  boost::asio::awaitable<void> cancelled() override {
    // Never asked to stop: parks until abandoned.
    boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, boost::asio::steady_timer::time_point::max());
    // The timer lives in the coroutine's frame, so destroying the coroutine also ends the wait.
    co_await forever.async_wait(boost::asio::use_awaitable);
  }
  apply::Done begin_commit() override { return olvex::utils::ok; }
};

// The system's file operations with the flushes left out.
class NoFlushOps final : public olvex::utils::FileOps {
 public:
  Result<int, IoError> create_new(const fs::path& path, mode_t mode) override { return sys().create_new(path, mode); }
  Result<void, IoError> set_mode(int fd, mode_t mode) override { return sys().set_mode(fd, mode); }
  Result<std::size_t, IoError> write(int fd, std::string_view bytes) override { return sys().write(fd, bytes); }
  // Reports success without touching the descriptor; this and sync_directory are the only
  // operations not forwarded to the system.
  Result<void, IoError> sync(int) override { return {}; }
  Result<void, IoError> close(int fd) override { return sys().close(fd); }
  Result<void, IoError> rename(const fs::path& from, const fs::path& to) override { return sys().rename(from, to); }
  Result<void, IoError> remove(const fs::path& path) override { return sys().remove(path); }
  Result<void, IoError> create_directory(const fs::path& path) override { return sys().create_directory(path); }
  Result<void, IoError> sync_directory(const fs::path&) override { return {}; }
  Result<void, IoError> remove_directory(const fs::path& path) override { return sys().remove_directory(path); }

 private:
  static olvex::utils::FileOps& sys() { return olvex::utils::system_file_ops(); }
};

void rename_loop(const fs::path& instance) {
  const fs::path backup = mu::backup_dir(instance) / "files";
  const fs::path staging = mu::staging_dir(instance);
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string path = relative(i);
    // Runs for every file though only ten folders are distinct, so the loop's time includes these
    // repeated checks.
    fs::create_directories((backup / path).parent_path());
    // The old file must leave first: renaming the staged one over it would replace it, and the
    // backup would then receive the new bytes.
    fs::rename(instance / path, backup / path);
    fs::rename(staging / path, instance / path);
  }
}

void BM_CommitBesideRenames(benchmark::State& state) {
  auto runtime = olvex::runtime::Runtime::create().value();
  const fs::path root = fs::temp_directory_path() / ("olvex-commit-bench-" + std::to_string(::getpid()));
  const apply::CommitInput& input = commit_input(root);
  std::vector<double> renames, commits, unflushed;
  for (auto _ : state) {
    {
      // Both the loop and the commit use up the staged files, so each measurement gets a fresh
      // layout. The scope ends before the next layout is built at the same root, and building and
      // removal stay off the clock.
      Layout layout(root);
      renames.push_back(olvex::bench::timed_ms([&] { rename_loop(layout.instance()); }));
    }
    for (bool flushed : {true, false}) {
      Layout layout(root);
      QuietHost host;
      NoFlushOps no_flush;
      olvex::utils::FileOps& ops = flushed ? olvex::utils::system_file_ops() : no_flush;
      apply::Done done = olvex::utils::ok;
      const double ms = olvex::bench::timed_ms([&] {
        // The outer value() unwraps what block_on returns; the commit's own result is kept and
        // checked after the clock stops.
        done = runtime->block_on(apply::modpack_update_commit(host, input, ops)).value();
      });
      if (!done) state.SkipWithError(done.error().message.c_str());
      (flushed ? commits : unflushed).push_back(ms);
    }
  }
  const double rename_ms = olvex::bench::median(renames);
  const double commit_ms = olvex::bench::median(commits);
  const double unflushed_ms = olvex::bench::median(unflushed);
  state.counters["rename_ms"] = rename_ms;
  state.counters["commit_ms"] = commit_ms;
  state.counters["commit_without_flush_ms"] = unflushed_ms;
  // A difference of two medians, not a median of paired differences, so noise can distort it. With
  // medians of 900 ms flushed, 300 ms unflushed and 100 ms for renames, flush_ms is 600, ratio 9
  // and ratio_without_flush 3.
  state.counters["flush_ms"] = commit_ms - unflushed_ms;
  state.counters["ratio_without_flush"] = unflushed_ms / rename_ms;
  state.counters["ratio"] = commit_ms / rename_ms;
}
// Without manual timing, the library's own time per iteration also covers building and deleting
// three layouts; the counters hold the real measurements.
BENCHMARK(BM_CommitBesideRenames)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
