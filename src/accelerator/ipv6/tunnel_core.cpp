#include "accelerator/ipv6/tunnel_core.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "accelerator/ipv6/core_log.hpp"
#include "accelerator/ipv6/tunnel_config.hpp"
#include "accelerator/ipv6/tunnel_http.hpp"
#include "platform/game_process.hpp"
#include "platform/process_tree.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/timeout.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/writer.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/uuid.hpp"

namespace olvex::accelerator::ipv6 {

OLVEX_RECORD_DEFINE(Ipv6Node, "Ipv6Node", Lenient, field("name", &Ipv6Node::name, Required),
                    field("latencyMs", &Ipv6Node::latency_ms, Optional),
                    field("selected", &Ipv6Node::selected, Required));

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace net = tasks::net;
using json::Value;
using JsonAnswer = utils::Result<Value, std::string>;

// After SIGKILL the end takes milliseconds; the bound only keeps a stuck kernel from holding
// the service's lock for ever.
constexpr std::size_t kReplyLimit = 16 * 1024 * 1024;
constexpr std::size_t kEchoLimit = 64 * 1024;

const Value* member(const Value* value, std::string_view key) {
  return value != nullptr && value->is_object() ? value->find(std::string(key)) : nullptr;
}

// A positive unsigned delay, else none.
std::optional<std::uint64_t> positive_delay(const Value* delay) {
  if (delay == nullptr || !delay->is_u64() || delay->as_u64() == 0) return std::nullopt;
  return delay->as_u64();
}

std::optional<std::uint64_t> history_delay(const Value& proxies, const std::string& name) {
  const Value* history = member(member(member(&proxies, "proxies"), name), "history");
  if (history == nullptr || !history->is_array() || history->as_array().empty()) return std::nullopt;
  return positive_delay(member(&history->as_array().back(), "delay"));
}

asio::awaitable<JsonAnswer> send_controller(net::HttpClient client, net::Request request) {
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(response.error().to_string());
  if (auto status = require_success(*response); !status) co_return utils::fail(status.error().to_string());
  if (response->status() == 204) {
    response->cancel();
    co_return Value();
  }
  auto body = co_await read_body_up_to(*response, kReplyLimit);
  if (!body) co_return utils::fail(body.error().to_string());
  const std::string url = response->url().text();
  if (!*body) co_return utils::fail(net::HttpError::make(net::HttpErrorKind::Body, url, "reply too large").to_string());
  auto parsed = json::parse(**body);
  if (!parsed) co_return utils::fail(net::HttpError::make(net::HttpErrorKind::Decode, url, parsed.error().to_string()).to_string());
  co_return std::move(*parsed);
}

asio::awaitable<utils::Result<void, std::string>> echo_attempt(net::HttpClient client, utils::url::Url url) {
  net::Request request = net::Request::get(std::move(url));
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(response.error().to_string());
  if (auto status = require_success(*response); !status) co_return utils::fail(status.error().to_string());
  auto body = co_await read_body_up_to(*response, kEchoLimit);
  if (!body || !*body) co_return utils::fail(std::string("no address"));
  const std::string text(utils::trim(**body));
  in6_addr address{};
  if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) co_return utils::fail(std::string("not an IPv6 address"));
  co_return utils::ok;
}

asio::awaitable<Ipv6Node> node_entry(runtime::Sleeper& sleeper, std::uint16_t port, std::string secret,
                                     std::string name, bool selected, std::optional<std::uint64_t> history,
                                     bool test, runtime::SemaphorePermit permit) {
  Ipv6Node node{name, history, selected};
  if (test && name != kAutoGroup) {
    const std::string path = "/proxies/" + encode_node_name(name) +
                             "/delay?timeout=3000&url=" + encode_node_name(utils::addresses::endpoints().connectivity_check);
    std::string method = "GET";
    auto reply = co_await ipv6_http_body(sleeper, port, std::move(secret), std::move(method), path);
    node.latency_ms = reply ? positive_delay(member(&*reply, "delay")) : std::nullopt;
  }
  co_return node;
}

// With the service held: its dead core reaped, and the tunnel running.
asio::awaitable<utils::Result<void, std::string>> require_running(Ipv6Service& service, const Ipv6Host& host) {
  auto root = ipv6_root_dir(host);
  if (!root) co_return utils::fail(std::move(root).error());
  auto status = co_await ipv6_status_snapshot(service, *root);
  if (!status) co_return utils::fail(std::move(status).error());
  if (!status->running) co_return utils::fail(std::string(kNotRunningMessage));
  co_return utils::ok;
}

}  // namespace

std::string new_core_mark() { return std::string(kCoreMarkVariable) + "=" + utils::Uuid::v4().hyphenated(); }

utils::Result<void, std::string> write_core_record(const fs::path& root, const std::string& mark, utils::FileOps& ops) {
  std::string text;
  json::Writer writer(text);
  writer.value(Value::object({{"mark", Value(mark)}}));
  if (auto written = utils::write_file_atomically_with_mode(root / kCoreRunFile, text, 0600, ops); !written) {
    return utils::fail(written.error().to_string());
  }
  return utils::ok;
}

void end_core_left_behind(const fs::path& root) {
  // Bounded: what is left ends at SIGKILL; one stuck in the kernel must not hold the start.
  constexpr auto kEndLimit = std::chrono::seconds(5);
  // A record is a few dozen bytes; a larger file is not one.
  constexpr std::size_t kRecordLimit = 4096;
  auto text = utils::read_file(root / kCoreRunFile);
  if (!text) return;
  std::optional<Value> parsed;
  if (text->size() <= kRecordLimit) {
    if (auto read = json::parse(*text)) parsed = std::move(*read);
  }
  const Value* mark = parsed ? member(&*parsed, "mark") : nullptr;
  // Only a mark of this launcher's own form: an empty or foreign text would name other processes.
  if (mark != nullptr && mark->is_string() && mark->as_string().starts_with(std::string(kCoreMarkVariable) + "=") &&
      mark->as_string().size() > kCoreMarkVariable.size() + 1) {
    (void)platform::end_process_tree(0, mark->as_string(), kEndLimit);
  }
  std::error_code ignored;
  fs::remove(root / kCoreRunFile, ignored);
}

utils::Result<CoreProcess, std::string> launch_tunnel_core(const fs::path& root, const std::string& mark) {
  auto log = CoreLog::open(root / kCoreLogFile);
  if (!log) return utils::fail(std::move(log).error());
  platform::GameProcessSpec spec;
  spec.argv = {core_executable_path(root).string(), "-d", root.string(), "-f", (root / kConfigFile).string()};
  spec.merged_output = true;
  spec.dies_with_launcher = true;
  const std::size_t equals = mark.find('=');
  if (equals != std::string::npos) spec.added_env = {{mark.substr(0, equals), mark.substr(equals + 1)}};
  // Set before the core can start anything, so what it leaves behind comes to the launcher.
  (void)platform::set_child_subreaper(true);
  auto started = platform::GameProcess::start(spec);
  if (!started) {
    (void)platform::set_child_subreaper(false);
    return utils::fail(std::move(started).error());
  }
  std::shared_ptr<CoreLog> reader = std::move(*log);
  reader->start((*started)->take_stdout());
  return CoreProcess{std::move(*started), mark, std::move(reader)};
}

std::string encode_node_name(std::string_view name) { return utils::url::encode_unreserved(name); }

asio::awaitable<JsonAnswer> ipv6_http_body(runtime::Sleeper& sleeper, std::uint16_t port, std::string secret,
                                           std::string method, std::string path, std::optional<Value> body) {
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + path;
  auto url = utils::url::Url::parse(address);
  if (!url) co_return utils::fail(olvex_message(url.error()));
  net::ClientOptions options;
  // Loopback by construction: no routing of the environment applies.
  options.routing = net::Routing{};
  auto executor = co_await asio::this_coro::executor;
  auto client = net::HttpClient::build(executor, std::move(options));
  if (!client) co_return utils::fail(client.error().to_string());
  net::Request request(std::move(method), std::move(*url));
  request.header("Authorization", "Bearer " + secret);
  if (body) {
    std::string text;
    json::Writer writer(text);
    writer.value(*body);
    request.header("Content-Type", "application/json").body(std::move(text));
  }
  auto sending = send_controller(std::move(*client), std::move(request));
  auto sent = co_await runtime::with_timeout(std::move(sending), kControllerLimit, sleeper);
  if (!sent) co_return utils::fail(timed_out_text(address));
  co_return std::move(*sent);
}

asio::awaitable<utils::Result<void, std::string>> wait_for_core_ready(Ipv6Service& service, const Ipv6Host& host,
                                                                     fs::path root) {
  while (true) {
    std::string method = "GET";
    std::string path = "/configs";
    auto reply = co_await ipv6_http_body(host.sleeper, service.controller_port, service.controller_secret, std::move(method),
                                         std::move(path));
    if (reply) {
      const Value* enable = member(member(&*reply, "tun"), "enable");
      if (enable != nullptr && enable->is_bool() && enable->as_bool()) co_return utils::ok;
    }
    co_await host.sleeper.sleep(kReadyPoll);
    auto status = co_await ipv6_status_snapshot(service, root);
    if (!status) co_return utils::fail(std::move(status).error());
    if (!status->running) co_return utils::fail(service.last_error.value_or(""));
  }
}

asio::awaitable<utils::Result<void, std::string>> check_tunnel_ipv6(const Ipv6Host& host, std::uint16_t mixed_port) {
  net::ClientOptions options;
  options.proxy = "http://127.0.0.1:" + std::to_string(mixed_port);
  options.routing = host.routing;
  auto executor = co_await asio::this_coro::executor;
  auto client = net::HttpClient::build(executor, std::move(options));
  if (!client) co_return utils::fail(client.error().to_string());
  auto url = utils::url::Url::parse(utils::addresses::endpoints().ipv6_address_echo);
  if (!url) co_return utils::fail(olvex_message(url.error()));
  std::string last = "no attempt";
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto attempt_body = echo_attempt(*client, *url);
    auto done = co_await runtime::with_timeout(std::move(attempt_body), kControllerLimit, host.sleeper);
    if (done && *done) co_return utils::ok;
    last = done ? done->error() : timed_out_text(url->text());
  }
  co_return utils::fail(std::move(last));
}

asio::awaitable<utils::Result<std::vector<Ipv6Node>, std::string>> retrieve_ipv6_nodes(
    runtime::AsyncMutex<Ipv6Service>& managed, const Ipv6Host& host, bool test) {
  Value proxies;
  std::uint16_t port = 0;
  std::string secret;
  {
    auto service = co_await managed.lock();
    if (auto running = co_await require_running(*service, host); !running) co_return utils::fail(std::move(running).error());
    std::string method = "GET";
    std::string path = "/proxies";
    auto reply = co_await ipv6_http_body(host.sleeper, service->controller_port, service->controller_secret,
                                         std::move(method), std::move(path));
    if (!reply) co_return utils::fail(std::move(reply).error());
    proxies = std::move(*reply);
    port = service->controller_port;
    secret = service->controller_secret;
  }
  const Value* now = member(member(member(&proxies, "proxies"), kSelectGroup), "now");
  const std::string current = now != nullptr && now->is_string() ? now->as_string() : std::string(kAutoGroup);
  auto permits = runtime::Semaphore::create(kDelayTestsAtOnce);
  if (!permits) co_return utils::fail(std::string("semaphore closed"));
  runtime::Runtime* runtime = runtime::Runtime::current();
  std::vector<runtime::JoinHandle<Ipv6Node>> handles;
  for (const std::string& name : core_node_names(true)) {
    auto permit = co_await (*permits)->acquire();
    if (!permit) co_return utils::fail(std::string("semaphore closed"));
    const bool selected = name == current;
    const std::optional<std::uint64_t> history = history_delay(proxies, name);
    auto entry = node_entry(host.sleeper, port, secret, name, selected, history, test, std::move(*permit));
    handles.push_back(runtime->spawn(std::move(entry)));
  }
  std::vector<Ipv6Node> nodes;
  for (auto& handle : handles) {
    auto node = co_await std::move(handle).join();
    if (!node) co_return utils::fail(olvex_message(node.error()));
    nodes.push_back(std::move(*node));
  }
  co_return nodes;
}

asio::awaitable<utils::Result<void, std::string>> select_ipv6_node(runtime::AsyncMutex<Ipv6Service>& managed,
                                                                  const Ipv6Host& host, std::string name) {
  const std::vector<std::string> names = core_node_names(true);
  if (std::find(names.begin(), names.end(), name) == names.end()) co_return utils::fail(std::string(kInvalidNodeMessage));
  auto service = co_await managed.lock();
  if (auto running = co_await require_running(*service, host); !running) co_return utils::fail(std::move(running).error());
  Value choice = Value::object({{"name", Value(name)}});
  std::string method = "PUT";
  std::string path = "/proxies/" + std::string(kSelectGroup);
  auto reply = co_await ipv6_http_body(host.sleeper, service->controller_port, service->controller_secret, std::move(method),
                                       std::move(path), std::move(choice));
  if (!reply) co_return utils::fail(std::move(reply).error());
  co_return utils::ok;
}

}  // namespace olvex::accelerator::ipv6
