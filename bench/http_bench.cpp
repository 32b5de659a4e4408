// SHA-1 validation of a large file against OpenSSL's raw single-core SHA-1 speed, and one large
// loopback transfer to /dev/shm through the HTTP client against the curl command line, both
// measured in the same run. The size is a flag: --size_mb=N (default 1024).
//
//   build/dev/bench/bench_http_bench --size_mb=64

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_file_server.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/sha1_validation.hpp"

namespace {

// Times SHA-1 validation against raw OpenSSL hashing, and the HTTP client against curl, over a
// single source file in shared memory. main sets g_size first, then writes the source, runs the
// benchmarks and removes it. The benchmarks read g_size, and record() adds their times to
// g_seconds under a short name. The ratios printed at the end look up those same names, so a
// renamed key must change in both places. The two transfer benchmarks start their own file server
// over the source folder.
std::size_t g_size = std::size_t{1024} << 20;
const std::string kSource = "/dev/shm/olvex-bench-source.bin";
const std::string kClientOut = "/dev/shm/olvex-bench-client.bin";
const std::string kCurlOut = "/dev/shm/olvex-bench-curl.bin";
// Total seconds and iterations per measurement, for the ratios printed at the end.
std::map<std::string, std::pair<double, int>> g_seconds;

// The bytes repeat every 256 positions (3, 10, 17 and so on). A short or failed write aborts, and
// this also catches a failed open, because write on descriptor -1 returns -1.
void make_source() {
  int fd = ::open(kSource.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
  for (std::size_t written = 0; written < g_size; written += block.size()) {
    std::size_t n = std::min(block.size(), g_size - written);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
  }
  ::close(fd);
}

// The source file, served by the loopback file server over its folder.
struct FileServer {
  // The server is given the parent folder as its root, so the URL needs just the bare file name.
  olvex::bench::LoopbackFileServer server{std::filesystem::path(kSource).parent_path()};
  std::string url() const { return server.url(std::filesystem::path(kSource).filename().string()); }
};

// SetIterationTime is what UseManualTime reports, so each timed iteration must call this once. The
// map entry starts at zero seconds and zero runs on first use.
void record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  g_seconds[name].first += seconds;
  g_seconds[name].second += 1;
}

// Hashes a 64 MiB buffer over and over until g_size bytes are done, so no file reading is in the
// reference time.
void BM_OpensslSha1Raw(benchmark::State& state) {
  std::vector<unsigned char> data(std::size_t{64} << 20, 0x5A);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    // With the default 1024 MiB this makes 16 updates; with 100 MiB it makes one of 64 MiB and one
    // of 36 MiB.
    for (std::size_t done = 0; done < g_size; done += data.size()) {
      EVP_DigestUpdate(ctx, data.data(), std::min(data.size(), g_size - done));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(md);
    record(state, "openssl", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
}

void BM_ValidateFileSha1(benchmark::State& state) {
  // The expected digest comes from the same file before the loop, so this first hash is not timed.
  auto digest = olvex::tasks::net::file_sha1_hex(kSource).value();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = olvex::tasks::net::validate_file_sha1(kSource, digest);
    // SkipWithError marks the run as failed but does not leave the function, so the time is still
    // recorded below.
    if (!result) state.SkipWithError(result.error().c_str());
    record(state, "validate", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
}

void BM_CurlCommandLine(benchmark::State& state) {
  FileServer server;
  // The measured time includes starting the shell and a new curl process in every iteration.
  std::string command = "curl -s -o " + kCurlOut + " " + server.url();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    record(state, "curl", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
  std::remove(kCurlOut.c_str());
}

void BM_ClientTransfer(benchmark::State& state) {
  namespace asio = boost::asio;
  using namespace olvex::tasks::net;
  FileServer server;
  asio::io_context io;
  ClientOptions options;
  options.routing = Routing{};
  // Client and URL are built once, outside the timed part, and the client is used again by later
  // iterations.
  auto client = HttpClient::build(io.get_executor(), options).value();
  auto url = olvex::utils::url::Url::parse(server.url()).value();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Nothing is awaited here: the coroutine makes progress inside io.run() on this thread. Its
    // reference captures stay valid because run() returns before the locals go away.
    auto done = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::size_t> {
          int out = ::open(kClientOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          std::size_t total = 0;
          auto response = co_await client.send(Request::get(url));
          if (response) {
            for (;;) {
              auto chunk = co_await response->next_chunk();
              // A read error and the end of the body both end the loop. A transfer cut off early
              // then shows up as a total below g_size.
              if (!chunk || !*chunk) break;
              if (::write(out, (*chunk)->data(), (*chunk)->size()) < 0) break;
              total += (*chunk)->size();
            }
          }
          ::close(out);
          co_return total;
        },
        asio::use_future);
    // run() leaves the context stopped once its work is done. Without restart() the next
    // iteration's run() would return at once and done.get() would wait forever.
    io.restart();
    io.run();
    if (done.get() != g_size) state.SkipWithError("short transfer");
    record(state, "client", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
  std::remove(kClientOut.c_str());
}

BENCHMARK(BM_OpensslSha1Raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ValidateFileSha1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClientTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The size flag is taken out here and the other arguments, program name included, go on to the
// benchmark library.
int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      // The prefix is 10 characters long, so "--size_mb=64" parses "64" and gives 64 << 20 =
      // 67,108,864 bytes.
      g_size = static_cast<std::size_t>(std::strtoull(argv[i] + 10, nullptr, 10)) << 20;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  // Must come after the flag is parsed and before any benchmark runs, since both the file length
  // and the loops use g_size.
  make_source();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(kSource.c_str());
  auto ratio = [](const char* ours, const char* reference) {
    // A benchmark left out by a filter has no entry, so its ratio is not printed. Testing with
    // count() also keeps operator[] from adding an entry with zero runs to divide by.
    if (!g_seconds.count(ours) || !g_seconds.count(reference)) return;
    double ours_mean = g_seconds[ours].first / g_seconds[ours].second;
    double reference_mean = g_seconds[reference].first / g_seconds[reference].second;
    // Speed is the inverse of time, so the reference mean is on top: 2.0 s against a reference of
    // 1.5 s prints 75 %.
    std::printf("%s vs %s: %.0f %% of the reference speed\n", ours, reference, 100.0 * reference_mean / ours_mean);
  };
  ratio("validate", "openssl");
  ratio("client", "curl");
  return 0;
}
