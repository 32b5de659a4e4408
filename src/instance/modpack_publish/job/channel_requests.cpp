/*
 * Sends the publish job's requests to the channel service and reads a version's status out of the
 * answer. Each request coroutine checks and encodes its path, builds the body and passes both to
 * send_request, which uses up the ChannelRoad it was given; a caller making several calls hands
 * over a copy each time. Answers return with their HTTP status unjudged, except in
 * check_version_status, which sorts them into three kinds. publish_transfer_client makes a client
 * of the sort a road carries, from the launcher's configuration when the application holds one.
 */
#include "instance/modpack_publish/job/channel_requests.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/configured_clients.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_publish::job {

using utils::OlvexError;

namespace {

// The road is a parameter by value, so its access, and the send function in it, live in this
// coroutine's frame until the answer is in, even though the application and the client are moved
// out of it.
boost::asio::awaitable<ServiceAnswer> send_request(ChannelRoad road, ServiceRequest request) {
  // Without a send function the call ends as "NOT_FOUND" and nothing goes out.
  if (!road.access.send) co_return utils::fail(OlvexError(std::string_view("NOT_FOUND")));
  auto answer = co_await road.access.send(std::move(road.app), std::move(road.client), std::move(request));
  co_return answer;
}

// "/uploads/<encoded id>", none for an id that cannot be one path segment.
std::optional<std::string> upload_path(std::string_view upload_id) {
  auto segment = utils::url::encode_path_segment(upload_id);
  if (!segment) return std::nullopt;
  return "/uploads/" + *segment;
}

OlvexError unusable_upload_id() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

}  // namespace

// Runs the same encoding as the requests do, so an id accepted here is not refused later for its
// form.
bool is_usable_upload_id(std::string_view upload_id) { return upload_path(upload_id).has_value(); }

boost::asio::awaitable<ServiceAnswer> request_version_status(ChannelRoad road, std::int64_t version_id) {
  // Keep the request a named local, moved into the call, as in the other coroutines here: g++ 12
  // can destroy an aggregate temporary of a co_await expression twice.
  ServiceRequest request{"GET", "/versions/" + std::to_string(version_id) + "/status", std::nullopt};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

// The id is taken by value because an awaitable starts running when it is awaited, by which time a
// view of the caller's text could dangle.
boost::asio::awaitable<ServiceAnswer> request_upload_session(ChannelRoad road, std::string upload_id) {
  const std::optional<std::string> path = upload_path(upload_id);
  // The call fails before a request exists, so an unusable id never reaches the network.
  if (!path) co_return utils::fail(unusable_upload_id());
  ServiceRequest request{"GET", *path, std::nullopt};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

boost::asio::awaitable<ServiceAnswer> request_commit(ChannelRoad road, std::int64_t version_id) {
  ServiceRequest request{"POST", "/versions/" + std::to_string(version_id) + "/commit", std::nullopt};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

boost::asio::awaitable<ServiceAnswer> request_sign_parts(ChannelRoad road, std::string upload_id,
                                                         std::uint32_t generation, std::vector<std::uint32_t> parts) {
  const std::optional<std::string> path = upload_path(upload_id);
  if (!path) co_return utils::fail(unusable_upload_id());
  // Sorts the coroutine's own copy, so callers may pass any order: 3, 1, 2 is sent as [1,2,3].
  // Duplicates are kept.
  std::sort(parts.begin(), parts.end());
  json::Value::Array numbers;
  numbers.reserve(parts.size());
  for (const std::uint32_t part : parts) numbers.emplace_back(static_cast<std::uint64_t>(part));
  json::Value body = json::Value::object(
      {{"generation", static_cast<std::uint64_t>(generation)}, {"parts", json::Value(std::move(numbers))}});
  ServiceRequest request{"POST", *path + "/parts/sign", std::move(body)};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

// The part number is carried by the path alone: part 7 of upload "u1" is a PUT to
// "/uploads/u1/parts/7", with the generation, etag and size in the body.
boost::asio::awaitable<ServiceAnswer> request_report_part(ChannelRoad road, std::string upload_id, std::uint32_t part,
                                                          std::uint32_t generation, std::string etag,
                                                          std::uint64_t size) {
  const std::optional<std::string> path = upload_path(upload_id);
  if (!path) co_return utils::fail(unusable_upload_id());
  json::Value body = json::Value::object(
      {{"generation", static_cast<std::uint64_t>(generation)}, {"etag", std::move(etag)}, {"size", size}});
  ServiceRequest request{"PUT", *path + "/parts/" + std::to_string(part), std::move(body)};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

boost::asio::awaitable<ServiceAnswer> request_probe(ChannelRoad road, std::string upload_id, std::uint32_t generation) {
  const std::optional<std::string> path = upload_path(upload_id);
  if (!path) co_return utils::fail(unusable_upload_id());
  json::Value body = json::Value::object({{"generation", static_cast<std::uint64_t>(generation)}});
  ServiceRequest request{"POST", *path + "/probe", std::move(body)};
  auto answer = co_await send_request(std::move(road), std::move(request));
  co_return answer;
}

// Drops the refusal's detail and code; a caller that has to tell refusals apart by code must use
// read_service_error on the response instead.
boost::asio::awaitable<std::string> publish_error_message(tasks::net::Response response) {
  ServiceErrorBody refused = co_await read_service_error(std::move(response));
  co_return std::move(refused.message);
}

boost::asio::awaitable<VersionStatusCheck> check_version_status(ChannelRoad road, const record::JobRecord& job) {
  // The job is held by reference and read just here, before the first suspension; the code after
  // the wait does not touch it.
  auto answer = co_await request_version_status(std::move(road), job.version_id);
  // Starts as Unanswered, so each early return that leaves the kind alone means "no usable answer
  // this time".
  VersionStatusCheck check;
  if (!answer) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check unanswered: {}", answer.error().message);
    co_return check;
  }
  const std::uint16_t status = answer->status();
  if (status == 404) {
    check.kind = VersionStatusCheck::Kind::Rejected;
    check.error = std::string(kVersionGone);
    co_return check;
  }
  // Must stay ahead of the refusal branch below, which would turn a passing 503 into a final
  // Rejected. A 409 is not in this set and does become Rejected, with the service's message.
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check answered {}", status_line_text(status));
    co_return check;
  }
  if (!is_success_status(status)) {
    check.kind = VersionStatusCheck::Kind::Rejected;
    check.error = co_await publish_error_message(std::move(answer).value());
    co_return check;
  }
  // The answer stays a local of this frame while its body is read, unlike the refusal above, which
  // gives the response away.
  auto value = co_await read_answer_json(*answer);
  if (!value) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check unreadable: {}", value.error().message);
    co_return check;
  }
  check.kind = VersionStatusCheck::Kind::Answered;
  check.value = std::move(value).value();
  co_return check;
}

std::string status_text(const json::Value& answer) {
  // The find is reached for objects only, so an answer such as [] gives the empty text instead of
  // a failed look-up.
  const json::Value* status = answer.is_object() ? answer.find("status") : nullptr;
  return status != nullptr && status->is_string() ? status->as_string() : std::string();
}

utils::Result<tasks::net::HttpClient, utils::OlvexError> publish_transfer_client(const shell::AppHandle& app) {
  // Stays empty when the application holds no launcher configuration; the client is then built
  // without settings from it.
  std::optional<tasks::net::ClientSettings> settings;
  if (auto* config = app.try_state<launcher_config::ManagedLauncherConfig>()) {
    settings = tasks::net::client_settings_from_config(*config);
  }
  auto built = tasks::net::build_transfer_client(app.runtime().executor(), settings);
  // The build error is flattened to its text, so callers see a message and not the kind of network
  // error.
  if (!built) return utils::fail(utils::OlvexError(built.error().to_string()));
  return std::move(built).value();
}

}  // namespace olvex::instance::modpack_publish::job
