#pragma once
// The publish job's six calls to the channel service (version status, upload session, commit,
// part signing, part report, cloud-drive probe), each sent as the signed-in member through the
// authorised request, which answers the response whatever its status; and the one status check
// of a version that the job and its wait for platform processing share. Refused answers are read
// with read_service_error: "detail" (any kind), its message and its code.
//
// Version ids go into paths in decimal, part numbers in decimal, upload ids percent-encoded as
// one path segment, so an id from the platform cannot name another resource.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

// "The version is no longer on the platform; discard this job and publish again."
inline constexpr std::string_view kVersionGone = "平台上已找不到这个版本，请放弃这个任务后重新发布";

// What one call needs: the application, the member's road to the service and the client it goes
// through (the transfer client of the job).
struct ChannelRoad {
  shell::AppHandle app;
  PublisherAccess access;
  tasks::net::HttpClient client;
};

// Whether an upload id can go into a path as one segment; "", "." and ".." cannot, and a call
// with such an id fails with "MODPACK_UPDATE_REMOTE_INVALID" before anything is sent.
bool is_usable_upload_id(std::string_view upload_id);

// GET "/versions/{id}/status".
boost::asio::awaitable<ServiceAnswer> request_version_status(ChannelRoad road, std::int64_t version_id);
// GET "/uploads/{id}".
boost::asio::awaitable<ServiceAnswer> request_upload_session(ChannelRoad road, std::string upload_id);
// POST "/versions/{id}/commit", no body.
boost::asio::awaitable<ServiceAnswer> request_commit(ChannelRoad road, std::int64_t version_id);
// POST "/uploads/{id}/parts/sign" with {"generation", "parts"} (the numbers sorted ascending).
boost::asio::awaitable<ServiceAnswer> request_sign_parts(ChannelRoad road, std::string upload_id,
                                                         std::uint32_t generation, std::vector<std::uint32_t> parts);
// PUT "/uploads/{id}/parts/{n}" with {"generation", "etag", "size"}.
boost::asio::awaitable<ServiceAnswer> request_report_part(ChannelRoad road, std::string upload_id,
                                                          std::uint32_t part, std::uint32_t generation,
                                                          std::string etag, std::uint64_t size);
// POST "/uploads/{id}/probe" with {"generation"}.
boost::asio::awaitable<ServiceAnswer> request_probe(ChannelRoad road, std::string upload_id, std::uint32_t generation);

// The message of a refused answer alone (its body consumed).
boost::asio::awaitable<std::string> publish_error_message(tasks::net::Response response);

struct VersionStatusCheck {
  enum class Kind {
    Answered,    // `value`: the JSON of a 2xx answer
    Rejected,    // `error`: a refusal another try will not change
    Unanswered,  // no usable answer this time
  };
  Kind kind = Kind::Unanswered;
  json::Value value;
  std::string error;
};

// Never fails. No answer, 408, 429, 5xx and a 2xx body that is not JSON are Unanswered (each
// logged as a warning); 404 is Rejected with kVersionGone, its body unread; any other refusal is
// Rejected with its message.
boost::asio::awaitable<VersionStatusCheck> check_version_status(ChannelRoad road, const record::JobRecord& job);

// The member "status" of a status answer when it is a text, else empty.
std::string status_text(const json::Value& answer);

// A new transfer client under the launcher's proxy settings.
utils::Result<tasks::net::HttpClient, utils::OlvexError> publish_transfer_client(const shell::AppHandle& app);

}  // namespace olvex::instance::modpack_publish::job
