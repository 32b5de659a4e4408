// The command line of a modpack-sized game: 1.20.1 with the Forge 47.3.0 libraries merged
// over it and a few hundred generated mod libraries, generated as the Linux launcher does
// (rules, merge to the newest versions, class-path paths checked under the libraries folder,
// placeholders, arguments), beside @xmcl/core (tests/peers, after `npm ci` there) generating
// the same version from the same files in the same run; its mean time per generation, which
// includes reading and resolving the version files, is the counter "peer_ms".
// Also "full" validation of a complete installed game: the 1.20.1 libraries of this system
// (files of their recorded sizes) and about 4,000 asset objects (the 1.12 index's sizes three
// times over), all hashed, beside `xargs -P<cores> sha1sum` over the same files in the same
// run; the goal is no slower.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <random>
#include <thread>

#include "instance/version/asset_index.hpp"
#include "instance/version/asset_objects.hpp"
#include "instance/version/client_info.hpp"
#include "launch/helpers/file_validator/file_checks.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "launch/helpers/command_generator/command_line.hpp"
#include "launch/helpers/file_validator/library_artifacts.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = olvex::launch;
namespace version = olvex::instance::version;

// A file that cannot be opened gives an empty string and no error here, so a wrong path first
// shows where the caller parses the text.
std::string read_bench_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds the launch state by hand: the game's version file is the base, the loader's libraries are
// merged in, its main class replaces the game's, and its arguments are appended. `generated` is
// the number of extra libraries put on the loader's list before the merge.
launch::LaunchingState modpack_state(int generated) {
  version::McClientInfo game = version::read_client_info(read_bench_data("mojang/versions/1.20.1.json")).value();
  version::McClientInfo forge =
      version::read_client_info(read_bench_data("loaders/forge/1.20.1-47.3.0/version.json")).value();
  for (int i = 0; i < generated; ++i) {
    version::LibrariesValue library;
    // The artifact name carries i itself, so no two generated entries are the same library and the
    // merge has no reason to fold them together; i = 41 gives "com.example.mod1:lib41:1.41".
    library.name = "com.example.mod" + std::to_string(i % 40) + ":lib" + std::to_string(i) + ":1." + std::to_string(i);
    forge.libraries.push_back(std::move(library));
  }
  launch::LaunchingState state;
  state.client_info = game;
  // `game` was copied, not moved, on the line before, so its own library list is still whole for
  // the merge.
  state.client_info.libraries = launch::merge_libraries_keep_newest(forge.libraries, game.libraries);
  state.client_info.main_class = forge.main_class;
  // The loader's arguments go behind the game's own, here and for the game arguments below. Both
  // version files must have an arguments block, since it is dereferenced without a check.
  state.client_info.arguments->jvm.insert(state.client_info.arguments->jvm.end(), forge.arguments->jvm.begin(),
                                          forge.arguments->jvm.end());
  state.client_info.arguments->game.insert(state.client_info.arguments->game.end(), forge.arguments->game.begin(),
                                           forge.arguments->game.end());
  state.selected_instance.name = "forge-1.20.1";
  state.selected_instance.version = "1.20.1";
  state.selected_instance.version_path = "/tmp/olvex-bench/versions/forge-1.20.1";
  state.selected_java.major_version = 17;
  state.game_config.performance.auto_mem_allocation = false;
  olvex::account::PlayerInfo player;
  player.name = "Steve";
  player.access_token = "token";
  state.selected_player = player;
  return state;
}

// The merged version written where the peer reads it: versions/<id>/<id>.json, the loader's
// file inheriting from the game's.
double peer_milliseconds(int generated) {
  // The peer scripts are looked up in the folder beside the test data. Without the installed
  // package the function returns -1, which then appears as the "peer_ms" counter.
  const fs::path peers = fs::path(OLVEX_TEST_DATA_DIR).parent_path() / "peers";
  if (!fs::exists(peers / "node_modules" / "@xmcl" / "core")) return -1;
  const fs::path folder = fs::temp_directory_path() / ("olvex-launch-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "versions" / "1.20.1");
  fs::create_directories(folder / "versions" / "forge-1.20.1");
  std::ofstream(folder / "versions" / "1.20.1" / "1.20.1.json") << read_bench_data("mojang/versions/1.20.1.json");
  version::McClientInfo forge =
      version::read_client_info(read_bench_data("loaders/forge/1.20.1-47.3.0/version.json")).value();
  // The id has to equal the folder name, the file name and the version argument of the node
  // command, because the peer finds the file as versions/<id>/<id>.json.
  forge.id = "forge-1.20.1";
  for (int i = 0; i < generated; ++i) {
    version::LibrariesValue library;
    // The same formula as in modpack_state, so that both sides work on the same libraries; a
    // change to one needs the same change in the other.
    library.name = "com.example.mod" + std::to_string(i % 40) + ":lib" + std::to_string(i) + ":1." + std::to_string(i);
    forge.libraries.push_back(std::move(library));
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before node is started.
  std::ofstream(folder / "versions" / "forge-1.20.1" / "forge-1.20.1.json") << version::write_client_info_compact(forge);
  const std::string command = "node '" + (peers / "xmcl_arguments.js").string() + "' '" + folder.string() +
                              "' forge-1.20.1 '{\"javaPath\":\"java\",\"nativeRoot\":\"/n\"}' 50";
  // The deleter runs pclose on every return path and is not called for a null pointer, so a failed
  // popen just leaves n at 0.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[64] = {};
  // Reads at most 63 bytes, so the last byte of the zeroed buffer stays the terminator atof needs.
  // fread waits for that many bytes or the end of the output, which is why the folder can be
  // removed on the next line.
  const std::size_t n = pipe ? std::fread(buffer, 1, sizeof buffer - 1, pipe.get()) : 0;
  fs::remove_all(folder);
  return n > 0 ? std::atof(buffer) : -1;
}

// The state and the inputs are prepared before the loop, so the timed part is
// generate_command_line alone, without the reading and parsing of version files.
void BM_GenerateModpackCommandLine(benchmark::State& state) {
  const launch::LaunchingState launching = modpack_state(static_cast<int>(state.range(0)));
  launch::CommandLineInputs in;
  in.game_dir = "/tmp/olvex-bench";
  in.assets_dir = "/tmp/olvex-bench/assets";
  in.libraries_dir = "/tmp/olvex-bench/libraries";
  in.natives_dir = "/tmp/olvex-bench/versions/forge-1.20.1/natives-linux-x86_64";
  in.launcher_version = "1.0.0";
  // Quick Play arrived with Minecraft 1.20, so for 1.20.1 the answer is a constant false.
  in.older_than_quick_play = [] { return false; };
  in.system = launch::RuleSystem{.profile = olvex::platform::linux_profile(), .os_version = "6.1.0"};
  std::size_t arguments = 0;
  for (auto _ : state) {
    auto line = launch::generate_command_line(launching, in);
    if (!line) {
      // SkipWithError does not leave the loop by itself; without the break the lines below would
      // dereference a result that holds no value.
      state.SkipWithError(line.error().message.c_str());
      break;
    }
    arguments = line->arguments.size() + line->classpath.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["entries"] = static_cast<double>(arguments);
  state.counters["libraries"] = static_cast<double>(launching.client_info.libraries.size());
  // Runs after the loop, outside the measured time. The library may call this function several
  // times while it settles the iteration count, and the peer is started again on each call.
  state.counters["peer_ms"] = peer_milliseconds(static_cast<int>(state.range(0)));
}
// Arg(0) is the game with Forge alone. Arg(300) adds 300 libraries over 40 group names, so mod0 to
// mod19 get eight each and mod20 to mod39 seven.
BENCHMARK(BM_GenerateModpackCommandLine)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond);

// The installed game of the validation benches, made once and removed at exit.
struct InstalledGameTree {
  fs::path root;
  // The artifacts of the version file with size and sha1 replaced by those of the random files
  // actually written.
  std::vector<launch::DownloadsArtifact> libraries;
  // One sha1 for each asset object written, in writing order; it is also the object's file name.
  std::vector<std::string> hashes;
  // Sum of the library and object sizes, the base of the throughput figures in both validation
  // benches.
  std::uint64_t bytes = 0;

  // A size of zero or less than one byte is raised to one, so no file is empty. Content is filled
  // in words of 8 bytes and the last piece is cut to fit: 13 bytes take one word of 8 and then 5
  // bytes of the next.
  static std::string random_bytes(std::mt19937_64& random, std::size_t size) {
    std::string content(std::max<std::size_t>(size, 1), '\0');
    for (std::size_t i = 0; i < content.size(); i += 8) {
      const std::uint64_t word = random();
      content.replace(i, std::min<std::size_t>(8, content.size() - i), reinterpret_cast<const char*>(&word),
                      std::min<std::size_t>(8, content.size() - i));
    }
    return content;
  }

  InstalledGameTree() {
    // /dev/shm is held in memory on Linux, so where it exists the benches measure hashing rather
    // than the disk.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = base / ("olvex-launch-bench-" + std::to_string(::getpid()));
    // The fixed seed gives the same file contents in every run.
    std::mt19937_64 random(21);
    const version::McClientInfo game =
        version::read_client_info(read_bench_data("mojang/versions/1.20.1.json")).value();
    const launch::RuleSystem system{.profile = olvex::platform::linux_profile(), .os_version = "6.1.0"};
    // Taken by value because the sha1 and size are overwritten below before the artifact is
    // stored.
    for (launch::DownloadsArtifact artifact : launch::client_library_items(game, system)) {
      const std::string content = random_bytes(random, static_cast<std::size_t>(artifact.size));
      const fs::path target = root / "libraries" / artifact.path;
      fs::create_directories(target.parent_path());
      (void)olvex::utils::write_file_atomically(target, content);
      // Hashed from the file on disk, not from the string, so a file that was not written stops
      // the set-up here through value().
      artifact.sha1 = olvex::tasks::net::file_sha1_hex(target).value();
      // The written length, which differs from the recorded size where random_bytes raised it to
      // one.
      artifact.size = static_cast<std::int64_t>(content.size());
      bytes += content.size();
      libraries.push_back(std::move(artifact));
    }
    version::AssetIndex index;
    (void)olvex::codec::decode_text(read_bench_data("mojang/assets/indexes/1.12.json"), index);
    const fs::path scratch = root / "scratch";
    // Each pass walks the same index but draws new random bytes, so the three passes give
    // different objects of the same sizes.
    for (int copy = 0; copy < 3; ++copy) {
      for (const auto& [name, item] : index.objects) {
        (void)olvex::utils::write_file_atomically(scratch, random_bytes(random, static_cast<std::size_t>(item.size)));
        // The object's path depends on its hash, so the content first goes to a scratch file and
        // is then renamed. Both lie under root, so the rename copies nothing. A hash starting
        // "ab12" ends up as assets/objects/ab/ab12...
        const std::string hash = olvex::tasks::net::file_sha1_hex(scratch).value();
        const fs::path target = root / "assets" / "objects" / hash.substr(0, 2) / hash;
        fs::create_directories(target.parent_path());
        fs::rename(scratch, target);
        hashes.push_back(hash);
        // The same minimum of one byte as in random_bytes, to keep the total equal to what was
        // written.
        bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(item.size, 1));
      }
    }
  }
  ~InstalledGameTree() {
    std::error_code ignored;
    // The overload with an error code does not report failures by throwing, which would end the
    // program from inside a destructor.
    fs::remove_all(root, ignored);
  }
};

// Built on the first call, so a run that filters out both validation benches does not pay for it.
// Both benches share the one tree and therefore read the same files.
InstalledGameTree& installed_game() {
  static InstalledGameTree made;
  return made;
}

// The validation bench calls installed_game() first, so this static is constructed later and
// destroyed earlier: the runtime is gone before the tree is deleted.
olvex::runtime::Runtime& launch_bench_runtime() {
  static auto made = olvex::runtime::Runtime::create().value();
  return *made;
}

boost::asio::awaitable<bool> validate_installed(const InstalledGameTree& game) {
  // Named before the await: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  launch::LibraryCheck check{.libraries_dir = game.root / "libraries", .order = {}, .verify = true, .parallelism = 0};
  auto checking = launch::validate_client_libraries(game.libraries, std::move(check));
  auto libraries = co_await std::move(checking);
  // The result is a list of what failed the check, so success needs both a value and an empty
  // list. The assets are not looked at when a library fails.
  if (!libraries || !libraries->empty()) co_return false;
  version::ObjectValidation options;
  options.assets_dir = game.root / "assets";
  options.official_base = olvex::utils::url::Url::parse("https://resources.download.minecraft.net/").value();
  options.verify = true;
  auto objects = co_await version::check_asset_objects(game.hashes, options);
  co_return objects && objects->empty();
}

// The first call of installed_game() builds the tree before the loop, so its cost is not timed.
void BM_FullValidationOfAnInstalledGame(benchmark::State& state) {
  InstalledGameTree& game = installed_game();
  for (auto _ : state) {
    // Two failures are told apart: `done` is false when the task itself did not complete, `*done`
    // when it completed but a check did not pass.
    auto done = launch_bench_runtime().spawn(validate_installed(game)).wait();
    if (!done || !*done) state.SkipWithError("files missing or damaged");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (game.hashes.size() + game.libraries.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * game.bytes));
}
// The benchmark thread mostly waits while the runtime works, so its own CPU time would say little;
// wall-clock time is used for this bench and the next.
BENCHMARK(BM_FullValidationOfAnInstalledGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha1sumXargsOverTheInstalledGame(benchmark::State& state) {
  InstalledGameTree& game = installed_game();
  // Null-separated names keep unusual paths whole, and each sha1sum gets up to 64 files.
  // hardware_concurrency() may return 0, which xargs -P would take as "no limit", hence the
  // minimum of one.
  const std::string command = "find '" + (game.root / "libraries").string() + "' '" +
                              (game.root / "assets" / "objects").string() +
                              "' -type f -print0 | xargs -0 -n 64 -P " +
                              std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
                              " sha1sum > /dev/null";
  for (auto _ : state) {
    // The shell returns the status of xargs, the last command of the pipe, and xargs returns
    // non-zero when a sha1sum fails.
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha1sum failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (game.hashes.size() + game.libraries.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * game.bytes));
}
BENCHMARK(BM_Sha1sumXargsOverTheInstalledGame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
