// The browser proxy as a page drives it: `olvex host` in a temporary home starts GitHub
// acceleration (against loopback fakes of the community's status service and relay), then curl
// fetches one file over TLS from a loopback HTTPS server through the proxy's CONNECT tunnel. The
// reference is the same fetch through a plain relay alone (the tests' CONNECT proxy: one thread
// per connection, poll and 64 KiB copies). Each round runs both, which goes first alternating
// from round to round, and prints "round proxy <ours ms> <reference ms>" for bench/compare.sh.
//
//   build/dev/bench/bench_proxy_host_bench [--size_mb=1024] [--rounds=5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accelerator/acceleration_service.hpp"
#include "accelerator/browser_proxy.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_proxy.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = olvex::test::http;
using namespace olvex;

constexpr const char* kCommunityHost = "community.kelm.example";

// A loopback HTTPS server that answers every request with `size` bytes, written in 64 KiB TLS
// records from one buffer: the sender costs little beside the fetch it serves.
class TlsSink {
 public:
  TlsSink(const http::TestCertificateAuthority& ca, std::size_t size) : size_(size), block_(64 * 1024, 'x') {
    const http::LeafCertificate leaf = ca.issue({"127.0.0.1"});
    context_ = SSL_CTX_new(TLS_server_method());
    BIO* cert = BIO_new_mem_buf(leaf.certificate_pem.data(), static_cast<int>(leaf.certificate_pem.size()));
    BIO* key = BIO_new_mem_buf(leaf.private_key_pem.data(), static_cast<int>(leaf.private_key_pem.size()));
    X509* x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context_, x509);
    SSL_CTX_use_PrivateKey(context_, pkey);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    BIO_free(cert);
    BIO_free(key);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~TlsSink() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& worker : workers_) worker.join();
    SSL_CTX_free(context_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
      bool sent = SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) > 0;
      for (std::size_t done = 0; sent && done < size_;) {
        const int n = static_cast<int>(std::min(block_.size(), size_ - done));
        sent = SSL_write(ssl, block_.data(), n) == n;
        done += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  std::size_t size_;
  std::string block_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

std::optional<double> fetch(const std::string& proxy, const fs::path& ca_file, std::uint16_t port) {
  const auto run = bench::run_tool({"curl", "-sS", "--fail", "-o", "/dev/null", "-x", proxy, "--cacert", ca_file.string(),
                                    "https://127.0.0.1:" + std::to_string(port) + "/file"});
  if (!run || run->exit_code != 0) return std::nullopt;
  return run->ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = std::size_t{1024} << 20;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      size = static_cast<std::size_t>(std::strtoull(argv[i] + 10, nullptr, 10)) << 20;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      std::fprintf(stderr, "proxy_host_bench: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  olvex::test::TempDir dir("olvex-proxy-bench");
  fs::create_directories(dir.path());
  http::TestCertificateAuthority ca;
  const fs::path ca_file = ca.write_certificate(dir / "ca.pem");
  // Whatever the desktop's proxy tool is, the benchmark's stands in for it.
  const fs::path tool = dir / "gsettings";
  std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
  fs::permissions(tool, fs::perms::owner_all);

  TlsSink sink(ca, size);
  http::TestProxy plain(http::TestProxy::Kind::Http);
  // The start's check of the relay needs only a target that takes the connection.
  http::TestProxy relay(http::TestProxy::Kind::Http, {{"api.github.com", "127.0.0.1:" + std::to_string(sink.port())}});
  relay.require_authorization(accelerator::proxy_authorization(accelerator::built_github_proxy_key()));
  http::TestServer community({"127.0.0.1", 0, &ca, {kCommunityHost}});
  community.route(std::string(accelerator::kGithubStatusPath),
                  http::json_reply(R"({"proxy_enabled":true,"browser_proxy":{"host":"127.0.0.1","port":)" +
                                   std::to_string(relay.port()) + R"(,"configured":true}})"));

  olvex::test::HostDriver::Options options;
  options.env = {{"OLVEX_CONNECT_TO", std::string(kCommunityHost) + ":443:127.0.0.1:" + std::to_string(community.port())},
                 {"OLVEX_CA_FILE", ca_file.string()},
                 {"PATH", dir.path().string() + ":" + std::getenv("PATH")}};
  olvex::test::HostDriver host(options);
  const auto started = host.call("start_resource_acceleration", json::Value::object({{"githubEnabled", true}}));
  if (!started.ok) {
    std::fprintf(stderr, "acceleration did not start: %s\n", json::to_compact_string(started.value).c_str());
    return 1;
  }
  const std::string ours_proxy = "http://127.0.0.1:" + std::to_string(accelerator::kBrowserProxyPort);
  bool ours_first = true;
  for (int round = 0; round < rounds; ++round) {
    std::optional<double> ours;
    std::optional<double> reference;
    bench::run_in_turn(
        ours_first, [&] { ours = fetch(ours_proxy, ca_file, sink.port()); },
        [&] { reference = fetch(plain.url(), ca_file, sink.port()); });
    if (!ours || !reference) {
      std::fprintf(stderr, "a fetch failed (%s)\n", !ours ? "through the proxy" : "through the relay");
      return 1;
    }
    bench::print_round("proxy", *ours, *reference);
    std::fflush(stdout);
  }
  (void)host.call("stop_resource_acceleration");
  host.close_input();
  (void)host.wait_exit();
  return 0;
}
