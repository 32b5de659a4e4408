// The local browser proxy beside the same work done without it, in one run:
// - Tunnel: one CONNECT tunnel carrying OLVEX_BENCH_TUNNEL_MIB (default 1024) MiB each way
//   between a client and a loopback sink, beside the client copying with the sink directly, both
//   with 8 KiB buffers. Counter "ratio": the tunnel's rate over the direct one (goal >= 0.7).
// - Setup: 1,000 tunnels opened and closed one after another (CONNECT until the 59-byte answer),
//   beside 1,000 direct connects; counters p50/p99 in microseconds.
// - Idle: 500 open idle tunnels; counters "heap_kib_per_tunnel" (the heap in use, which holds
//   the proxy's buffers and coroutine frames) and "rss_kib_per_tunnel" (the resident set, which
//   also holds the sink's threads, one per tunnel).
//
//   build/dev/bench/bench_browser_proxy_bench

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accelerator/browser_proxy.hpp"
#include "accelerator/proxy_request.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace olvex;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBuffer = 8 * 1024;

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const long n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sends `bytes` while it reads until the peer ends; answers the count read.
std::size_t exchange(int fd, std::size_t bytes) {
  std::thread writer([fd, bytes] {
    char block[kBuffer];
    std::fill(std::begin(block), std::end(block), 'x');
    for (std::size_t sent = 0; sent < bytes; sent += kBuffer) {
      if (!write_all(fd, block, std::min(kBuffer, bytes - sent))) break;
    }
    ::shutdown(fd, SHUT_WR);
  });
  char buffer[kBuffer];
  std::size_t received = 0;
  for (;;) {
    const long n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  writer.join();
  return received;
}

// A loopback peer that, on each connection, sends `send_bytes` and reads until the client ends.
class Sink {
 public:
  explicit Sink(std::size_t send_bytes) : send_bytes_(send_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1024);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] {
          exchange(fd, send_bytes_);
          ::close(fd);
        });
      }
    });
  }
  ~Sink() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& worker : workers_) worker.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  std::size_t send_bytes_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

struct Proxy {
  Proxy() : runtime(runtime::Runtime::create().value()) {
    auto bound = accelerator::bind_browser_proxy(*runtime, "127.0.0.1:9", "Basic eA==", runtime::real_sleeper());
    if (!bound) std::abort();
    proxy = std::make_unique<accelerator::BrowserProxy>(std::move(*bound));
  }
  ~Proxy() { (void)runtime->block_on(accelerator::stop_browser_proxy(std::move(*proxy))); }
  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<accelerator::BrowserProxy> proxy;
};

// A tunnel to the sink through the proxy: the descriptor once the 59-byte answer is in.
int open_tunnel(std::uint16_t sink_port) {
  const int fd = connect_loopback(accelerator::kBrowserProxyPort);
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(sink_port) + " HTTP/1.1\r\n\r\n";
  write_all(fd, head.data(), head.size());
  std::string answer(accelerator::kTunnelReadyAnswer.size(), '\0');
  std::size_t got = 0;
  while (got < answer.size()) {
    const long n = ::recv(fd, answer.data() + got, answer.size() - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return fd;
}

double rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double value = 0;
      status >> value;
      return value;
    }
  }
  return 0;
}

// Heap in use: the proxy's buffers and frames, not the sink threads' stacks.
double heap_kib() { return static_cast<double>(mallinfo2().uordblks) / 1024.0; }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_Tunnel(benchmark::State& state) {
  const char* mib = std::getenv("OLVEX_BENCH_TUNNEL_MIB");
  const std::size_t bytes = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
  Sink sink(bytes);
  Proxy proxy;
  double tunnel_seconds = 0;
  double direct_seconds = 0;
  for (auto _ : state) {
    // Alternated, so both see the same machine.
    auto start = Clock::now();
    const int direct = connect_loopback(sink.port());
    if (exchange(direct, bytes) != bytes) state.SkipWithError("direct copy short");
    ::close(direct);
    direct_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    const int tunnel = open_tunnel(sink.port());
    if (exchange(tunnel, bytes) != bytes) state.SkipWithError("tunnel copy short");
    ::close(tunnel);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tunnel_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double mib_each_way = static_cast<double>(bytes >> 20) * static_cast<double>(state.iterations());
  state.counters["tunnel_mib_s"] = mib_each_way / tunnel_seconds;
  state.counters["direct_mib_s"] = mib_each_way / direct_seconds;
  state.counters["ratio"] = direct_seconds / tunnel_seconds;
}
BENCHMARK(BM_Tunnel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Setup(benchmark::State& state) {
  Sink sink(0);
  Proxy proxy;
  for (auto _ : state) {
    std::vector<double> tunnel_us;
    std::vector<double> direct_us;
    for (int i = 0; i < 1000; ++i) {
      auto start = Clock::now();
      const int direct = connect_loopback(sink.port());
      direct_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      ::close(direct);
      start = Clock::now();
      const int tunnel = open_tunnel(sink.port());
      tunnel_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      ::close(tunnel);
    }
    state.counters["tunnel_p50_us"] = percentile(tunnel_us, 0.50);
    state.counters["tunnel_p99_us"] = percentile(tunnel_us, 0.99);
    state.counters["direct_p50_us"] = percentile(direct_us, 0.50);
    state.counters["direct_p99_us"] = percentile(direct_us, 0.99);
  }
}
BENCHMARK(BM_Setup)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Idle(benchmark::State& state) {
  Sink sink(0);
  Proxy proxy;
  for (auto _ : state) {
    const double rss_before = rss_kib();
    const double heap_before = heap_kib();
    std::vector<int> tunnels;
    for (int i = 0; i < 500; ++i) tunnels.push_back(open_tunnel(sink.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["heap_kib_per_tunnel"] = (heap_kib() - heap_before) / 500.0;
    state.counters["rss_kib_per_tunnel"] = (rss_kib() - rss_before) / 500.0;
    state.counters["open"] = static_cast<double>(proxy.proxy->open_connections());
    for (int fd : tunnels) ::close(fd);
  }
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
