// The multipart upload of a publish pack beside `curl --parallel` putting the same parts to the
// same loopback object store over TLS in the same run: a 1 GiB pack in 8 MiB parts, 3 and 8 parts
// at once. The store (which answers each part's MD5 as its ETag) and the channel service that
// signs the parts run in a process of their own, so that the resident size read here is the
// upload's alone. Goals: at least 0.8 of curl's rate; a peak resident size of at most
// (concurrency + 1) × part size + 32 MiB (the next part is read while the others are sent).
//
//   build/dev/bench/bench_modpack_publish_upload_bench [--pack_mib=1024] [--part_mib=8]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_publish/job/upload_pass.hpp"
#include "runtime/runtime.hpp"
#include "support/bench_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/side_times.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "tasks/net/client.hpp"
#include "utils/md5.hpp"

namespace fs = std::filesystem;
using namespace olvex;
namespace job = instance::modpack_publish::job;
namespace net = tasks::net;

namespace {

// main() may overwrite both sizes, and has to do so before prepare(), which lays out the pack and
// the parts from them.
std::uint64_t g_pack_mib = 1024;
std::uint64_t g_part_mib = 8;
// Keyed by side and concurrency, such as "ours 3" or "curl 8". The benchmarks write these keys and
// main() builds them again to look the results up, so the spelling must match in all places.
bench::SideTimes g_times;
std::map<std::string, double> g_peak_mib;
double g_resident_before_mib = 0;

// The store and the channel service, in a child forked before this process has other threads;
// it ends when the parent closes its control pipe or dies.
struct Services {
  // The defaults stand for "not started": a store_port of 0 is what main() tests.
  pid_t pid = -1;
  int control = -1;
  std::uint16_t store_port = 0;
  std::uint16_t channel_port = 0;
};

// Runs in the child and never returns. The CA is the parent's object, reached through the memory
// the fork copied, so it must exist before the fork.
[[noreturn]] void serve(const test::http::TestCertificateAuthority& ca, int control, int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  test::http::TestServer::Options tls;
  tls.ca = &ca;
  // Neither server is deleted, since the child leaves through _exit; the route handlers can
  // therefore keep plain pointers to them.
  auto* store = new test::http::TestServer(tls);
  store->route("*", [store](const test::http::RecordedRequest& request) {
    test::http::Reply reply;
    reply.header("ETag", "\"" + utils::md5_hex(request.body) + "\"");
    // The server keeps what it was sent; a pack's worth per run would pile up.
    store->clear_requests();
    return reply;
  });
  auto* channel = new test::http::TestServer();
  const std::string origin = store->origin();
  channel->route("*", [channel, origin](const test::http::RecordedRequest& request) {
    channel->clear_requests();
    // Only the signing call needs a real answer; the other calls to the channel get an empty
    // object.
    if (!request.path.ends_with("/parts/sign")) return test::http::json_reply("{}");
    // Expects a body such as {"parts":[1,2]} and answers
    // {"requests":{"1":{"url":…},"2":{"url":…}}}, each address pointing at the store with its part
    // number in the query.
    auto asked = json::parse(request.body);
    json::Value::Object requests;
    for (const auto& part : asked->find("parts")->as_array()) {
      const std::string n = std::to_string(part.as_u64());
      requests.insert_or_assign(n, json::Value::object({{"url", origin + "/packs/pack.zip?partNumber=" + n + "&Signature=s"}}));
    }
    return test::http::json_reply(json::to_compact_string(json::Value::object({{"requests", json::Value(std::move(requests))}})));
  });
  // Sent only after both servers have their routes, so once the parent knows the ports, requests
  // to them will be answered. Raw bytes are enough because both ends are the same program.
  const std::uint16_t ports[2] = {store->port(), channel->port()};
  if (::write(report, ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) ::_exit(1);
  ::close(report);
  char byte;
  // The parent never writes here. The read blocks until the last write end of the pipe is closed,
  // then returns 0 and lets the child exit.
  while (::read(control, &byte, 1) > 0) {
  }
  ::_exit(0);
}

// Forks the child and waits for its ports. Failures are not reported separately: a failed pipe, a
// failed fork or a child that dies early all leave the ports at 0.
Services start_services(const test::http::TestCertificateAuthority& ca) {
  Services out;
  int control[2];
  int report[2];
  // O_CLOEXEC keeps the pipe ends out of the tools started later; a curl that inherited the
  // control pipe's write end would hold the child's read open.
  if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return out;
  out.pid = ::fork();
  // The child drops its own copy of the control pipe's write end; with it open, its read would
  // never see the end of the pipe, even after the parent had closed its side.
  if (out.pid == 0) {
    ::close(control[1]);
    ::close(report[0]);
    serve(ca, control[0], report[1]);
  }
  ::close(control[0]);
  ::close(report[1]);
  // The parent has closed its write end of the report pipe by now, so if the child is gone the
  // read returns 0 at once and does not hang.
  std::uint16_t ports[2] = {0, 0};
  if (::read(report[0], ports, sizeof ports) == static_cast<ssize_t>(sizeof ports)) {
    out.store_port = ports[0];
    out.channel_port = ports[1];
  }
  ::close(report[0]);
  // Kept open for the whole run: closing it is the signal for the child to stop, so main() must
  // close it before it waits for the child.
  out.control = control[1];
  return out;
}

struct Setup {
  fs::path dir;
  std::unique_ptr<test::http::TestCertificateAuthority> ca;
  fs::path ca_file;
  Services services;
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<shell::App> app;
  std::optional<net::HttpClient> channel_client;
  std::optional<net::HttpClient> transfer_client;
  std::uint32_t parts = 0;
};

// Set as the last step of prepare(), so the benchmarks and upload_job() can use it without a
// check.
Setup* g_setup = nullptr;

// Called from main while the process has one thread.
void prepare() {
  auto* s = new Setup;
  // The process id in the name keeps two runs at the same time out of each other's files.
  s->dir = fs::temp_directory_path() / ("olvex-publish-upload-bench-" + std::to_string(::getpid()));
  fs::create_directories(s->dir / "parts");
  const std::uint64_t part_size = g_part_mib << 20;
  // Rounds up so that a remainder gets a part of its own: 1,024 MiB in 8 MiB parts gives 128,
  // while 100 MiB gives 13, the last one of 4 MiB.
  s->parts = static_cast<std::uint32_t>((g_pack_mib + g_part_mib - 1) / g_part_mib);
  // The pack, and the same bytes cut into the part files curl puts.
  std::ofstream pack(s->dir / "pack.zip", std::ios::binary);
  // One buffer serves all parts; a shorter last part fills and writes only its first size bytes.
  std::string block(part_size, '\0');
  std::uint64_t left = g_pack_mib << 20;
  for (std::uint32_t n = 1; n <= s->parts; ++n) {
    const std::size_t size = static_cast<std::size_t>(std::min(left, part_size));
    for (std::size_t i = 0; i < size; i += 8) {
      // The part number and the offset both go into each word, so the parts differ from one
      // another. The multiplication may wrap, which is well defined for unsigned values.
      const std::uint64_t word = (static_cast<std::uint64_t>(n) << 40) ^ (i * 0x9E3779B97F4A7C15ull);
      std::memcpy(block.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    pack.write(block.data(), static_cast<std::streamsize>(size));
    std::ofstream(s->dir / "parts" / std::to_string(n), std::ios::binary).write(block.data(), static_cast<std::streamsize>(size));
    left -= size;
  }
  // The stream would otherwise stay open until prepare() returns; closing it now puts the whole
  // pack on disk before anything else is set up.
  pack.close();
  s->ca = std::make_unique<test::http::TestCertificateAuthority>();
  s->ca_file = s->ca->write_certificate(s->dir / "ca.pem");
  // Has to stay ahead of the runtime below: a fork copies only the calling thread, so a lock held
  // by some other thread would stay locked in the child for good.
  s->services = start_services(*s->ca);
  s->rt = bench::bench_runtime();
  s->app = std::make_unique<shell::App>(bench::bench_app(s->dir / "home", *s->rt));
  // Two clients, because the channel service speaks plain HTTP while the store is reached over
  // TLS; the second one refuses plain addresses and is given the file of the CA behind the store's
  // certificate.
  net::ClientOptions plain;
  plain.routing = net::Routing{};
  s->channel_client = net::HttpClient::build(s->rt->executor(), plain).value();
  net::ClientOptions transfer;
  transfer.connect_timeout = std::chrono::seconds(10);
  transfer.read_timeout = std::chrono::seconds(600);
  transfer.follow_redirects = false;
  transfer.https_only = true;
  transfer.routing = net::Routing{{}, s->ca_file};
  s->transfer_client = net::HttpClient::build(s->rt->executor(), transfer).value();
  g_setup = s;
}

// Builds a new job on every call, as the access object is moved into it; the clients and the app
// are shared through g_setup.
job::UploadJob upload_job() {
  Setup& s = *g_setup;
  instance::modpack_publish::PublisherAccess access;
  // The lambda captures nothing and goes through g_setup instead. A coroutine's frame does not
  // hold its lambda's captures, so captured values could be gone when it resumes after the send.
  access.send = [](shell::AppHandle, net::HttpClient, instance::modpack_publish::ServiceRequest call)
      -> boost::asio::awaitable<instance::modpack_publish::ServiceAnswer> {
    net::Request request(call.method, utils::url::Url::parse("http://127.0.0.1:" + std::to_string(g_setup->services.channel_port) +
                                                             call.path)
                                          .value());
    request.header("Authorization", "Bearer bench");
    if (call.body) request.header("Content-Type", "application/json").body(json::to_compact_string(*call.body));
    auto answer = co_await g_setup->channel_client->send(std::move(request));
    // Whatever went wrong in the transport, the upload sees the one code NETWORK_ERROR.
    if (!answer) co_return utils::fail(utils::OlvexError("NETWORK_ERROR"));
    co_return std::move(answer).value();
  };
  return job::UploadJob{
      .road = job::ChannelRoad{s.app->handle(), std::move(access), *s.transfer_client},
      .pack_path = s.dir / "pack.zip",
      .starting_concurrency = std::nullopt,
      // No task card: the pass only reports to one when it has one.
      .upload_task = nullptr,
      .group_stopped = nullptr,
  };
}

// The peak resident size since the last reset, in MiB; the reset makes the next peak count from
// the size the process has now.
double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The lines read like "VmRSS:   51200 kB": atof skips the blanks and stops at the unit, and
    // the division turns 51,200 KiB into 50 MiB. A key that is not found gives 0.
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  }
  return 0;
}
double peak_rss_mib() { return status_mib("VmHWM:"); }
// Writing 5 to clear_refs makes Linux reset the peak to the current size. The temporary stream
// closes within the statement, so the reset has happened before the caller goes on.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_PublishUpload(benchmark::State& state) {
  Setup& s = *g_setup;
  const auto concurrency = static_cast<std::uint64_t>(state.range(0));
  const std::string side = "ours " + std::to_string(concurrency);
  const instance::modpack_publish::record::RecordedUpload upload{"bench", g_part_mib << 20, s.parts, 1};
  const std::uint64_t pack_size = g_pack_mib << 20;
  for (auto _ : state) {
    // Job, queue and progress are new in each iteration, since a pass uses them up; the same parts
    // are then uploaded again from the start.
    job::UploadJob upload_job_now = upload_job();
    std::deque<std::uint32_t> queue;
    // Part numbers start at 1, like the files prepare() cut for curl.
    for (std::uint32_t n = 1; n <= s.parts; ++n) queue.push_back(n);
    auto progress = std::make_shared<job::UploadProgress>(pack_size, 0);
    // The reset has to come right before the pass and the peak has to be read after it; otherwise
    // the peak of an earlier pass would count again.
    reset_peak_rss();
    // The highest value over all passes is kept, so the figure printed at the end can include
    // memory that earlier passes left behind.
    g_resident_before_mib = std::max(g_resident_before_mib, status_mib("VmRSS:"));
    job::PartOutcome outcome;
    const double ms = bench::timed_ms([&] {
      auto joined = s.rt->spawn(job::run_upload_pass(upload_job_now, upload, pack_size, std::move(queue), concurrency, progress)).wait();
      if (joined) outcome = std::move(joined).value();
    });
    // An upload that did not finish must not count as a fast one, so the benchmark is marked as
    // failed with the outcome's own message.
    if (outcome.kind != job::PartOutcome::Kind::Done) state.SkipWithError(("upload failed: " + outcome.error).c_str());
    g_peak_mib[side] = std::max(g_peak_mib[side], peak_rss_mib());
    g_times.record(state, side, ms / 1000.0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (g_pack_mib << 20)));
}

void BM_CurlParallel(benchmark::State& state) {
  Setup& s = *g_setup;
  const auto concurrency = state.range(0);
  const fs::path config = s.dir / "curl.conf";
  {
    // The inner block closes the file, so the list is complete on disk before curl reads it.
    std::ofstream file(config);
    for (std::uint32_t n = 1; n <= s.parts; ++n) {
      // Each part is a pair of url and upload-file lines, with the same path and query that the
      // channel service signs for our side, so both sides send the store the same requests for a
      // part.
      file << "url = \"https://127.0.0.1:" << s.services.store_port << "/packs/pack.zip?partNumber=" << n
           << "&Signature=s\"\nupload-file = \"" << (s.dir / "parts" / std::to_string(n)).string() << "\"\n";
    }
  }
  const std::string side = "curl " + std::to_string(concurrency);
  for (auto _ : state) {
    // No "100 Continue" wait before each part, as the launcher's client sends none.
    auto run = bench::run_tool({"curl", "-s", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", std::to_string(concurrency),
                                "--cacert", s.ca_file.string(), "-H", "Expect:", "-K", config.string()});
    // Because of --fail, an HTTP error from the store also gives a non-zero exit and cannot pass
    // as a finished upload.
    if (!run || run->exit_code != 0) state.SkipWithError("curl failed");
    g_times.record(state, side, run ? run->ms / 1000.0 : 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (g_pack_mib << 20)));
}

// Each upload is registered right before the curl run with the same concurrency, so the two sides
// of a ratio run close together under similar load.
BENCHMARK(BM_PublishUpload)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlParallel)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PublishUpload)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlParallel)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Reads the two sizes before the library sees the arguments. Both prefixes are 11 characters
  // long, which is where the number starts. part_mib has to be at least 1, as prepare() divides by
  // it.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--pack_mib=", 0) == 0) g_pack_mib = std::stoull(arg.substr(11));
    if (arg.rfind("--part_mib=", 0) == 0) g_part_mib = std::stoull(arg.substr(11));
  }
  prepare();
  if (g_setup->services.store_port == 0) {
    std::fprintf(stderr, "the loopback store did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const int concurrency : {3, 8}) {
    const std::string ours = "ours " + std::to_string(concurrency);
    const std::string curl = "curl " + std::to_string(concurrency);
    // A benchmark filter may have left out one side; without both there is no ratio to print.
    if (!g_times.has(ours) || !g_times.has(curl)) continue;
    // With 8 MiB parts the limit is (3 + 1) × 8 + 32 = 64 MiB for three at once and (8 + 1) × 8 +
    // 32 = 104 MiB for eight.
    const double limit = static_cast<double>((concurrency + 1) * g_part_mib + 32);
    // Both sides move the same bytes, so the ratio of rates is curl's time over ours: 10 s for
    // curl and 12.5 s for ours gives 0.80.
    std::printf("%llu MiB in %llu MiB parts, %d at once: %.2f times curl's rate (goal 0.8); peak resident %.1f MiB "
                "(goal at most %.0f)\n",
                static_cast<unsigned long long>(g_pack_mib), static_cast<unsigned long long>(g_part_mib), concurrency,
                g_times.mean(curl) / g_times.mean(ours), g_peak_mib[ours], limit);
  }
  // Printed for context: the peaks above are whole-process figures and include this much that was
  // resident before an upload began.
  std::printf("resident before the uploads: %.1f MiB\n", g_resident_before_mib);
  ::close(g_setup->services.control);
  ::waitpid(g_setup->services.pid, nullptr, 0);
  // Errors are ignored, so a folder that cannot be removed does not change the exit code.
  std::error_code ignored;
  fs::remove_all(g_setup->dir, ignored);
  return 0;
}
