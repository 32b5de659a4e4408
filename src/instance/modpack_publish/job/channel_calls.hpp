#pragma once
// The calls a publish job makes to the channel service: the version's status, its upload
// session, the commit, and for the multipart upload the signing, the report of a part and the
// probe of the cloud drive. Each goes out through the member's authorised request and comes back
// as the answer, whatever its status, for the caller to judge; a refusal is read into its detail,
// message and code. The status check folds every failure into "rejected" or "try again later".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/response.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kVersionGoneMessage = "平台上已找不到这个版本，请放弃这个任务后重新发布";

// How a job reaches the channel service: the application (its campus client, its account store)
// and the platform client's authorised request.
struct PublishChannel {
  shell::AppHandle app;
  PublisherAccess access;
};

using ChannelAnswer = utils::Result<tasks::net::Response, std::string>;

// Sends one call; the answer whatever its status, or the request layer's error text
// ("NETWORK_ERROR", "EXPIRED", "NOT_FOUND", ...).
boost::asio::awaitable<ChannelAnswer> send_channel_call(const PublishChannel& channel, ServiceRequest call);

// The calls. An upload id goes into the path as one percent-encoded segment, so that an id the
// service sent cannot name another resource of the API under the member's token; the ids "",
// "." and ".." name no session and give none.
ServiceRequest version_status_call(std::int64_t version_id);
ServiceRequest commit_call(std::int64_t version_id);
std::optional<ServiceRequest> upload_session_call(std::string_view upload_id);
// `parts` ascending.
std::optional<ServiceRequest> sign_parts_call(std::string_view upload_id, std::uint32_t generation,
                                              const std::vector<std::uint32_t>& parts);
std::optional<ServiceRequest> report_part_call(std::string_view upload_id, std::uint32_t part,
                                               std::uint32_t generation, std::string etag, std::uint64_t size);
std::optional<ServiceRequest> probe_call(std::string_view upload_id, std::uint32_t generation);

// A whole 2xx answer read as JSON, or the reading error's text.
boost::asio::awaitable<utils::Result<json::Value, std::string>> read_json_answer(tasks::net::Response response);

struct VersionStatusCheck {
  enum class Kind {
    Answered,    // `answer` is the JSON of a 2xx answer
    Rejected,    // `rejection` says why; trying again will not change it
    Unanswered,  // no usable answer this time
  };
  Kind kind = Kind::Unanswered;
  json::Value answer;
  std::string rejection;
};

// One look at the version's status; never fails. Unanswered and rejected answers are logged.
boost::asio::awaitable<VersionStatusCheck> check_version_status(const PublishChannel& channel, std::int64_t version_id);

// The member "status" of a status answer when it is a text, else empty.
std::string status_text(const json::Value& answer);

}  // namespace olvex::instance::modpack_publish::job
