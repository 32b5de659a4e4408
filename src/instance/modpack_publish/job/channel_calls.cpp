/*
 * Builds the method, path and JSON body of each channel service request, sends one through the
 * channel's authorised sender, and judges a version's status from the answer. The builders do no
 * I/O; a request they return takes effect when it is handed to send_channel_call, which folds
 * every error into plain text. A builder that takes an upload id can return none, and the caller
 * has to test for that before sending. check_version_status runs the whole path itself: build,
 * send, sort the HTTP status, then parse the body. Nothing is kept between calls.
 */
#include "instance/modpack_publish/job/channel_calls.hpp"

#include <utility>

#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/json_request.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_publish::job {

namespace net = tasks::net;

namespace {

// A slash inside the id is encoded too: "a/b" gives "/uploads/a%2Fb", still one segment.
std::optional<std::string> upload_path(std::string_view upload_id) {
  auto segment = utils::url::encode_path_segment(upload_id);
  if (!segment) return std::nullopt;
  return "/uploads/" + *segment;
}

}  // namespace

boost::asio::awaitable<ChannelAnswer> send_channel_call(const PublishChannel& channel, ServiceRequest call) {
  // An access without a send function is answered here, before a client is looked up.
  if (!channel.access.send) co_return utils::fail(std::string("NOT_FOUND"));
  auto client = modpack_update::sources::campus_http_client(channel.app);
  if (!client) co_return utils::fail(std::move(client).error().message);
  auto answer = co_await channel.access.send(channel.app, std::move(client).value(), std::move(call));
  if (!answer) co_return utils::fail(std::move(answer).error().message);
  // Success here means that the service answered at all: a 404 or a 500 comes back as a value, so
  // callers must test status() themselves.
  co_return std::move(answer).value();
}

ServiceRequest version_status_call(std::int64_t version_id) {
  return {"GET", "/versions/" + std::to_string(version_id) + "/status", std::nullopt};
}

ServiceRequest commit_call(std::int64_t version_id) {
  return {"POST", "/versions/" + std::to_string(version_id) + "/commit", std::nullopt};
}

std::optional<ServiceRequest> upload_session_call(std::string_view upload_id) {
  auto path = upload_path(upload_id);
  if (!path) return std::nullopt;
  return ServiceRequest{"GET", std::move(*path), std::nullopt};
}

std::optional<ServiceRequest> sign_parts_call(std::string_view upload_id, std::uint32_t generation,
                                              const std::vector<std::uint32_t>& parts) {
  auto path = upload_path(upload_id);
  if (!path) return std::nullopt;
  json::Value::Array numbers;
  numbers.reserve(parts.size());
  // The numbers go out in the order given; nothing is sorted or checked here, so the ascending
  // order is the caller's duty.
  for (std::uint32_t part : parts) numbers.emplace_back(part);
  return ServiceRequest{"POST", *path + "/parts/sign",
                        json::Value::object({{"generation", generation}, {"parts", json::Value(std::move(numbers))}})};
}

std::optional<ServiceRequest> report_part_call(std::string_view upload_id, std::uint32_t part,
                                               std::uint32_t generation, std::string etag, std::uint64_t size) {
  auto path = upload_path(upload_id);
  if (!path) return std::nullopt;
  return ServiceRequest{
      "PUT", *path + "/parts/" + std::to_string(part),
      json::Value::object({{"generation", generation}, {"etag", std::move(etag)}, {"size", size}})};
}

std::optional<ServiceRequest> probe_call(std::string_view upload_id, std::uint32_t generation) {
  auto path = upload_path(upload_id);
  if (!path) return std::nullopt;
  return ServiceRequest{"POST", *path + "/probe", json::Value::object({{"generation", generation}})};
}

// The response is taken by value, so the coroutine owns it for as long as its body is being read.
boost::asio::awaitable<utils::Result<json::Value, std::string>> read_json_answer(net::Response response) {
  auto body = co_await response.read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(body.error().to_string());
  auto value = json::parse(*body);
  if (!value) co_return utils::fail(value.error().to_string());
  co_return std::move(value).value();
}

boost::asio::awaitable<VersionStatusCheck> check_version_status(const PublishChannel& channel, std::int64_t version_id) {
  using Kind = VersionStatusCheck::Kind;
  // Named first: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  ServiceRequest call = version_status_call(version_id);
  auto answer = co_await send_channel_call(channel, std::move(call));
  if (!answer) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check unanswered: {}", answer.error());
    co_return VersionStatusCheck{Kind::Unanswered, {}, {}};
  }
  const std::uint16_t status = answer->status();
  // Tested ahead of the general refusal below, so a missing version gets the fixed message and its
  // body is not read.
  if (status == 404) co_return VersionStatusCheck{Kind::Rejected, {}, std::string(kVersionGoneMessage)};
  // These statuses can pass with time, so they must not end the job as a rejection: 503 gives
  // Unanswered, while 403 falls through to Rejected with the service's own message.
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check answered {}", net::status_with_reason(status));
    co_return VersionStatusCheck{Kind::Unanswered, {}, {}};
  }
  if (!is_success_status(status)) {
    ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    co_return VersionStatusCheck{Kind::Rejected, {}, std::move(refused.message)};
  }
  auto value = co_await read_json_answer(std::move(answer).value());
  // A success status with a broken body says nothing about the version, so it counts as no answer
  // rather than a refusal.
  if (!value) {
    OLVEX_LOG_WARN(kJobLogTarget, "Status check unreadable: {}", value.error());
    co_return VersionStatusCheck{Kind::Unanswered, {}, {}};
  }
  co_return VersionStatusCheck{Kind::Answered, std::move(value).value(), {}};
}

std::string status_text(const json::Value& answer) {
  // Look-up happens on objects alone; an array, a missing member and {"status": 3} all end as the
  // empty text.
  const json::Value* status = answer.is_object() ? answer.find("status") : nullptr;
  return status != nullptr && status->is_string() ? status->as_string() : std::string();
}

}  // namespace olvex::instance::modpack_publish::job
