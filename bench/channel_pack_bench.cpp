// Pack reads against the curl command line on the same ranges of the same loopback HTTPS
// server in the same run: large stored entries, each one range read written to its target,
// and many small adjacent entries, read in the groups the planning makes (one request per
// group) and by curl with the same ranges. The ratios are printed at the end.
//
//   build/dev/bench/bench_channel_pack_bench [--large_mb=8] [--large=20] [--small=5000]
//
// The design's figures are 20 entries of 50 MiB; the defaults are smaller so that the run fits
// the shared machine's disk and time (pass --large_mb=50 for the full size).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/packs/pack_read_plan.hpp"
#include "instance/modpack_update/packs/pack_reads.hpp"
#include "instance/modpack_update/sources/campus_pack_source.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/bench_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"

namespace fs = std::filesystem;
using namespace olvex;
using instance::modpack_update::EntryLocation;
using instance::modpack_update::Located;
using instance::modpack_update::PackLocation;
namespace packs = instance::modpack_update::packs;

namespace {

constexpr const char* kHost = "objects.kelm.test";

// The three sizes are read when setup() first runs, so main must store the flag values before any
// benchmark starts. With the defaults the pack holds 20 entries of 8 MiB followed by 5,000 of 4
// KiB.
std::size_t g_large_mb = 8;
std::size_t g_large = 20;
std::size_t g_small = 5000;
// Seconds of each timed pass, keyed by a plain label. The label given to record() and the one main
// passes to mean() must be spelled alike; a mismatch gives a mean of 0 and the result line is left
// out.
std::map<std::string, std::vector<double>> g_seconds;

// Members are destroyed in reverse order, and the declaration order relies on that: the app goes
// before the runtime it was built on, and the server before the certificate authority it was given
// by raw pointer.
struct Setup {
  fs::path dir;
  std::string pack;
  std::unique_ptr<test::http::TestCertificateAuthority> ca;
  std::unique_ptr<test::http::TestServer> server;
  fs::path ca_file;
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<shell::App> app;
  std::map<std::string, EntryLocation> large;
  std::map<std::string, EntryLocation> small;
};

// Built once, on the first call, and shared by all benchmarks after that, so neither the pack nor
// the server start is part of a timed section. The process id in the directory name keeps two runs
// at the same time apart.
Setup& setup() {
  static Setup s = [] {
    Setup out;
    out.dir = fs::temp_directory_path() / ("olvex-pack-bench-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    std::string& pack = out.pack;
    const std::size_t large_size = g_large_mb << 20;
    for (std::size_t i = 0; i < g_large; ++i) {
      std::string content(large_size, static_cast<char>('a' + i % 26));
      // Stamps the first byte of each 4 KiB page with its page number, cut to one byte: at k =
      // 8192 the value is 2, and page 256 starts again at 0. The fill letter repeats after 26
      // entries, so L0 and L26 have equal content and equal SHA-1.
      for (std::size_t k = 0; k < content.size(); k += 4096) content[k] = static_cast<char>(k >> 12);
      const auto crc = ::crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size());
      // pack.size() is the entry's offset only because it is read before the content is appended:
      // with 8 MiB entries L1 starts at 8388608. Both sizes are equal since the bytes are stored
      // as they are, and the 7 is the number locator_for gives its PackLocation.
      out.large["L" + std::to_string(i)] = EntryLocation{7, pack.size(), 0, content.size(), content.size(),
                                                          static_cast<std::uint32_t>(crc)};
      pack += content;
    }
    for (std::size_t i = 0; i < g_small; ++i) {
      std::string content(4096, static_cast<char>(i));
      // The fill byte alone repeats every 256 entries; writing the index over the start makes each
      // content, and so each SHA-1, distinct. Entry 300 has the same fill as entry 44 but begins
      // with 300.
      std::memcpy(content.data(), &i, sizeof i);
      const auto crc = ::crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size());
      out.small["S" + std::to_string(i)] = EntryLocation{7, pack.size(), 0, 4096, 4096, static_cast<std::uint32_t>(crc)};
      pack += content;
    }
    out.ca = std::make_unique<test::http::TestCertificateAuthority>();
    out.ca_file = out.ca->write_certificate(out.dir / "ca.pem");
    test::http::TestServer::Options options;
    options.ca = out.ca.get();
    options.names = {kHost};
    out.server = std::make_unique<test::http::TestServer>(options);
    out.server->route("/pack", test::http::static_file(pack));
    out.rt = bench::bench_runtime();
    out.app = std::make_unique<shell::App>(bench::bench_app(out.dir / "home", *out.rt));
    tasks::net::ClientOptions client;
    // Same host:port:address:port form as curl's --connect-to in curl_ranges, so both sides reach
    // the same server under the same name, and both check it against the same CA file.
    client.routing = tasks::net::Routing{{std::string(kHost) + ":443:127.0.0.1:" + std::to_string(out.server->port())},
                                         out.ca_file};
    client.decompress = false;
    out.app->handle().manage(tasks::net::HttpClient::build(out.rt->executor(), std::move(client)).value());
    return out;
  }();
  return s;
}

// The locator's answer is set directly: the locate request is not what is measured. Each
// entry is asked for by the SHA-1 of its content, as the channel does.
std::string sha1_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, high half first: 0x3f becomes "3f". SHA-1 has 20 bytes, so the
  // result has 40 characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

// Returns a locator whose state already holds every given entry, keyed by the SHA-1 of its bytes
// in the pack, and fills names with entry name to SHA-1 so that callers can ask by hash. Entries
// with equal content share one key, and the last one in map order gives the location.
packs::PackLocatorHandle locator_for(const std::map<std::string, EntryLocation>& entries,
                                     std::map<std::string, std::string>& names) {
  Setup& s = setup();
  auto source = std::make_shared<packs::CampusPackSource>(s.app->handle(), runtime::real_sleeper());
  auto locator = std::make_shared<packs::PackLocator>(source, 1);
  auto located = std::make_shared<Located>();
  located->packs.push_back(PackLocation{7, std::string("https://") + kHost + "/pack", "GET", {}});
  for (const auto& [name, entry] : entries) {
    const std::string sha1 = sha1_hex(s.pack.substr(entry.data_offset, entry.compressed_size));
    names[name] = sha1;
    located->entries[sha1] = entry;
  }
  // The coroutine uses the lambda's captures, which live in the job object and not in the
  // coroutine frame. Keeping job as a local and waiting below holds them alive until it ends; the
  // wait also makes sure the state is set before the locator is returned.
  auto job = [locator, located]() -> boost::asio::awaitable<void> {
    auto guard = co_await locator->state().lock();
    guard->located = located;
    guard->generation = 1;
  };
  (void)s.rt->spawn(job()).wait();
  return locator;
}

void record(const std::string& name, double seconds) { g_seconds[name].push_back(seconds); }

template <class F>
double timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the config file and returns the command that reads it. Every call overwrites the same
// curl.conf, so a command has to be run before curl_ranges is called again. The stream closes on
// return, which puts the whole file on disk before curl starts.
std::string curl_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, const fs::path& out) {
  Setup& s = setup();
  const fs::path config = s.dir / "curl.conf";
  std::ofstream file(config);
  std::size_t i = 0;
  for (const auto& [first, last] : ranges) {
    file << "url = \"https://" << kHost << "/pack\"\nrange = \"" << first << "-" << last << "\"\noutput = \""
         << (out / std::to_string(i++)).string() << "\"\n";
  }
  // --create-dirs is needed because the benchmarks delete the output directory before each pass.
  return "curl -s --no-progress-meter --create-dirs --cacert " + s.ca_file.string() + " --connect-to " + kHost + ":443:127.0.0.1:" +
         std::to_string(s.server->port()) + " -K " + config.string();
}

void BM_LargeEntriesPackReads(benchmark::State& state) {
  Setup& s = setup();
  std::map<std::string, std::string> names;
  auto locator = locator_for(s.large, names);
  for (auto _ : state) {
    // Deleting the last pass's files stays outside the timed part, and each pass writes its
    // targets anew.
    fs::remove_all(s.dir / "ours");
    const double seconds = timed([&] {
      for (const auto& [name, sha1] : names) {
        // Waiting inside the loop makes the reads run one after another. The result has two
        // layers, and a failure in either one marks the benchmark as failed.
        auto read = s.rt->spawn(packs::fetch_pack_entry(*locator, sha1, s.dir / "ours" / name)).wait();
        if (!read || !*read) state.SkipWithError("pack read failed");
      }
    });
    record("ours large", seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_large * (g_large_mb << 20)));
}
BENCHMARK(BM_LargeEntriesPackReads)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeEntriesCurl(benchmark::State& state) {
  Setup& s = setup();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // HTTP ranges include their last byte, hence the minus one: an entry of 8388608 bytes at offset
  // 8388608 is 8388608-16777215.
  for (const auto& [name, entry] : s.large) ranges.emplace_back(entry.data_offset, entry.data_offset + entry.compressed_size - 1);
  const std::string command = curl_ranges(ranges, s.dir / "curl");
  for (auto _ : state) {
    fs::remove_all(s.dir / "curl");
    record("curl large", timed([&] {
             if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
           }));
  }
}
BENCHMARK(BM_LargeEntriesCurl)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SmallEntriesGrouped(benchmark::State& state) {
  Setup& s = setup();
  std::map<std::string, std::string> names;
  auto locator = locator_for(s.small, names);
  std::vector<packs::PackEntryTarget> targets;
  for (const auto& [name, sha1] : names) targets.push_back({sha1, s.dir / "ours-small" / name, 0});
  // A second table under the same SHA-1 keys as the targets, for the planner; the locator has its
  // own copy for the reads.
  Located located;
  for (const auto& [name, entry] : s.small) located.entries[names[name]] = entry;
  // Planned once before the loop, so the times cover the reads and not the planning. The group
  // count is reported as the requests counter.
  auto groups = packs::plan_pack_reads(located, 1, targets).value();
  state.counters["requests"] = static_cast<double>(groups.size());
  for (auto _ : state) {
    fs::remove_all(s.dir / "ours-small");
    record("ours small", timed([&] {
             for (const packs::PackReadGroup& group : groups) {
               auto read = s.rt->spawn(packs::fetch_pack_batch(*locator, group)).wait();
               if (!read || !*read) state.SkipWithError("group read failed");
             }
           }));
  }
}
BENCHMARK(BM_SmallEntriesGrouped)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SmallEntriesCurlSameRanges(benchmark::State& state) {
  Setup& s = setup();
  std::map<std::string, std::string> names;
  std::vector<packs::PackEntryTarget> targets;
  Located located;
  for (const auto& [name, entry] : s.small) {
    located.entries[name] = entry;
    targets.push_back({name, s.dir / name, 0});
  }
  auto groups = packs::plan_pack_reads(located, 1, targets).value();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const packs::PackReadGroup& group : groups) {
    const EntryLocation& first = group.entries.front().location;
    const EntryLocation& last = group.entries.back().location;
    // One range from the start of the group's first entry to the end of its last, which relies on
    // the entries being in offset order. Three adjacent entries from offset 0 give 0-12287.
    ranges.emplace_back(first.data_offset, last.data_offset + last.compressed_size - 1);
  }
  const std::string command = curl_ranges(ranges, s.dir / "curl-small");
  for (auto _ : state) {
    fs::remove_all(s.dir / "curl-small");
    record("curl small", timed([&] {
             if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
           }));
  }
}
BENCHMARK(BM_SmallEntriesCurlSameRanges)->Unit(benchmark::kMillisecond)->Iterations(3);

double mean(const std::string& name) {
  // operator[] adds an empty list for an unknown label, which then yields 0 rather than a division
  // by zero.
  const auto& values = g_seconds[name];
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each substr length is that of its prefix. "--large=" does not match "--large_mb=8", as the
    // characters after "large" differ. A value that is no number makes stoul throw.
    if (arg.rfind("--large_mb=", 0) == 0) g_large_mb = std::stoul(arg.substr(11));
    if (arg.rfind("--large=", 0) == 0) g_large = std::stoul(arg.substr(8));
    if (arg.rfind("--small=", 0) == 0) g_small = std::stoul(arg.substr(8));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Both means must be above 0, so a run filtered to one side prints no ratio and never divides by
  // zero.
  if (mean("ours large") > 0 && mean("curl large") > 0) {
    // Time ratio over equal work, so curl's time goes on top: 2.0 s for curl and 2.5 s for the
    // pack reads print 0.80, and higher is better for the pack reads.
    std::printf("%zu stored entries of %zu MiB: pack reads at %.2f times curl's throughput (goal 0.8)\n", g_large,
                g_large_mb, mean("curl large") / mean("ours large"));
  }
  if (mean("ours small") > 0 && mean("curl small") > 0) {
    std::printf("%zu adjacent 4 KiB entries in the planned requests: pack reads at %.2f times curl's speed\n", g_small,
                mean("curl small") / mean("ours small"));
  }
  std::error_code ignored;
  fs::remove_all(setup().dir, ignored);
  return 0;
}
