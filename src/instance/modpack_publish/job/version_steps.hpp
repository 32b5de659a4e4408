#pragma once
// The steps of a publish job around the upload that talk to the channel service about the
// version itself: where it stands when the job starts, the commit (three attempts, a status
// look before each repeat so that a commit that went through is never sent twice), and the wait
// while the platform processes the committed version.
//
// They only ask and answer: the job runner marks the card's tasks, saves the record and tells
// the pages from what they give back.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/channel_requests.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "runtime/clock.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kCommitFailed = "提交失败";
inline constexpr std::string_view kProcessingUnconfirmed = "暂时无法确认平台处理进度，请稍后重新启动启动器继续";
inline constexpr std::string_view kProcessingFailed = "平台处理增量包失败";
inline constexpr std::string_view kUploadSessionLapsed = "云盘上传会话已失效，需要重新上传";

inline constexpr int kCommitAttempts = 3;
inline constexpr runtime::Duration kCommitPause = std::chrono::seconds(4);
inline constexpr int kMostMissedStatusChecks = 30;
inline constexpr runtime::Duration kStatusPollPause = std::chrono::seconds(2);
inline constexpr runtime::Duration kStoppedLookPause = std::chrono::seconds(1);

// Where a publish job's steps take their time from.
struct StepTime {
  const runtime::Clock* clock = &runtime::real_clock();
  runtime::Sleeper* sleeper = &runtime::real_sleeper();
};

// The version's status text ("processing", "published", ..., empty when the answer has none),
// read strictly: no answer gives the request's error text, 404 that the version is gone, any
// other refusal its message, a body that is no JSON the reading error. Not retried.
boost::asio::awaitable<utils::Result<std::string, std::string>> read_initial_status(ChannelRoad road,
                                                                                   const record::JobRecord& job);

// Commits the version. Fails with "MODPACK_UPLOAD_SESSION_GONE" (410), "MODPACK_PUBLISH_STALE"
// (the refusal's code "PARENT_MISMATCH"), a refusal's message, or after three attempts the last
// error ("提交失败" when none got that far).
boost::asio::awaitable<utils::Result<void, std::string>> commit_version(ChannelRoad road, const record::JobRecord& job,
                                                                       StepTime time);

// How the wait for platform processing ended.
struct ProcessingEnd {
  enum class Kind {
    Published,  // `answer`: the status answer that said so, for the local finish
    Failed,     // the platform refused or failed the version; `reason`
    GaveUp,     // thirty checks in a row went unanswered; `reason`; the job stays resumable
  };
  Kind kind = Kind::GaveUp;
  json::Value answer;
  std::string reason;
};

// Looks at the version's status every 2 s (not while the card is stopped) until the platform
// reports it published or failed, or until thirty looks in a row get no answer.
boost::asio::awaitable<ProcessingEnd> watch_platform_processing(ChannelRoad road, const record::JobRecord& job,
                                                                std::function<bool()> group_stopped, StepTime time);

}  // namespace olvex::instance::modpack_publish::job
