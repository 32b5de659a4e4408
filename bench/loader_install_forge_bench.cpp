// The Forge half of the loader install, in milliseconds: the install step of a Forge-style
// installer of about 15 MB (200 Maven libraries inside, 200 more named by its version JSON, two
// processors) into a game folder in /dev/shm when there is one: unpacking, resolving the
// profile, merging and writing the version JSON, queueing the libraries (the scheduler records
// them). Beside it in the same run, the same jar unpacked by `unzip -o -q` into a fresh folder,
// the floor for a step that has to write every byte out; the counter "over_unzip" is the ratio.
// The peer's whole install (downloads included) is not timed here: the downloads are the task
// system's, timed by its own bench.

#include <benchmark/benchmark.h>

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "instance/helpers/loader/forge_installer.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
namespace loader = olvex::instance::helpers::loader;
namespace version = olvex::instance::version;
using olvex::instance::Instance;

constexpr int kLibraries = 200;
constexpr std::size_t kLibraryBytes = 75 * 1024;

std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path scratch_root() {
  const fs::path shm = "/dev/shm";
  const fs::path base = fs::exists(shm) ? shm : fs::temp_directory_path();
  std::string pattern = (base / "olvex-forge-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct Fixture {
  fs::path root = scratch_root();
  fs::path libraries = root / "libraries";
  fs::path version_dir = root / "versions" / "Inst";
  fs::path jar = libraries / "net/minecraftforge/forge/47.3.0-installer/forge-47.3.0-installer.jar";
  std::unique_ptr<olvex::runtime::Runtime> runtime = olvex::runtime::Runtime::create({.workers = 2}).value();
  std::vector<std::string> contents;  // kept alive until the archive is written
  Instance instance;
  version::McClientInfo client;

  Fixture() {
    fs::create_directories(jar.parent_path());
    fs::create_directories(version_dir);
    std::mt19937 random(7);
    std::string libraries_json;
    for (int i = 0; i < kLibraries; ++i) {
      std::string bytes(kLibraryBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0x3f);  // compresses a little, like classes
      contents.push_back(std::move(bytes));
      if (i) libraries_json += ",";
      const std::string path = "net/example/lib" + std::to_string(i) + "/1/lib" + std::to_string(i) + "-1.jar";
      libraries_json += R"({"name":"net.example:lib)" + std::to_string(i) +
                        R"(:1","downloads":{"artifact":{"path":")" + path +
                        R"(","url":"https://maven.minecraftforge.net/)" + path +
                        R"(","sha1":"0123456789012345678901234567890123456789","size":1}}})";
    }
    const std::string profile = R"({"spec":1,"profile":"forge","version":"v","minecraft":"1.20.1","json":"j",
      "data":{"OUT":{"client":"[net.example:out:1]","server":"-"}},
      "processors":[{"jar":"net.example:lib0:1","classpath":["net.example:lib1:1"],"args":["--in","{MINECRAFT_JAR}","--out","{OUT}"]},
                    {"sides":["client"],"jar":"net.example:lib2:1","classpath":[],"args":["--apply","{BINPATCH}"]}],
      "libraries":[)" + libraries_json + "]}";
    std::string game_libraries;
    for (int i = 0; i < kLibraries; ++i) {
      if (i) game_libraries += ",";
      const std::string path = "org/example/rt" + std::to_string(i) + "/1/rt" + std::to_string(i) + "-1.jar";
      game_libraries += R"({"name":"org.example:rt)" + std::to_string(i) +
                        R"(:1","downloads":{"artifact":{"path":")" + path +
                        R"(","url":"https://libraries.minecraft.net/)" + path + R"(","sha1":"","size":1}}})";
    }
    const std::string version_json = R"({"id":"1.20.1-forge-47.3.0","mainClass":"M","arguments":{"game":["--launchTarget","forgeclient"],"jvm":[]},"libraries":[)" +
                                     game_libraries + "]}";
    contents.push_back(profile);
    contents.push_back(version_json);
    int error = 0;
    zip_t* archive = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int i = 0; i < kLibraries; ++i) {
      const std::string name = "maven/net/example/lib" + std::to_string(i) + "/1/lib" + std::to_string(i) + "-1.jar";
      zip_file_add(archive, name.c_str(), zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0), 0);
    }
    zip_file_add(archive, "install_profile.json",
                 zip_source_buffer(archive, contents[kLibraries].data(), contents[kLibraries].size(), 0), 0);
    zip_file_add(archive, "version.json",
                 zip_source_buffer(archive, contents[kLibraries + 1].data(), contents[kLibraries + 1].size(), 0), 0);
    if (zip_close(archive) != 0) std::abort();

    instance.id = "bench";
    instance.name = "Inst";
    instance.version = "1.20.1";
    instance.version_path = version_dir;
    instance.mod_loader.loader_type = olvex::instance::ModLoaderType::Forge;
    instance.mod_loader.version = "47.3.0";
    client = version::read_client_info(read_data("mojang/versions/1.20.1.json")).value();
    client.patches = {client};
  }
  ~Fixture() {
    runtime.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  double install_step_ms() {
    loader::InstallerContext context;
    context.executor = runtime->executor();
    context.root = root;
    context.libraries = libraries;
    context.schedule = [](std::string name, std::vector<olvex::tasks::PTaskParam> tasks)
        -> boost::asio::awaitable<olvex::utils::Result<std::string, olvex::utils::OlvexError>> {
      benchmark::DoNotOptimize(tasks);
      co_return name;
    };
    context.mark_finished = [](std::string_view) {};
    const auto start = std::chrono::steady_clock::now();
    auto done = runtime->spawn(loader::forge_installer(context, {olvex::tasks::net::SourceType::Official}, instance, client))
                    .wait();
    if (!done || !*done) std::abort();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  double unzip_ms() {
    const fs::path out = root / "unzipped";
    fs::remove_all(out);
    const std::string command = "unzip -o -q '" + jar.string() + "' -d '" + out.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_ForgeInstallStep(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(fixture().install_step_ms() / 1000.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLibraries * kLibraryBytes);
}
BENCHMARK(BM_ForgeInstallStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The install step beside unzip in turn, so that a drift of the machine's speed hits both.
void BM_ForgeInstallStepOverUnzip(benchmark::State& state) {
  double ours = 0;
  double floor = 0;
  for (auto _ : state) {
    ours += fixture().install_step_ms();
    const double unzip = fixture().unzip_ms();
    if (unzip < 0) {
      state.SkipWithError("unzip is not installed");
      return;
    }
    floor += unzip;
  }
  state.counters["over_unzip"] = ours / floor;
}
BENCHMARK(BM_ForgeInstallStepOverUnzip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
