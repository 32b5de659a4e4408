#pragma once
// The upload step of a publish job: read the upload session from the channel service, keep the
// session's generation in the job record, and run upload passes over the parts the session does
// not hold yet, starting over when the service restarts the session (at most ten times in one
// job run). Parts that the session already holds are never sent again; a session restarted
// meanwhile is uploaded whole again.

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/upload_job.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

// "This version has no pack."
inline constexpr std::string_view kNoPack = "这个版本没有增量包";
inline constexpr std::uint64_t kDefaultUploadConcurrency = 3;
inline constexpr int kMostUploadRestarts = 10;
// Each part in flight, and the one read ahead, is held whole in memory, so the session's part
// size decides (concurrency + 1) × part size of the launcher's memory. Object stores allow parts
// up to 5 GiB, but the channel service announces 8 MiB parts; 128 MiB leaves that sixteenfold
// room while no session can make the launcher hold gigabytes.
inline constexpr std::uint64_t kMostUploadPartSize = std::uint64_t{128} << 20;
// "The platform asks for upload parts that are too large."
inline constexpr std::string_view kUploadPartTooLarge = "平台要求的上传分片过大";
// The most parts sent at once, whatever the session or the publish command asks: each one in
// flight holds its whole part (up to kMostUploadPartSize) in memory, so the number is memory too.
// The channel service asks for 4; past 8 a single upload gains nothing on one line.
inline constexpr std::uint64_t kMostUploadConcurrency = 8;

// What the upload session answer says.
struct UploadSessionState {
  std::uint32_t generation = 0;
  // Part numbers as the answer gives them, those outside 1 to partCount included.
  std::set<std::uint32_t> uploaded;
  std::uint64_t concurrency = kDefaultUploadConcurrency;
  friend bool operator==(const UploadSessionState&, const UploadSessionState&) = default;
};

// The session answer read against the generation the record holds: a session of another
// generation holds no part of this one.
UploadSessionState read_upload_session(const json::Value& answer, std::uint32_t recorded_generation);

// The bytes of the uploaded parts (the last part's own length), and the parts still to send in
// ascending order; numbers outside 1 to partCount are ignored.
std::uint64_t uploaded_bytes(const record::RecordedUpload& upload, std::uint64_t size, const std::set<std::uint32_t>& uploaded);
std::deque<std::uint32_t> remaining_parts(const record::RecordedUpload& upload, const std::set<std::uint32_t>& uploaded);

// Reads the session; fails with kUploadPartTooLarge (a part size above kMostUploadPartSize,
// before anything is asked), the request's error text, "MODPACK_UPLOAD_SESSION_GONE" (404, 410,
// or a session whose numbers cannot describe the pack), a refusal's message or the reading
// error's text.
boost::asio::awaitable<utils::Result<UploadSessionState, std::string>> fetch_upload_session(
    ChannelRoad road, const record::RecordedUpload& upload, std::uint64_t pack_size);

// Saves the job record, which holds the session's new generation by then; a failed save's text
// ends the upload.
using SaveRecord = std::function<boost::asio::awaitable<utils::Result<void, std::string>>(const record::JobRecord&)>;

// Marks the pack upload task started, uploads, and on success leaves it completed; a failure
// marks it failed with the text it answers. The record's upload generation follows the
// service's. A record without an upload session has nothing to upload and answers at once,
// the task untouched; one with a session but no pack fails with kNoPack.
boost::asio::awaitable<utils::Result<void, std::string>> upload_pack(UploadJob& job, record::JobRecord& record,
                                                                     SaveRecord save_record);

}  // namespace olvex::instance::modpack_publish::job
