// The update preview by range reads of a 200 MB platform pack against downloading the whole
// pack, both from the same loopback server that adds 30 ms to every answer and sends at most
// 10 MB/s. The instance holds the previous release: most files unchanged, a few jars the
// release replaces, and one edited config file the release changes too. Each iteration runs
// the preview (its listing cache removed first) and the download back to back; the counters
// carry both times and their ratio (goal: at most 0.2).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/preview/range_preview.hpp"
#include "resource/helpers/modpack/pack_manifest_entry.hpp"
#include "resource/helpers/modpack/preview_download_lister.hpp"
#include "support/bench_app.hpp"
#include "support/http/test_server.hpp"
#include "support/timing.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/response.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
using namespace olvex;

// With kJarBytes this gives the pack its size: 200 jars of about 1,000,000 bytes, close to 200 MB.
constexpr int kJars = 200;
constexpr std::uint64_t kJarBytes = 1'000'000;
// Jars 0 to 4 differ between the instance and the pack; jars 5 to 199 are byte for byte the same
// in both.
constexpr int kReplacedJars = 5;
constexpr std::chrono::milliseconds kAnswerDelay{30};
// 10 MB/s: pieces of 100,000 bytes, 10 ms apart.
constexpr std::size_t kPieceBytes = 100'000;
constexpr std::chrono::milliseconds kPieceDelay{10};

// The common ancestor of the config file. The local copy below changes its first line, while the
// text packed by make_archive() changes its third, so the two edits touch different lines.
const std::string kOptsBase = "a=1\nb=2\nc=3\n";
const std::string kOptsLocal = "a=9\nb=2\nc=3\n";
const std::string kOptsRelease = "a=1\nb=2\nc=4\n";

// A file that cannot be opened reads as an empty string; no error is raised.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read straight after.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string sha1_of(const std::string& bytes) {
  utils::Sha1Stream digest;
  digest.update(bytes);
  return digest.finish_hex();
}
// Used for the archive's entries, the files on disk and the baseline alike, so the three agree on
// each path.
std::string jar_name(int index) { return "mods/bench-" + std::to_string(index) + ".jar"; }

struct Scene {
  fs::path dir;
  std::unique_ptr<test::http::TestServer> server;
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<shell::App> app;
  mu::RangePreviewRequest request;
  std::uint64_t archive_size = 0;

  // The order is explicit because the members' own reverse order would destroy the server last.
  // The server stops first, the app goes before the runtime it was built on, and the folder is
  // removed once nothing that uses it is left.
  ~Scene() {
    server.reset();
    app.reset();
    rt.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// The pack's archive through the tests' generator: the real Modrinth index, the jars stored.
fs::path make_archive(const fs::path& dir) {
  // The spec is JSON put together as text, which make_pack.py turns into the archive.
  std::string spec = R"({"tool":"zipfile","form":"plain","entries":[{"name":"modrinth.index.json","text":)";
  const std::string index =
      read_file(fs::path(OLVEX_TEST_DATA_DIR) / "modpack_update/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json");
  // Quotes the index as a JSON string. It handles quotes, backslashes, newlines, carriage returns
  // and tabs; another control character would pass through raw, so the index must not contain one.
  std::string quoted = "\"";
  for (char c : index) {
    if (c == '"' || c == '\\') quoted += '\\';
    // These three need a letter in place of the character itself, hence the continue; a quote or
    // backslash is kept and merely gains a backslash in front.
    if (c == '\n' || c == '\r' || c == '\t') {
      quoted += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      continue;
    }
    quoted += c;
  }
  quoted += "\"";
  spec += quoted + "}";
  // In a raw string \n stays a backslash and an n, which is the JSON escape for the line break.
  spec += R"(,{"name":"overrides/config/opts.txt","text":"a=1\nb=2\nc=4\n"})";
  for (int i = 0; i < kJars; ++i) {
    const std::string release = i < kReplacedJars ? "new" : "old";
    std::string unit = "jar-" + std::to_string(i) + "-" + release + "|";
    // The same bytes as repeated() gives the instance.
    spec += R"(,{"name":"overrides/)" + jar_name(i) + R"(","stored":true,"repeat":")" + unit + R"(","count":)" +
            std::to_string(kJarBytes / unit.size()) + "}";
  }
  spec += "]}";
  write_file(dir / "spec.json", spec);
  const fs::path archive = dir / "pack.mrpack";
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = python + " '" + (fs::path(OLVEX_TEST_DATA_DIR) / "modpack_update/preview/make_pack.py").string() +
                              "' '" + (dir / "spec.json").string() + "' '" + archive.string() + "'";
  // Without an archive there is nothing to measure, so a failing script ends the process.
  if (std::system(command.c_str()) != 0) std::abort();
  return archive;
}

// The size is rounded down to whole units. "jar-7-old|" has 10 bytes and repeats 100,000 times to
// exactly 1,000,000; "jar-10-old|" has 11 and repeats 90,909 times to 999,999. The unit and the
// count must stay the same as in make_archive(), or unchanged jars would look replaced.
std::string repeated(int index, const std::string& release) {
  std::string unit = "jar-" + std::to_string(index) + "-" + release + "|";
  std::string out;
  for (std::uint64_t i = 0; i < kJarBytes / unit.size(); ++i) out += unit;
  return out;
}

// Built on the first call and kept until the process exits, so the costly setup runs once and
// outside the timed calls.
Scene& scene() {
  static const std::unique_ptr<Scene> s = [] {
    auto out = std::make_unique<Scene>();
    char pattern[] = "/tmp/olvex-bench-preview-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why pattern is a writable array
    // and not a literal.
    if (::mkdtemp(pattern) == nullptr) std::abort();
    out->dir = pattern;
    const fs::path archive = make_archive(out->dir);
    const std::string bytes = read_file(archive);
    out->archive_size = bytes.size();

    const fs::path root = out->dir / "instance";
    mu::RangePreviewRequest& request = out->request;
    request.instance_dir = root;
    request.version_name = "Bench";
    request.origin.game_version = "1.20.4";
    request.origin.loader_type = instance::ModLoaderType::Fabric;
    request.origin.version_id = "v1";
    request.baseline.loader = {instance::ModLoaderType::Fabric, "0.15.7"};
    for (int i = 0; i < kJars; ++i) {
      // Each jar is installed in its "old" form and listed with that hash, so none of them counts
      // as edited locally.
      const std::string installed = repeated(i, "old");
      write_file(root / jar_name(i), installed);
      request.baseline.files.push_back({jar_name(i), sha1_of(installed), installed.size()});
    }
    // The base copy is filed under its own SHA-1, the same hash the baseline entry below records;
    // that is how the ancestor text can be found from the baseline.
    write_file(root / ".olvex-update/base" / sha1_of(kOptsBase), kOptsBase);
    write_file(root / "config/opts.txt", kOptsLocal);
    // Lists the hash of the base text while the disk holds the local one; this mismatch is what
    // marks the file as edited.
    request.baseline.files.push_back({"config/opts.txt", sha1_of(kOptsBase), kOptsBase.size()});
    // The loop's order is not path order: "mods/bench-10.jar" sorts before "mods/bench-2.jar", and
    // the config entry, added last, sorts first.
    std::sort(request.baseline.files.begin(), request.baseline.files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    request.version_id = "v2";
    request.label = "2.0";
    request.archive_sha1 = sha1_of(bytes);

    out->server = std::make_unique<test::http::TestServer>();
    auto file = test::http::static_file(bytes);
    // The delays are set on each reply, so every request pays the 30 ms again: many small range
    // reads cost more waiting than one long download.
    out->server->route("/pack.mrpack", [file](const test::http::RecordedRequest& r) {
      test::http::Reply reply = file(r);
      reply.head_delay = kAnswerDelay;
      reply.piece_size = kPieceBytes;
      reply.piece_delay = kPieceDelay;
      return reply;
    });
    request.archive_url = out->server->url("/pack.mrpack");

    out->rt = bench::bench_runtime();
    out->app = std::make_unique<shell::App>(bench::bench_app(out->dir / "home", *out->rt));
    out->app->handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
    tasks::net::ClientOptions client;
    client.routing = tasks::net::Routing{};
    client.decompress = false;
    // The whole download takes this same client from the app's state.
    out->app->handle().manage(tasks::net::HttpClient::build(out->rt->executor(), std::move(client)).value());
    resource::helpers::modpack::install_pack_manifest_parser(out->app->handle());
    resource::helpers::modpack::install_preview_download_lister(out->app->handle());
    return out;
  }();
  return *s;
}

boost::asio::awaitable<std::uint64_t> download_whole(const tasks::net::HttpClient& client, std::string url,
                                                     fs::path dest) {
  auto sent = co_await client.send(tasks::net::Request::get(utils::url::Url::parse(url).value()));
  if (!sent) std::abort();
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  std::uint64_t total = 0;
  // A chunk has two layers: a failed read aborts, while a successful but empty optional marks the
  // end of the body.
  for (;;) {
    auto chunk = co_await sent->next_chunk();
    if (!chunk) std::abort();
    if (!*chunk) break;
    out.write((*chunk)->data(), static_cast<std::streamsize>((*chunk)->size()));
    total += (*chunk)->size();
  }
  co_return total;
}

void BM_RangePreviewAgainstWholeDownload(benchmark::State& state) {
  Scene& s = scene();
  std::vector<double> previews;
  std::vector<double> downloads;
  for (auto _ : state) {
    // Done outside the timed part; on the first round, when the folder may not exist, remove_all
    // simply does nothing.
    fs::remove_all(s.request.instance_dir / ".olvex-update/remote");
    const double preview_ms = bench::timed_ms([&] {
      auto planned = s.rt->spawn(mu::range_preview(s.app->handle(), s.request)).wait();
      // SkipWithError does not leave the loop body: the download below still runs in this round,
      // and the benchmark ends after it.
      if (!planned || !*planned) state.SkipWithError("the preview fell back");
    });
    const double download_ms = bench::timed_ms([&] {
      auto got = s.rt
                     ->spawn(download_whole(s.app->handle().state<tasks::net::HttpClient>(), s.request.archive_url,
                                            s.dir / "download.zip"))
                     .wait();
      // Comparing the size also turns a body that ended early into a failure, which would
      // otherwise pass as a fast download.
      if (!got || *got != s.archive_size) state.SkipWithError("the download failed");
    });
    previews.push_back(preview_ms);
    downloads.push_back(download_ms);
  }
  state.counters["archive_mb"] = static_cast<double>(s.archive_size) / 1e6;
  state.counters["preview_ms"] = bench::median(previews);
  state.counters["download_ms"] = bench::median(downloads);
  // For example, a preview of 2 s against a download of 20 s gives 0.1, within the goal.
  state.counters["preview_over_download"] = bench::median(previews) / bench::median(downloads);
}
// No manual time is set, so the time reported per iteration is preview and download together; the
// separate figures are in the counters. At 10 MB/s one download alone takes about 20 s.
BENCHMARK(BM_RangePreviewAgainstWholeDownload)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
