#pragma once
// One upload pass: every part of the pack that the session does not hold yet, several at a
// time, until all are reported (the pack upload task is then complete), the service restarts
// the session under a new generation, or a part fails. A one-second tick reports the bytes sent
// on the pack upload task; while the task card is stopped no new part starts.
//
// The part uploads run beside the pass on its executor (a runtime task's strand) and end with
// it: when the pass returns or is torn down, the uploads still in flight are cancelled.

#include <cstdint>
#include <deque>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/part_upload.hpp"
#include "instance/modpack_publish/job/upload_job.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr runtime::Duration kProgressTick = std::chrono::seconds(1);

// `upload` is the record's session and `pack_size` its pack's size; `queue` ascending;
// `concurrency` is the session's (the job's starting concurrency, while it has one, goes first
// and is used up; 0 counts as 1).
boost::asio::awaitable<PartOutcome> run_upload_pass(UploadJob& job, const record::RecordedUpload& upload,
                                                    std::uint64_t pack_size, std::deque<std::uint32_t> queue,
                                                    std::uint64_t concurrency, std::shared_ptr<UploadProgress> progress);

}  // namespace olvex::instance::modpack_publish::job
