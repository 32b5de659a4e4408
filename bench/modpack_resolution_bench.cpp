// Resolving the 1,200 files of a CurseForge pack against a loopback fake of the CurseForge API:
// cold (no cache: every file and project asked for in batches of 50, so exactly 24 file
// batches and 24 project batches) and warm (every file in the metadata cache: no request at
// all). The request counts are counters beside the times; a count other than expected stops the
// benchmark with an error.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "resource/helpers/curseforge/api_key.hpp"
#include "resource/helpers/modpack/curseforge_cache.hpp"
#include "resource/helpers/modpack/curseforge_files.hpp"
#include "support/bench_app.hpp"
#include "support/loopback_listener.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"

namespace {

namespace fs = std::filesystem;
namespace modpack = olvex::resource::helpers::modpack;
using Clock = std::chrono::steady_clock;

// A multiple of 50, so the division leaves no partial batch: 1200 / 50 = 24. The benchmark names
// and the text of the cold error carry the resulting numbers as plain text and have to be changed
// along with this value.
constexpr std::uint64_t kFiles = 1200;
constexpr std::uint64_t kBatches = kFiles / 50;

// Gives each file a project of its own, file 4000007 belonging to project 300007, so 1,200 files
// also mean 1,200 distinct projects. Setup and the fake server both use it, which keeps the
// answered modId equal to the project asked for.
std::uint64_t project_of(std::uint64_t file_id) { return file_id - 4000000 + 300000; }

// The two batch endpoints of the CurseForge API over plain HTTP/1.1 with keep-alive, one thread
// per connection: every id asked for is answered.
class FakeCurseForge {
 public:
  FakeCurseForge() {
    listener_ = olvex::bench::listen_on_loopback(port_);
    // Started last, because accept_loop reads listener_ as soon as it runs.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. Shutting the listener down wakes the blocked accept4, and joining the
  // acceptor first means no connection can be added afterwards. Shutting the connections down then
  // ends each blocked recv, so the serving threads can be joined. Holding the mutex during those
  // joins cannot deadlock, since serve never takes it.
  ~FakeCurseForge() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& thread : threads_) thread.join();
    // Descriptors are closed only after every thread has ended, so a number cannot be reused while
    // serve still reads from it.
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint64_t requests() const { return requests_.load(); }
  void reset() { requests_ = 0; }

 private:
  void accept_loop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      // From here the descriptor belongs to connections_. serve returns without closing it, and
      // the destructor does that.
      connections_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Answers requests one after another until the peer closes or an error occurs. The buffer
  // outlives a single request because one recv may bring the end of one request together with the
  // start of the next.
  void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      const std::string head = buffer.substr(0, head_end);
      // Stays zero when the head has no Content-Length, so a request without a body is complete at
      // its blank line.
      std::size_t body_length = 0;
      std::smatch match;
      static const std::regex kLength("[Cc]ontent-[Ll]ength: *([0-9]+)");
      if (std::regex_search(head, match, kLength)) body_length = std::stoul(match[1]);
      // The 4 is the blank line's "\r\n\r\n": with the head ending at 180 and a body of 40 bytes,
      // it reads on until 224 bytes are there.
      while (buffer.size() < head_end + 4 + body_length) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      const std::string body = buffer.substr(head_end + 4, body_length);
      buffer.erase(0, head_end + 4 + body_length);
      // Counted before the reply is sent, so a client holding its answer is already included when
      // the benchmark compares the counts.
      ++requests_;
      const std::string answer = answer_for(head.substr(0, head.find("\r\n")), body);
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(answer.size()) + "\r\n\r\n" + answer;
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
  }

  // Reads the ids as the runs of digits after the first '[', and answers each in the order given.
  // For [4000000,4000001] on the files path it returns two entries with modId 300000 and 300001. A
  // body without '[' gives an empty data array.
  static std::string answer_for(const std::string& request_line, const std::string& body) {
    static const std::regex kNumber("[0-9]+");
    const bool files = request_line.find("/mods/files") != std::string::npos;
    std::string data;
    const std::size_t open = body.find('[');
    const std::string list = open == std::string::npos ? "" : body.substr(open);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), kNumber); it != std::sregex_iterator(); ++it) {
      const std::string id = it->str();
      if (!data.empty()) data += ',';
      if (files) {
        const std::uint64_t file_id = std::stoull(id);
        data += R"({"id":)" + id + R"(,"modId":)" + std::to_string(project_of(file_id)) + R"(,"fileName":"mod-)" + id +
                R"(.jar","fileLength":123456,"downloadUrl":"https://edge.forgecdn.net/files/4/)" + id +
                R"(/mod.jar","hashes":[{"value":"0123456789abcdef0123456789abcdef01234567","algo":1}]})";
      } else {
        data += R"({"id":)" + id + R"(,"classId":6})";
      }
    }
    return R"({"data":[)" + data + "]}";
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> requests_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

olvex::tasks::net::HttpClient plain_client(olvex::runtime::Runtime& runtime) {
  olvex::tasks::net::ClientOptions options;
  options.routing = olvex::tasks::net::Routing{};
  return olvex::tasks::net::HttpClient::build(runtime.executor(), options).value();
}

// Members are built in the order they are declared: the server is listening before the constructor
// body asks for its origin, and the runtime exists before the client that uses its executor.
// Destruction runs the other way, so the client goes before the runtime and the server last.
struct Setup {
  Setup() : runtime(olvex::bench::bench_runtime()), client(plain_client(*runtime)) {
    olvex::utils::addresses::Endpoints table = olvex::utils::addresses::endpoints();
    table.curseforge_api = server.origin();
    olvex::utils::addresses::override_endpoints(table);
    olvex::resource::helpers::curseforge::replace_curseforge_api_key_for_tests("bench-key");
    for (std::uint64_t i = 0; i < kFiles; ++i) {
      const std::uint64_t file_id = 4000000 + i;
      // The last value is false for every twentieth file, 60 of the 1,200, and true for the rest.
      files.push_back({project_of(file_id), file_id, i % 20 != 0});
    }
    fs::create_directories(root);
  }
  ~Setup() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // The request count of one resolution, or -1 when it failed.
  double resolve(bool with_cache) {
    // Created anew for each call, so its request count covers this resolution alone.
    const modpack::HttpCurseForgeModpackApi api({olvex::resource::helpers::ResourceApiSource::Official}, client);
    modpack::CurseForgeResolution how;
    how.target = root / "game";
    if (with_cache) how.cache_path = root / "data" / "curseforge_file_meta.json";
    auto items = runtime->block_on(modpack::resolve_curseforge_items(api, files, how));
    if (!items || !*items || (*items)->size() != kFiles) return -1;
    return static_cast<double>(api.request_count());
  }

  FakeCurseForge server;
  std::unique_ptr<olvex::runtime::Runtime> runtime;
  olvex::tasks::net::HttpClient client;
  std::vector<modpack::CurseForgeFiles> files;
  fs::path root = fs::temp_directory_path() / ("olvex-resolution-bench-" + std::to_string(::getpid()));
};

Setup& setup() {
  static Setup one;
  return one;
}

void BM_ColdResolution1200Files(benchmark::State& state) {
  Setup& s = setup();
  double requests = 0;
  for (auto _ : state) {
    // The cold run is still given a cache path. Deleting the folder before the clock starts is
    // what makes it cold, and that leaves the deletion out of the measured time.
    fs::remove_all(s.root / "data");
    s.server.reset();
    const auto start = Clock::now();
    requests = s.resolve(true);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The client's own count and the server's must both be 2 * 24 = 48. A failed resolution
    // returns -1 and ends here too.
    if (requests != 2 * kBatches || s.server.requests() != 2 * kBatches) {
      state.SkipWithError("the cold resolution did not ask exactly the 48 batches");
      return;
    }
  }
  state.counters["files"] = static_cast<double>(kFiles);
  state.counters["requests"] = requests;
  state.counters["file_batches_expected"] = static_cast<double>(kBatches);
  state.counters["project_batches_expected"] = static_cast<double>(kBatches);
}
BENCHMARK(BM_ColdResolution1200Files)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_WarmResolution1200Files(benchmark::State& state) {
  Setup& s = setup();
  // Starts from an empty folder and fills the cache in one untimed pass, so the result does not
  // depend on whether the cold benchmark ran before.
  fs::remove_all(s.root / "data");
  if (s.resolve(true) < 0) {
    state.SkipWithError("the cache could not be filled");
    return;
  }
  double requests = 0;
  for (auto _ : state) {
    s.server.reset();
    const auto start = Clock::now();
    requests = s.resolve(true);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // A failure, reported as -1, is also different from zero and stops the run.
    if (requests != 0 || s.server.requests() != 0) {
      state.SkipWithError("a resolution from a full cache made a request");
      return;
    }
  }
  state.counters["files"] = static_cast<double>(kFiles);
  state.counters["requests"] = requests;
}
BENCHMARK(BM_WarmResolution1200Files)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
