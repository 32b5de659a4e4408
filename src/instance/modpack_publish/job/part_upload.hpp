#pragma once
// One part of a pack on its way to object storage: read from the pack file, signed by the
// channel service (in batches shared with the other parts of the pass), sent to the signed
// address while its digest (MD5) is taken on the blocking pool, its ETag checked against the
// digest and reported to the service. Up to
// four attempts with growing pauses; a clock-skew refusal is signed again without using one; a
// run of 5xx answers probes the cloud drive behind the session before the part tries again.
//
// Signed addresses are credentials: no log line or failure text carries their query.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/upload_job.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "tasks/net/headers.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kPartUploadFailed = "上传失败";
inline constexpr std::string_view kUnreadableSignatures = "平台返回了无法识别的签名";
inline constexpr std::string_view kPartNotSigned = "平台没有为这一片签名";
inline constexpr std::string_view kEtagMismatch = "云盘回报的 ETag 与本地 MD5 不一致，正在重传";

inline constexpr runtime::Duration kSignatureLifetime = std::chrono::seconds(600);
inline constexpr std::size_t kSignatureBatch = 8;
// A Retry-After beyond this is not waited for any longer.
inline constexpr runtime::Duration kLongestRetryAfter = std::chrono::minutes(10);

// How the service says to send one part.
struct SignedPartRequest {
  std::string url;  // always "https://..."
  std::string method;
  tasks::net::Headers headers;
  runtime::TimePoint signed_at{};
};

// The buffers that the parts of one pass are read into, reused from part to part.
struct PartBufferPool;
// A pool that keeps up to `kept` idle buffers: the most parts the pass reads at once.
std::shared_ptr<PartBufferPool> make_part_buffer_pool(std::size_t kept);
// Unmaps the pool's idle buffers: a pass that starts no part for now (its card stopped, its
// queue empty) does not hold its peak meanwhile.
void drop_idle_part_buffers(PartBufferPool& pool);

// What the part uploads of one pass share.
struct PartUploadShared {
  std::shared_ptr<PartBufferPool> buffers;
  // The parts of the pass not yet reported uploaded (waiting or in flight).
  std::mutex remaining_mutex;
  std::set<std::uint32_t> remaining;
  // Taken inside remaining_mutex while a batch is built, never the other way round.
  std::mutex signatures_mutex;
  std::map<std::uint32_t, SignedPartRequest> signatures;
  // One signing request of the pass at a time, so that parts signed in another part's batch do
  // not sign again.
  runtime::AsyncMutex<std::monostate> signing;
  // Whether a signing answer of the pass has signed what it was asked for, and whether one
  // has not (no answer, a refusal, nothing usable for the part that asked). A batch is signed
  // ahead of the part that needs it only between the two, so that a service that refuses sees
  // at most one signing request more than the parts' own attempts make.
  std::atomic<bool> signing_answered{false};
  std::atomic<bool> signing_refused{false};
};

struct PartOutcome {
  enum class Kind { Done, Restarted, Failed };
  Kind kind = Kind::Done;
  std::uint32_t generation = 0;  // Restarted
  std::string error;             // Failed

  static PartOutcome done() { return {}; }
  static PartOutcome restarted(std::uint32_t generation) { return {Kind::Restarted, generation, {}}; }
  static PartOutcome failed(std::string error) { return {Kind::Failed, 0, std::move(error)}; }
};

// A signature younger than 600 s, or one signed at an instant the clock has not reached.
bool part_signature_fresh(PartUploadShared& shared, std::uint32_t part, runtime::TimePoint now);
void forget_part_signature(PartUploadShared& shared, std::uint32_t part);

// The text between the first "<Code>" and the first "</Code>" after it, at most 64 characters.
std::optional<std::string> xml_error_code(std::string_view body);

// The new generation when a refusal's detail says the service restarted the session
// ({"code": "UPLOAD_RESTARTED", "generation": n}; without n the recorded one plus 1).
std::optional<std::uint32_t> upload_restarted_generation(const std::optional<json::Value>& detail,
                                                         std::uint32_t recorded_generation);

// Retry-After as a whole number of seconds ("120", "+5"); a date or anything else is none.
std::optional<std::uint64_t> retry_after_seconds(const tasks::net::Headers& headers);

// Whether an ETag names the digest: outer quotes dropped, capitals read as small letters; a
// missing one, or one with characters outside tab and visible ASCII, never does.
bool etag_matches(std::optional<std::string_view> etag, std::string_view digest);

// The part's signatures read from a signing answer's "requests"; none when that is no object.
std::optional<std::map<std::uint32_t, SignedPartRequest>> read_signatures(const json::Value& answer,
                                                                          runtime::TimePoint signed_at);

// A part's bytes being read on the blocking pool before its upload starts (its digest started
// once they are read), so that the next part's read runs while the parts before it are sent.
// It holds one part's buffer; one left unused gives it back once its read has ended.
struct PartReadAhead;

// Starts reading part `part` of `length` bytes of the job's pack on `executor`.
std::shared_ptr<PartReadAhead> read_part_ahead(const boost::asio::any_io_executor& executor, std::uint32_t part,
                                               std::uint64_t length, const record::RecordedUpload& upload,
                                               const UploadJob& job, const PartUploadShared& shared);
std::uint32_t read_ahead_part(const PartReadAhead& ahead);

// Whether the pass may sign a batch before a part asks for it: a signing answer of the pass
// has been usable and none has failed yet.
bool may_sign_ahead(const PartUploadShared& shared) noexcept;

// Signs the batch that part `part` would sign when it starts (it and the next parts of the
// remaining set without a fresh signature, at most 8), under the pass's signing lock, while the
// parts before it are sent. Nothing when its signature is fresh by the time the lock is held.
// Whatever the answer, the part signs again on its own when it finds no fresh signature, and
// so meets any refusal there.
boost::asio::awaitable<void> sign_part_ahead(std::uint32_t part, record::RecordedUpload upload,
                                             std::shared_ptr<PartUploadShared> shared,
                                             std::shared_ptr<const UploadJob> job);

// Uploads part `part` of `length` bytes, with the bytes of `ahead` when given (read for this
// part), else read now; the job is shared because a pass that ends leaves its other uploads to
// unwind on their own.
boost::asio::awaitable<PartOutcome> upload_pack_part(std::uint32_t part, std::uint64_t length, record::RecordedUpload upload,
                                                     std::shared_ptr<PartUploadShared> shared,
                                                     std::shared_ptr<UploadProgress> progress,
                                                     std::shared_ptr<const UploadJob> job,
                                                     std::shared_ptr<PartReadAhead> ahead = nullptr);

}  // namespace olvex::instance::modpack_publish::job
