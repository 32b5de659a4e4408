// The local authentication server under a load client of 16 keep-alive connections, beside the
// page bridge serving a page of the same size from the same process: both use the same
// connection handling, so the ratio shows what routing, the cross-origin layer and the
// handlers add. Counters: requests per second and the 99th percentile latency (µs).
// Then the signed profile beside OpenSSL's bare SHA1withRSA signature with the same key on the
// same threads (one private-key operation per profile is the floor).
//
//   build/dev/bench/bench_local_auth_server_bench --benchmark_min_time=2s

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/local_auth_routes.hpp"
#include "account/local_auth_server.hpp"
#include "account/local_auth_state.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/bridge_server.hpp"

namespace {

using namespace olvex;

constexpr int kConnections = 16;
constexpr int kRequestsPerConnection = 400;

class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { ::close(fd_); }

  // Sends the request and reads one whole answer; false when the connection failed.
  bool exchange(const std::string& request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      const auto at = buffer_.find(name);
      if (at != std::string::npos && at < head_end) length = std::stoul(buffer_.substr(at + 16));
    }
    while (buffer_.size() < head_end + 4 + length) {
      if (!fill()) return false;
    }
    buffer_.erase(0, head_end + 4 + length);
    return true;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buffer_;
};

// One run of the load client; sets the counters.
void load(benchmark::State& state, std::uint16_t port, const std::string& request) {
  std::vector<double> latencies;
  std::size_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> per(kConnections);
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kConnections; ++c) {
      clients.emplace_back([&, c] {
        Connection connection(port);
        per[c].reserve(kRequestsPerConnection);
        for (int i = 0; i < kRequestsPerConnection; ++i) {
          const auto sent = std::chrono::steady_clock::now();
          if (!connection.exchange(request)) {
            failed = true;
            return;
          }
          per[c].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
        }
      });
    }
    for (auto& t : clients) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
      state.SkipWithError("a connection failed");
      return;
    }
    for (auto& l : per) {
      total += l.size();
      latencies.insert(latencies.end(), l.begin(), l.end());
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["req_per_s"] = static_cast<double>(total) / seconds;
  state.counters["p99_us"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
}

struct Servers {
  std::unique_ptr<runtime::Runtime> runtime;
  account::LocalYggServerState state;
  std::unique_ptr<shell::HttpListener> local;
  std::unique_ptr<shell::bridge::Bridge> bridge;
  std::string texture_hash;
  std::size_t metadata_size = 0, status_size = 0, texture_size = 0;

  static Servers& get() {
    static Servers servers;
    return servers;
  }

  Servers() {
    runtime::Runtime::Options options;
    runtime = runtime::Runtime::create(options).value();
    (void)account::ServerKeyPair::instance().wait();
    state.port = account::find_free_port(18960).value();
    state.base_url = "http://localhost:" + std::to_string(state.port);
    for (int i = 0; i < 200; ++i) {
      account::PlayerInfo player;
      player.name = "Player" + std::to_string(i);
      player.uuid.bytes[0] = static_cast<std::uint8_t>(i);
      player.uuid.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      std::vector<std::uint8_t> rgba(64 * 64 * 4);
      for (std::size_t p = 0; p < rgba.size(); ++p) rgba[p] = static_cast<std::uint8_t>(p * 31 + i);
      account::Texture skin;
      skin.image = utils::image::TextureImage::from_rgba(64, 64, std::move(rgba)).value();
      player.textures = {skin};
      state.profiles->upsert(player);
      if (i == 199) texture_hash = account::texture_hash(skin.image.pixels());
    }
    local = account::serve_local_yggdrasil(*runtime, state).value();

    auto answer_size = [&](const std::string& target) {
      account::LocalAuthRequest request;
      request.method = "GET";
      request.target = target;
      request.host = "127.0.0.1:" + std::to_string(state.port);
      return account::handle_local_auth_request(state, request).body.size();
    };
    metadata_size = answer_size("/");
    status_size = answer_size("/status");
    texture_size = answer_size("/textures/" + texture_hash);

    shell::bridge::BridgeOptions bridge_options;
    bridge_options.pages = shell::bridge::PageTable();
    for (const auto& [path, size] : {std::pair<std::string, std::size_t>{"/metadata.txt", metadata_size},
                                     {"/status.txt", status_size},
                                     {"/texture.txt", texture_size}}) {
      auto bytes = std::make_shared<const std::string>(size, 'x');
      bridge_options.pages.add(shell::bridge::PageAsset{path, "text/plain", shell::bridge::AssetEncoding::Identity,
                                                        *bytes, size, bytes});
    }
    bridge = shell::bridge::Bridge::start(*runtime, shell::bridge::BridgeHost{}, std::move(bridge_options),
                                          shell::bridge::Secret::from_text("bench-secret"))
                 .value();
  }
};

std::string local_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Servers::get().state.port) + "\r\n\r\n";
}
std::string bridge_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Servers::get().bridge->port()) +
         "\r\nAuthorization: Bearer bench-secret\r\n\r\n";
}

void BM_LocalMetadata(benchmark::State& state) { load(state, Servers::get().state.port, local_request("/")); }
void BM_BridgePageOfMetadataSize(benchmark::State& state) {
  load(state, Servers::get().bridge->port(), bridge_request("/metadata.txt"));
}
void BM_LocalStatus(benchmark::State& state) { load(state, Servers::get().state.port, local_request("/status")); }
void BM_BridgePageOfStatusSize(benchmark::State& state) {
  load(state, Servers::get().bridge->port(), bridge_request("/status.txt"));
}
void BM_LocalTexture(benchmark::State& state) {
  load(state, Servers::get().state.port, local_request("/textures/" + Servers::get().texture_hash));
}
void BM_BridgePageOfTextureSize(benchmark::State& state) {
  load(state, Servers::get().bridge->port(), bridge_request("/texture.txt"));
}

void BM_SignedProfile(benchmark::State& state) {
  Servers& servers = Servers::get();
  const auto player = servers.state.profiles->find_by_name("Player199").value();
  for (auto _ : state) benchmark::DoNotOptimize(account::build_signed_profile(player, servers.state.base_url));
  state.SetItemsProcessed(state.iterations());
}

void BM_RawSha1WithRsa(benchmark::State& state) {
  Servers::get();
  const std::string message(440, 'e');  // about the Base64 text of a profile's payload
  for (auto _ : state) benchmark::DoNotOptimize(account::ServerKeyPair::instance().sign_sha1(message));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LocalMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgePageOfMetadataSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgePageOfStatusSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgePageOfTextureSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignedProfile)->Threads(4)->UseRealTime();
BENCHMARK(BM_RawSha1WithRsa)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
