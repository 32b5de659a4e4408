/*
 * Sends the preparation's requests to the service and hashes the selected files. hash_selection
 * builds one HashState shared by a HashItem per file, runs hash_one over them four at a time, and
 * folds the outcomes into a list or an error. The request functions hand a received answer to
 * json_body and pick single fields out of the parsed value. fetch_missing and withdraw_version go
 * through the caller's PublisherAccess, whereas fetch_project_name sends an anonymous request.
 * Errors are returned as values, except that fetch_project_name turns them into none and
 * withdraw_version drops them.
 */
#include "instance/modpack_publish/commands/publish_body_requests.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "instance/modpack_publish/job/publish_events.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/http_error.hpp"
#include "utils/task_errors.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_publish::commands {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using utils::OlvexError;

namespace {

template <class T>
using Answer = utils::Result<T, OlvexError>;

// The text of a Decode error naming the response's URL, so an answer that is no JSON reads like
// the HTTP client's own failures.
OlvexError undecodable(const tasks::net::Response& response) {
  return OlvexError(tasks::net::HttpError::make(tasks::net::HttpErrorKind::Decode, response.url().text(), "").to_string());
}

// A selected file as the blocking pool hashes it, with what every hash of the job shares.
struct HashState {
  explicit HashState(shell::AppHandle handle) : app(std::move(handle)) {}
  shell::AppHandle app;
  // This and the next two fields are set by hash_selection before any item exists and only read
  // afterwards, so workers read them without the lock.
  std::string instance_id;
  fs::path version_dir;
  std::uint64_t total = 0;
  // Hashes finish on any worker: the count and its event go out together, so that the pages
  // see "done" rise one by one.
  std::mutex progress;
  // Changed only while `progress` is held.
  std::uint64_t done = 0;
  // After the first failure the files not yet started are not read.
  std::atomic<bool> failed{false};
};

struct HashItem {
  mu::PublishFile file;
  std::shared_ptr<HashState> state;
};

// Default-constructed: a task that never gave its outcome.
struct HashOutcome {
  // Set as soon as hash_one starts, so false means the task was lost. True with neither file nor
  // error means the file was skipped after another one failed.
  bool finished = false;
  std::optional<pack::HashedPublishFile> file;
  std::optional<OlvexError> error;
};

// Hashes one file on the blocking pool and reports it. A failure is recorded in the outcome and
// raises the shared flag; files already being hashed still run to their end.
boost::asio::awaitable<HashOutcome> hash_one(HashItem item) {
  HashOutcome outcome;
  outcome.finished = true;
  if (item.state->failed.load()) co_return outcome;
  // The job owns copies of the folder and the file, so it needs nothing from this coroutine's
  // frame while it runs on a pool thread.
  auto job = [dir = item.state->version_dir, file = item.file] { return pack::hash_publish_file(dir, file); };
  auto hashed = co_await runtime::run_blocking(std::move(job));
  if (!hashed) {
    item.state->failed.store(true);
    outcome.error = std::move(hashed).error();
    co_return outcome;
  }
  outcome.file = std::move(hashed).value();
  {
    // The lock's scope contains no co_await: a coroutine may resume on another thread, and a
    // std::mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(item.state->progress);
    job::emit_publish_progress(item.state->app, item.state->instance_id, job::kHashingStage, ++item.state->done,
                               item.state->total);
  }
  co_return outcome;
}

}  // namespace

std::optional<std::int64_t> signed_id(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_i64()) return value->as_i64();
  // An unsigned value passes up to 9223372036854775807; 9223372036854775808 would turn negative in
  // the cast, so it gives none.
  if (value->is_u64() && value->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value->as_u64());
  }
  return std::nullopt;
}

boost::asio::awaitable<Answer<json::Value>> json_body(tasks::net::Response& response) {
  auto body = co_await read_answer_body(response);
  if (!body) co_return utils::fail(std::move(body).error());
  auto parsed = json::parse(*body);
  if (!parsed) co_return utils::fail(undecodable(response));
  co_return std::move(parsed).value();
}

boost::asio::awaitable<Answer<std::vector<pack::HashedPublishFile>>> hash_selection(
    const shell::AppHandle& app, const std::string& instance_id, const fs::path& version_dir,
    const std::vector<mu::PublishFile>& publishable) {
  // Every item holds a share of the state, which therefore lives as long as the last task that
  // uses it.
  auto state = std::make_shared<HashState>(app);
  state->instance_id = instance_id;
  state->version_dir = version_dir;
  state->total = publishable.size();
  job::emit_publish_progress(app, instance_id, job::kHashingStage, 0, state->total);
  std::vector<HashItem> items;
  items.reserve(publishable.size());
  for (const mu::PublishFile& file : publishable) items.push_back(HashItem{file, state});
  std::function<boost::asio::awaitable<HashOutcome>(HashItem)> work = &hash_one;
  std::vector<HashOutcome> outcomes =
      co_await helpers::mods::run_bounded_in_order<HashOutcome, HashItem>(app.runtime(), std::move(items), work, 4);
  std::vector<pack::HashedPublishFile> hashed;
  hashed.reserve(outcomes.size());
  // Outcomes are taken in selection order, so the error returned does not depend on which hash
  // failed first in time. A skipped file adds nothing here; the failure that caused the skip has
  // its own outcome in the list and ends the loop with its error.
  for (HashOutcome& outcome : outcomes) {
    if (outcome.error) co_return utils::fail(std::move(*outcome.error));
    if (!outcome.finished) co_return utils::fail(OlvexError(utils::kBackgroundTaskFailedMessage));
    if (outcome.file) hashed.push_back(std::move(*outcome.file));
  }
  // Repeats the last count: two files give 0, 1, 2 and 2 of 2. An empty selection gives 0 of 0
  // twice.
  job::emit_publish_progress(app, instance_id, job::kHashingStage, state->total, state->total);
  co_return hashed;
}

boost::asio::awaitable<Answer<std::optional<std::int64_t>>> fetch_parent(shell::AppHandle app,
                                                                         const std::string& project,
                                                                         const Instance& instance,
                                                                         std::string_view loader) {
  auto answer = co_await fetch_campus_line(app, project, instance.version, std::string(loader));
  if (!answer) co_return utils::fail(std::move(answer).error());
  // An empty optional inside a successful answer is a line without versions: success with no
  // parent, not an error.
  if (!*answer) co_return std::optional<std::int64_t>();
  auto body = co_await json_body(**answer);
  if (!body) co_return utils::fail(std::move(body).error());
  co_return signed_id(body->find("id"));
}

boost::asio::awaitable<Answer<std::set<std::string>>> fetch_missing(const shell::AppHandle& app,
                                                                    const PublisherAccess& access,
                                                                    const tasks::net::HttpClient& client,
                                                                    const std::vector<std::string>& keys) {
  // With no keys the loop does not run, so no request is sent and the set is empty.
  std::set<std::string> missing;
  for (std::size_t start = 0; start < keys.size(); start += kMissingBatch) {
    json::Value::Array batch;
    // The last batch may be shorter: 12000 keys go out as 0 to 5000, 5000 to 10000 and 10000 to
    // 12000.
    const std::size_t end = std::min(keys.size(), start + kMissingBatch);
    batch.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) batch.emplace_back(keys[i]);
    ServiceRequest request{"POST", "/missing", json::Value::object({{"sha1s", json::Value(std::move(batch))}})};
    auto answer = co_await access.send(app, client, std::move(request));
    if (!answer) co_return utils::fail(std::move(answer).error());
    // A refusal of any batch ends the whole call with the service's own message; what earlier
    // batches reported is discarded.
    if (!is_success_status(answer->status())) {
      const ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
      co_return utils::fail(OlvexError(refused.message));
    }
    auto body = co_await json_body(*answer);
    if (!body) co_return utils::fail(std::move(body).error());
    if (const json::Value* listed = body->find("missing"); listed != nullptr && listed->is_array()) {
      for (const json::Value& sha1 : listed->as_array()) {
        if (sha1.is_string()) missing.insert(sha1.as_string());
      }
    }
  }
  co_return missing;
}


boost::asio::awaitable<std::optional<std::string>> fetch_project_name(shell::AppHandle app, const std::string& slug) {
  // The slug is encoded as one path segment before it joins the path; one that cannot be encoded
  // gives none without a request.
  const std::optional<std::string> segment = utils::url::encode_path_segment(slug);
  if (!segment) co_return std::nullopt;
  auto answer = co_await send_anonymous_get(app, "/projects/" + *segment);
  if (!answer || !is_success_status(answer->status())) co_return std::nullopt;
  auto body = co_await json_body(*answer);
  if (!body) co_return std::nullopt;
  const json::Value* name = body->find("name");
  if (name == nullptr || !name->is_string()) co_return std::nullopt;
  co_return name->as_string();
}

// The outcome does not matter: a version left behind is the service's to expire.
boost::asio::awaitable<void> withdraw_version(const shell::AppHandle& app, const PublisherAccess& access,
                                              const tasks::net::HttpClient& client, std::int64_t version_id) {
  // Sent without a body; the version is named by the path alone.
  ServiceRequest request{"DELETE", mu::sources::campus_version_path(version_id), std::nullopt};
  auto answer = co_await access.send(app, client, std::move(request));
  (void)answer;
}

}  // namespace olvex::instance::modpack_publish::commands
