/*
 * Runs the upload code against two loopback servers and lets a test script, count and inspect what
 * it sends. A test writes the pack, takes a job and runs a pass; the pass asks the channel through
 * the send function built in road() and sends parts through the transfer client, and one catch-all
 * handler per server answers with the test's script or a default. The handlers share scripts,
 * counts and stored bodies under mutex_, while the gathering of parts has a mutex of its own.
 * Between table rows reset_services() clears this state but not the virtual clock, so tests
 * compare waited() before and after.
 */
#include "upload_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/http/query_pairs.hpp"
#include "tasks/net/http_error.hpp"
#include "utils/md5.hpp"

namespace olvex::instance::modpack_publish::job::testing {

namespace net = tasks::net;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// The options hold a pointer to the authority, so it has to outlive the server; the fixture
// declares ca_ before store_, which builds it first and destroys it last.
test::http::TestServer::Options tls_options(const test::http::TestCertificateAuthority& ca) {
  test::http::TestServer::Options options;
  options.ca = &ca;
  return options;
}

Reply json_answer(const json::Value& value, int status = 200) {
  return test::http::json_reply(json::to_compact_string(value), status);
}

std::optional<json::Value> body_json(const RecordedRequest& request) {
  auto parsed = json::parse(request.body);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

UploadFixture::UploadFixture() : app_(shell_.build()), time_(*shell_.runtime), store_(tls_options(ca_)) {
  // Written before the transfer client is built below, which gets this path as its extra CA file.
  const std::filesystem::path ca_file = ca_.write_certificate(tmp_.path() / "ca.pem");
  std::filesystem::create_directories(tmp_.path() / "cache");
  host_ = std::make_shared<tasks::test::FakeHost>(tmp_.path() / "cache", &time_, &time_);
  net::ClientOptions channel_options;
  channel_options.routing = net::Routing{};
  channel_client_ = net::HttpClient::build(shell_.runtime->executor(), channel_options).value();
  // The transfer client's own settings, but trusting the test CA.
  net::ClientOptions transfer_options;
  transfer_options.connect_timeout = 10s;
  transfer_options.read_timeout = 600s;
  transfer_options.follow_redirects = false;
  transfer_options.https_only = true;
  transfer_options.routing = net::Routing{};
  transfer_options.routing->extra_ca_file = ca_file;
  transfer_client_ = net::HttpClient::build(shell_.runtime->executor(), transfer_options).value();
  channel_.route("*", [this](const RecordedRequest& request) { return answer_channel(request); });
  store_.route("*", [this](const RecordedRequest& request) { return answer_store(request); });
}

// The handlers use the mutexes, scripts and counts, which are declared after the servers and so
// destroyed before them. Stopping both servers here ends the handlers while those members still
// exist.
UploadFixture::~UploadFixture() {
  channel_.stop();
  store_.stop();
}

// Call it before job(), which takes the task's total from pack_. The stream is a temporary, so the
// file is flushed and closed when the statement ends, and truncation lets a short pack replace a
// longer one.
void UploadFixture::write_pack(std::string bytes) {
  pack_ = std::move(bytes);
  pack_path_ = tmp_.path() / "job-1.zip";
  std::ofstream(pack_path_, std::ios::binary | std::ios::trunc) << pack_;
}

record::JobRecord UploadFixture::job_record(std::optional<record::RecordedUpload> upload) const {
  record::JobRecord record;
  record.id = "job-1";
  record.version_id = kVersionId;
  record.pack = record::RecordedPack{"", pack_.size()};
  record.upload = std::move(upload);
  return record;
}

ChannelRoad UploadFixture::road() {
  PublisherAccess access;
  // The captured `this` lives in the closure, not in the coroutine's frame, so the closure has to
  // outlive each call still in flight. The client passed in is ignored; channel_client_ sends the
  // request.
  access.send = [this](shell::AppHandle, net::HttpClient, ServiceRequest call)
      -> asio::awaitable<ServiceAnswer> {
    auto url = utils::url::Url::parse(channel_.url(call.path));
    net::Request request(call.method, std::move(url).value());
    request.header("Authorization", kMemberBearer);
    if (call.body) request.header("Content-Type", "application/json").body(json::to_compact_string(*call.body));
    auto answer = co_await channel_client_->send(std::move(request));
    if (!answer) co_return utils::fail(utils::OlvexError("NETWORK_ERROR"));
    // Asked only after the answer has arrived, so the channel has already counted and handled the
    // request. The caller gets the same NETWORK_ERROR as for a request that failed to go through.
    if (lose_ && lose_(call)) co_return utils::fail(utils::OlvexError("NETWORK_ERROR"));
    co_return std::move(answer).value();
  };
  return ChannelRoad{app_.handle(), std::move(access), *transfer_client_};
}

UploadJob UploadFixture::job() {
  upload_task_ = tasks::create_upload_task_handle(host_, 1, "modpack-publish?Pack 1.0@1", "增量包",
                                                  static_cast<std::int64_t>(pack_.size()));
  // The stop check takes one look off per call and compares the value before the subtraction:
  // after stop_card_for(2) the looks see 2, 1 and 0, so two say stopped and the third does not.
  // Later looks go below zero and stay not stopped.
  return UploadJob{
      .road = road(),
      .pack_path = pack_path_,
      .starting_concurrency = std::nullopt,
      .upload_task = upload_task_,
      .group_stopped = [this] { return stopped_looks_.fetch_sub(1) > 0; },
      .clock = &time_,
      .sleeper = &time_,
      // Real one-second ticks: a virtual tick would spin through virtual time while parts wait
      // for the loopback servers, and age the signatures with it.
      .tick_sleeper = &runtime::real_sleeper(),
  };
}

PartOutcome UploadFixture::pass(UploadJob& job, const record::RecordedUpload& upload, std::deque<std::uint32_t> parts,
                                std::uint64_t concurrency) {
  upload_task_->write([](tasks::PTaskHandle& task) { task.mark_started(); });
  auto progress = std::make_shared<UploadProgress>(pack_.size(), 0);
  return run(run_upload_pass(job, upload, pack_.size(), std::move(parts), concurrency, std::move(progress)));
}

// Virtual time since the fixture was built, cut to whole seconds: 1.9 s reads as 1 s.
std::chrono::seconds UploadFixture::waited() const {
  return std::chrono::duration_cast<std::chrono::seconds>(time_.now() - runtime::VirtualTime::start_time());
}

// Call it only between passes, since lose_ is replaced without a lock. The requests now at the
// store are not reset: each handler takes itself off at_once_ when it ends. The clock, the pack
// and the upload task stay as they are.
void UploadFixture::reset_services() {
  {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    counts_.clear();
    store_script_ = nullptr;
    store_counts_.clear();
    stored_.clear();
  }
  lose_ = nullptr;
  store_delay_ = 0;
  most_at_once_ = 0;
  gather_store(0, 0);
  stopped_looks_ = 0;
  channel_.clear_requests();
  store_.clear_requests();
}

void UploadFixture::gather_store(std::size_t parts, std::size_t total) {
  std::lock_guard lock(gather_mutex_);
  gather_parts_ = parts;
  gather_left_ = total;
}

// Replaces the route's script but not its count: set after three requests, the new script is first
// called with n = 4.
void UploadFixture::script(const std::string& route, Script answer) {
  std::lock_guard lock(mutex_);
  scripts_[route] = std::move(answer);
}

void UploadFixture::script_store(std::function<std::optional<Reply>(std::uint32_t, int, const RecordedRequest&)> answer) {
  std::lock_guard lock(mutex_);
  store_script_ = std::move(answer);
}

// The sign path also begins with the prefix of the reports, so it has to be tested first, or
// signing requests would count as reports.
std::string UploadFixture::route_of(const RecordedRequest& request) const {
  const std::string uploads = std::string("/uploads/") + kUploadId;
  const std::string versions = "/versions/" + std::to_string(kVersionId);
  if (request.path == uploads) return "session";
  if (request.path == uploads + "/parts/sign") return "sign";
  if (request.path == uploads + "/probe") return "probe";
  if (request.path.starts_with(uploads + "/parts/")) return "report";
  if (request.path == versions + "/status") return "status";
  if (request.path == versions + "/commit") return "commit";
  return "other";
}

Reply UploadFixture::answer_channel(const RecordedRequest& request) {
  const std::string route = route_of(request);
  Script scripted;
  int n = 0;
  {
    std::lock_guard lock(mutex_);
    n = ++counts_[route];
    // Copied under the lock and called outside it, because a script may block for seconds and
    // other requests need the mutex meanwhile. The request is counted even when it is then refused
    // for its bearer token.
    if (auto found = scripts_.find(route); found != scripts_.end()) scripted = found->second;
  }
  if (request.header("Authorization") != kMemberBearer) return test::http::status_reply(401);
  if (scripted) {
    if (auto reply = scripted(request, n)) return *reply;
  }
  if (route == "sign") {
    json::Value::Object requests;
    const auto body = body_json(request);
    const json::Value* parts = body ? body->find("parts") : nullptr;
    if (parts != nullptr && parts->is_array()) {
      for (const json::Value& part : parts->as_array()) {
        const std::string number = std::to_string(part.as_u64());
        requests.insert_or_assign(
            number, json::Value::object({{"url", store_.url("/packs/job-1.zip?partNumber=" + number +
                                                            "&uploadId=store-7&Signature=secret-" + number)},
                                         {"method", "PUT"},
                                         {"headers", json::Value::object({{"x-amz-meta-part", number}})}}));
      }
    }
    return json_answer(json::Value::object({{"requests", json::Value(std::move(requests))}}));
  }
  if (route == "session") return json_answer(json::Value::object({{"generation", 3}, {"parts", json::Value::object()}}));
  if (route == "probe") return json_answer(json::Value::object({{"result", "ok"}}));
  if (route == "status") return json_answer(json::Value::object({{"status", "uploading"}}));
  if (route == "report" || route == "commit") return json_answer(json::Value::object());
  return test::http::status_reply(404);
}

Reply UploadFixture::answer_store(const RecordedRequest& request) {
  const auto query = test::http::query_pairs(request.target);
  const auto found = query.find("partNumber");
  const std::uint32_t part = found == query.end() ? 0 : static_cast<std::uint32_t>(std::stoul(found->second));
  const std::size_t now_at_once = ++at_once_;
  // Raises the maximum without a lock: when another handler changes it first, the failed exchange
  // reloads `seen`, and the loop ends once the stored value is at least this handler's own.
  for (std::size_t seen = most_at_once_.load(); now_at_once > seen && !most_at_once_.compare_exchange_weak(seen, now_at_once);) {
  }
  {
    // at_once_ was raised outside this mutex. Taking the mutex before notifying keeps a waiter
    // from missing the change between its check and its sleep.
    std::unique_lock lock(gather_mutex_);
    gathered_.notify_all();
    // Bounded, so that a pass that never sends enough parts fails on its count instead of hanging.
    gathered_.wait_for(lock, std::chrono::seconds(20), [&] {
      // The number left counts parts not yet answered, including those in flight. With 4 to gather
      // out of 12, nine answered parts leave 3, so the last ones wait for 3 and not for a fourth
      // that cannot come.
      return gather_parts_ == 0 || at_once_.load() >= std::min(gather_parts_, gather_left_);
    });
  }
  if (const auto delay = store_delay_.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::function<std::optional<Reply>(std::uint32_t, int, const RecordedRequest&)> scripted;
  int n = 0;
  {
    std::lock_guard lock(mutex_);
    n = ++store_counts_[part];
    scripted = store_script_;
  }
  std::optional<Reply> reply;
  if (scripted) reply = scripted(part, n, request);
  // Only the default answer keeps the body. A part answered by a script, even with success, is
  // absent from stored_pack().
  if (!reply) {
    {
      std::lock_guard lock(mutex_);
      stored_[part] = request.body;
    }
    reply = Reply{}.header("ETag", "\"" + md5_of(request.body) + "\"");
  }
  {
    std::lock_guard lock(gather_mutex_);
    --at_once_;
    if (gather_left_ > 0) --gather_left_;
  }
  gathered_.notify_all();
  return *reply;
}

std::vector<RecordedRequest> UploadFixture::channel_requests(const std::string& route) const {
  std::vector<RecordedRequest> out;
  for (auto& request : channel_.requests()) {
    if (route_of(request) == route) out.push_back(std::move(request));
  }
  return out;
}

std::vector<RecordedRequest> UploadFixture::store_puts(std::optional<std::uint32_t> part) const {
  std::vector<RecordedRequest> out;
  for (auto& request : store_.requests()) {
    const auto query = test::http::query_pairs(request.target);
    const auto found = query.find("partNumber");
    if (part && (found == query.end() || found->second != std::to_string(*part))) continue;
    out.push_back(std::move(request));
  }
  return out;
}

// The map is keyed by number, so part 10 follows part 9. A part never stored leaves no mark; the
// result is just shorter than the pack.
std::string UploadFixture::stored_pack() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [part, body] : stored_) out += body;
  return out;
}

std::vector<json::Value> UploadFixture::reports() const {
  std::vector<json::Value> out;
  for (const auto& request : channel_requests("report")) out.push_back(body_json(request).value_or(json::Value()));
  return out;
}

std::string UploadFixture::md5_of(const std::string& bytes) { return utils::md5_hex(bytes); }

}  // namespace olvex::instance::modpack_publish::job::testing
