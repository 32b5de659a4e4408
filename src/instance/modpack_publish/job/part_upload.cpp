#include "instance/modpack_publish/job/part_upload.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/job/job_log.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/single_waiter.hpp"
#include "tasks/net/body_source.hpp"
#include "tasks/net/body_text.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/signed_address.hpp"
#include "utils/file_fault.hpp"
#include "utils/logging/logger.hpp"
#include "utils/md5.hpp"
#include "utils/regular_file.hpp"
#include "utils/scalar_parse.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::instance::modpack_publish::job {

namespace net = tasks::net;
using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 4;
constexpr int kClockSkewResigns = 3;
constexpr int kCloudDownRun = 3;
constexpr std::size_t kXmlCodeLimit = 64;
// An object store's refusal is a short XML document.
constexpr std::size_t kRefusalBodyLimit = std::size_t{1} << 20;
constexpr std::array<runtime::Duration, 4> kProbeWaits = {60s, 120s, 300s, 600s};

std::string code_of(InstanceError error) { return std::string(code_text(error)); }

}  // namespace

// One part's bytes in pages of their own, given back to the system when the pass is done with
// them. From the allocator, a freed buffer of this size stayed resident in the arena of the
// blocking thread that read it, and a pass at 8 parts at once held three times its parts.
class PartBuffer {
 public:
  static std::unique_ptr<PartBuffer> make(std::size_t size) {
    void* pages = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    return std::unique_ptr<PartBuffer>(new PartBuffer(static_cast<char*>(pages), size));
  }
  ~PartBuffer() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
  }
  PartBuffer(const PartBuffer&) = delete;
  PartBuffer& operator=(const PartBuffer&) = delete;
  char* data() noexcept { return data_; }
  std::span<const char> bytes() const noexcept { return {data_, size_}; }
  std::size_t capacity() const noexcept { return capacity_; }
  // The bytes the next read fills, within the pages mapped.
  void resize(std::size_t size) noexcept { size_ = size; }

 private:
  PartBuffer(char* data, std::size_t size) : data_(data), capacity_(size), size_(size) {}
  char* data_;
  std::size_t capacity_;
  std::size_t size_;
};

// The part buffers of one pass, each taken again by a later read once its part is done with
// it: into a fresh mapping the read of 8 MiB took 5–6 ms (its page faults) against 2 ms into
// pages already touched, and unmapping it 0.5–1 ms on whichever thread let go of the part last
// (mostly the pass's own). It keeps no more idle buffers than the pass has parts read at once
// (those in flight and the one read ahead), so the pass holds no more than it did at its peak;
// the last buffer goes with the pass.
struct PartBufferPool : std::enable_shared_from_this<PartBufferPool> {
  explicit PartBufferPool(std::size_t most_idle) : kept(most_idle) {}

  // A buffer of `size` bytes, reused when an idle one is large enough.
  std::shared_ptr<PartBuffer> take(std::size_t size) {
    std::unique_ptr<PartBuffer> buffer;
    {
      std::lock_guard lock(mutex);
      auto fits = std::find_if(idle.begin(), idle.end(), [size](const auto& b) { return b->capacity() >= size; });
      if (fits != idle.end()) {
        buffer = std::move(*fits);
        idle.erase(fits);
      }
    }
    if (buffer) {
      buffer->resize(size);
    } else {
      buffer = PartBuffer::make(size);
      if (!buffer) return nullptr;
    }
    std::weak_ptr<PartBufferPool> pool = weak_from_this();
    return std::shared_ptr<PartBuffer>(buffer.release(), [pool](PartBuffer* done) {
      std::unique_ptr<PartBuffer> owned(done);
      if (auto alive = pool.lock()) alive->give_back(std::move(owned));
    });
  }

  void give_back(std::unique_ptr<PartBuffer> buffer) {
    std::lock_guard lock(mutex);
    if (idle.size() < kept) idle.push_back(std::move(buffer));
  }

  const std::size_t kept;
  std::mutex mutex;
  // Under mutex.
  std::vector<std::unique_ptr<PartBuffer>> idle;
};

std::shared_ptr<PartBufferPool> make_part_buffer_pool(std::size_t kept) { return std::make_shared<PartBufferPool>(kept); }

void drop_idle_part_buffers(PartBufferPool& pool) {
  std::vector<std::unique_ptr<PartBuffer>> dropped;
  {
    std::lock_guard lock(pool.mutex);
    dropped.swap(pool.idle);
  }
}

namespace {

// A result handed from a task that runs beside the part to the part, which waits for it once.
template <class T>
struct Handoff {
  runtime::SingleWaiter waiter;
  // Under waiter.mutex(); set once, when the task has ended.
  std::optional<utils::Result<T, std::string>> result;
};

// Runs `work` and hands its result over; an exception is handed over as its text.
template <class T>
boost::asio::awaitable<void> fill_handoff(std::shared_ptr<Handoff<T>> handoff,
                                          boost::asio::awaitable<utils::Result<T, std::string>> work) {
  utils::Result<T, std::string> result = utils::fail(std::string(kPartUploadFailed));
  try {
    result = co_await std::move(work);
  } catch (const std::exception& e) {
    result = utils::fail(std::string(e.what()));
  }
  {
    std::lock_guard lock(handoff->waiter.mutex());
    handoff->result = std::move(result);
  }
  handoff->waiter.wake();
}

template <class T>
boost::asio::awaitable<utils::Result<T, std::string>> take_handoff(Handoff<T>& handoff) {
  co_await handoff.waiter.wait_unless([&handoff] { return handoff.result.has_value(); });
  std::lock_guard lock(handoff.waiter.mutex());
  co_return std::move(*handoff.result);
}

// A part's MD5, taken on the blocking pool while the part is sent: only the store's answer is
// judged against it, and a digest before the send held the part back by as long as reading it
// (about 20 ms for 8 MiB, on every place of the concurrency).
using PartDigest = Handoff<std::string>;

struct PartBytes {
  std::shared_ptr<const PartBuffer> buffer;
  std::shared_ptr<PartDigest> digest;
};

// Blocking: the part's bytes read whole from the pack's bytes at `from`; its faults name `path`.
utils::Result<std::shared_ptr<const PartBuffer>, std::string> read_part(const std::filesystem::path& from,
                                                                        const std::filesystem::path& path,
                                                                        std::uint64_t offset, std::uint64_t length,
                                                                        PartBufferPool& buffers) {
  auto opened = utils::open_regular_file(from);
  if (!opened) return utils::fail(utils::wrap_file_fault(std::move(opened).error(), path).to_string());
  const utils::UniqueFd fd(*opened);
  const auto size = static_cast<std::size_t>(length);
  std::shared_ptr<PartBuffer> buffer = buffers.take(size);
  if (!buffer) {
    auto no_memory = utils::IoError::custom(utils::IoErrorKind::OutOfMemory, "out of memory");
    return utils::fail(utils::wrap_file_fault(std::move(no_memory), path).to_string());
  }
  std::uint64_t at = 0;
  while (at < length) {
    const ssize_t n = ::pread(fd.get(), buffer->data() + at, static_cast<std::size_t>(length - at),
                              static_cast<off_t>(offset + at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return utils::fail(utils::wrap_file_fault(utils::IoError::last_os_error(), path).to_string());
    if (n == 0) {
      auto short_file = utils::IoError::custom(utils::IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
      return utils::fail(utils::wrap_file_fault(std::move(short_file), path).to_string());
    }
    at += static_cast<std::uint64_t>(n);
  }
  return std::shared_ptr<const PartBuffer>(std::move(buffer));
}

boost::asio::awaitable<utils::Result<std::string, std::string>> part_md5(std::shared_ptr<const PartBuffer> buffer) {
  auto job = [buffer] {
    const std::span<const char> bytes = buffer->bytes();
    return utils::md5_hex(std::string_view(bytes.data(), bytes.size()));
  };
  auto made = co_await runtime::spawn_blocking(std::move(job));
  if (!made) co_return utils::fail(runtime::olvex_message(made.error()));
  co_return std::move(made).value();
}

// The part read, and its digest started beside what follows. The paths are the coroutine's own:
// a read ahead outlives the call that starts it.
boost::asio::awaitable<utils::Result<PartBytes, std::string>> read_part_now(std::filesystem::path from,
                                                                            std::filesystem::path path,
                                                                            std::uint64_t offset, std::uint64_t length,
                                                                            std::shared_ptr<PartBufferPool> buffers) {
  auto read_job = [from, path, offset, length, buffers] { return read_part(from, path, offset, length, *buffers); };
  auto read = co_await runtime::run_blocking(std::move(read_job));
  if (!read) co_return utils::fail(std::move(read).error());
  const auto executor = co_await boost::asio::this_coro::executor;
  std::shared_ptr<const PartBuffer> buffer = std::move(read).value();
  auto digest = std::make_shared<PartDigest>();
  boost::asio::co_spawn(executor, fill_handoff(digest, part_md5(buffer)), boost::asio::detached);
  co_return PartBytes{std::move(buffer), std::move(digest)};
}

}  // namespace

// The next part's bytes, read while the part before it is sent.
struct PartReadAhead : Handoff<PartBytes> {
  std::uint32_t part = 0;
};

namespace {

// What the slices of one attempt have handed over so far; written on the client's strand and
// read by the part once the answer is in.
struct AttemptCount {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> handed_over{false};
  std::atomic<runtime::TimePoint::rep> handed_over_at{0};
};

std::string sent_failure_text(const net::HttpError& error) {
  // The transport names the signed address; its query is the signature.
  return net::without_address_queries(net::describe_http_error(error));
}

bool is_cloud_unavailable(std::uint16_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// The signature to use for this attempt: cached, signed in another part's batch meanwhile, or
// signed now with a batch of this part and the next parts that lack one. Either a signature, a
// last error for the next attempt, or the end of the part.
struct Signing {
  std::optional<SignedPartRequest> signature;
  std::optional<std::string> retry_with;
  std::optional<PartOutcome> end;
};

std::optional<SignedPartRequest> cached_signature(PartUploadShared& shared, std::uint32_t part,
                                                  runtime::TimePoint now) {
  if (!part_signature_fresh(shared, part, now)) return std::nullopt;
  std::lock_guard lock(shared.signatures_mutex);
  auto found = shared.signatures.find(part);
  if (found == shared.signatures.end()) return std::nullopt;
  return found->second;
}

std::vector<std::uint32_t> signing_batch(PartUploadShared& shared, std::uint32_t part, runtime::TimePoint now) {
  std::vector<std::uint32_t> batch;
  {
    std::lock_guard remaining(shared.remaining_mutex);
    for (auto it = shared.remaining.lower_bound(part); it != shared.remaining.end() && batch.size() < kSignatureBatch;
         ++it) {
      if (!part_signature_fresh(shared, *it, now)) batch.push_back(*it);
    }
  }
  if (batch.empty()) batch.push_back(part);
  return batch;
}

boost::asio::awaitable<Signing> sign_batch(std::uint32_t part, const record::RecordedUpload& upload,
                                           PartUploadShared& shared, const UploadJob& job);

boost::asio::awaitable<Signing> obtain_signature(std::uint32_t part, const record::RecordedUpload& upload,
                                                 PartUploadShared& shared, const UploadJob& job) {
  if (auto cached = cached_signature(shared, part, job.clock->now())) co_return Signing{std::move(cached), {}, {}};
  auto held = co_await shared.signing.lock();
  if (auto cached = cached_signature(shared, part, job.clock->now())) co_return Signing{std::move(cached), {}, {}};
  Signing signing = co_await sign_batch(part, upload, shared, job);
  if (signing.signature) {
    shared.signing_answered.store(true, std::memory_order_relaxed);
  } else {
    shared.signing_refused.store(true, std::memory_order_relaxed);
  }
  co_return signing;
}

// Under the signing lock: the batch from `part` signed and its signatures merged.
boost::asio::awaitable<Signing> sign_batch(std::uint32_t part, const record::RecordedUpload& upload,
                                           PartUploadShared& shared, const UploadJob& job) {

  std::vector<std::uint32_t> batch = signing_batch(shared, part, job.clock->now());
  auto answer = co_await request_sign_parts(job.road, upload.id, upload.generation, std::move(batch));
  if (!answer) co_return Signing{{}, std::move(answer).error().message, {}};
  const runtime::TimePoint answered_at = job.clock->now();
  const std::uint16_t status = answer->status();
  if (status == 410) co_return Signing{{}, {}, PartOutcome::failed(code_of(InstanceError::ModpackUploadSessionGone))};
  if (!is_success_status(status)) {
    ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    if (status == 409) {
      if (auto generation = upload_restarted_generation(refused.detail, upload.generation)) {
        co_return Signing{{}, {}, PartOutcome::restarted(*generation)};
      }
      co_return Signing{{}, {}, PartOutcome::failed(std::move(refused.message))};
    }
    co_return Signing{{}, std::move(refused.message), {}};
  }
  auto body = co_await read_answer_json(*answer);
  if (!body) co_return Signing{{}, std::move(body).error().message, {}};
  auto signatures = read_signatures(*body, answered_at);
  if (!signatures) co_return Signing{{}, std::string(kUnreadableSignatures), {}};
  std::optional<SignedPartRequest> mine;
  {
    std::lock_guard lock(shared.signatures_mutex);
    for (auto& [number, signature] : *signatures) {
      if (number == part) mine = signature;
      shared.signatures.insert_or_assign(number, std::move(signature));
    }
  }
  if (!mine) co_return Signing{{}, std::string(kPartNotSigned), {}};
  co_return Signing{std::move(mine), {}, {}};
}

net::Request part_request(const SignedPartRequest& signature, std::shared_ptr<net::BodySource> body) {
  auto url = utils::url::Url::parse(signature.url);
  net::Request request(signature.method, url ? std::move(url).value() : utils::url::Url());
  for (const auto& header : signature.headers.items()) request.header(header.name, header.value);
  request.stream_body(std::move(body));
  return request;
}

// The probe of the cloud drive after a run of 5xx answers: none to go on with the part's next
// attempt, or the part's end.
boost::asio::awaitable<std::optional<PartOutcome>> probe_cloud_drive(const record::RecordedUpload& upload, const UploadJob& job) {
  std::size_t waited = 0;
  for (;;) {
    auto answer = co_await request_probe(job.road, upload.id, upload.generation);
    if (!answer) co_return PartOutcome::failed(std::move(answer).error().message);
    const std::uint16_t status = answer->status();
    if (is_success_status(status)) {
      auto body = co_await read_answer_json(*answer);
      if (!body) co_return PartOutcome::failed(std::move(body).error().message);
      const json::Value* result = body->is_object() ? body->find("result") : nullptr;
      if (result != nullptr && result->is_string() && result->as_string() == "restarted") {
        const json::Value* generation = body->find("generation");
        co_return PartOutcome::restarted(generation != nullptr && generation->is_u64()
                                             ? static_cast<std::uint32_t>(generation->as_u64())
                                             : 0);
      }
      co_return std::nullopt;
    }
    if (status != 503) co_return PartOutcome::failed(co_await publish_error_message(std::move(answer).value()));
    if (waited == kProbeWaits.size()) co_return std::nullopt;
    runtime::Duration wait = kProbeWaits[waited++];
    if (auto asked = retry_after_seconds(answer->headers())) {
      const runtime::Duration capped = *asked >= static_cast<std::uint64_t>(kLongestRetryAfter / 1s)
                                           ? kLongestRetryAfter
                                           : runtime::Duration(std::chrono::seconds(*asked));
      if (capped > wait) wait = capped;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    OLVEX_LOG_WARN(kJobLogTarget, "Upload {} probe found the cloud drive unavailable; waiting {}s before trying again",
                   upload.id, seconds);
    co_await job.sleeper->sleep(wait);
  }
}

boost::asio::awaitable<PartOutcome> report_part(std::uint32_t part, std::uint64_t length, const std::string& digest,
                                                const record::RecordedUpload& upload, const UploadJob& job) {
  auto answer = co_await request_report_part(job.road, upload.id, part, upload.generation, digest, length);
  if (!answer) co_return PartOutcome::failed(std::move(answer).error().message);
  const std::uint16_t status = answer->status();
  if (is_success_status(status)) co_return PartOutcome::done();
  if (status == 410) co_return PartOutcome::failed(code_of(InstanceError::ModpackUploadSessionGone));
  ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
  if (status == 409) {
    if (auto generation = upload_restarted_generation(refused.detail, upload.generation)) {
      co_return PartOutcome::restarted(*generation);
    }
  }
  co_return PartOutcome::failed(std::move(refused.message));
}

}  // namespace

bool part_signature_fresh(PartUploadShared& shared, std::uint32_t part, runtime::TimePoint now) {
  std::lock_guard lock(shared.signatures_mutex);
  auto found = shared.signatures.find(part);
  if (found == shared.signatures.end()) return false;
  // A signing instant the clock has not reached cannot be judged, and counts as fresh.
  if (found->second.signed_at > now) return true;
  return now - found->second.signed_at < kSignatureLifetime;
}

void forget_part_signature(PartUploadShared& shared, std::uint32_t part) {
  std::lock_guard lock(shared.signatures_mutex);
  shared.signatures.erase(part);
}

std::optional<std::string> xml_error_code(std::string_view body) {
  constexpr std::string_view kOpen = "<Code>";
  constexpr std::string_view kClose = "</Code>";
  const std::size_t open = body.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + kOpen.size();
  const std::size_t close = body.find(kClose, start);
  if (close == std::string_view::npos) return std::nullopt;
  // At most 64 characters: cut at a character boundary of the UTF-8 text.
  std::string_view code = body.substr(start, close - start);
  std::size_t end = 0;
  for (std::size_t chars = 0; end < code.size() && chars < kXmlCodeLimit; ++chars) {
    ++end;
    while (end < code.size() && (static_cast<unsigned char>(code[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(code.substr(0, end));
}

std::optional<std::uint32_t> upload_restarted_generation(const std::optional<json::Value>& detail,
                                                         std::uint32_t recorded_generation) {
  if (!detail || !detail->is_object()) return std::nullopt;
  const json::Value* code = detail->find("code");
  if (code == nullptr || !code->is_string() || code->as_string() != "UPLOAD_RESTARTED") return std::nullopt;
  const json::Value* generation = detail->find("generation");
  if (generation != nullptr && generation->is_u64()) return static_cast<std::uint32_t>(generation->as_u64());
  return static_cast<std::uint32_t>(recorded_generation + 1u);
}

std::optional<std::uint64_t> retry_after_seconds(const net::Headers& headers) {
  auto value = headers.get("Retry-After");
  if (!value || value->empty() || !net::is_visible_ascii(*value)) return std::nullopt;
  for (char c : *value) {
    if (c == '\t') return std::nullopt;
  }
  auto seconds = utils::parse_int<std::uint64_t>(*value);
  if (!seconds) return std::nullopt;
  return *seconds;
}

bool etag_matches(std::optional<std::string_view> etag, std::string_view digest) {
  std::string_view text = etag && net::is_visible_ascii(*etag) ? *etag : std::string_view();
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (text.size() != digest.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != digest[i]) return false;
  }
  return true;
}

std::optional<std::map<std::uint32_t, SignedPartRequest>> read_signatures(const json::Value& answer,
                                                                          runtime::TimePoint signed_at) {
  const json::Value* requests = answer.is_object() ? answer.find("requests") : nullptr;
  if (requests == nullptr || !requests->is_object()) return std::nullopt;
  std::map<std::uint32_t, SignedPartRequest> out;
  for (const auto& [key, value] : requests->as_object()) {
    auto number = utils::parse_int<std::uint32_t>(key);
    if (!number || !value.is_object()) continue;
    const json::Value* url = value.find("url");
    if (url == nullptr || !url->is_string() || !url->as_string().starts_with("https://")) continue;
    SignedPartRequest signature;
    signature.url = url->as_string();
    const json::Value* method = value.find("method");
    signature.method = method != nullptr && method->is_string() && net::is_valid_header_name(method->as_string())
                           ? method->as_string()
                           : std::string("PUT");
    if (const json::Value* headers = value.find("headers"); headers != nullptr && headers->is_object()) {
      for (const auto& [name, text] : headers->as_object()) {
        if (text.is_string()) signature.headers.add(name, text.as_string());
      }
    }
    signature.signed_at = signed_at;
    out.insert_or_assign(*number, std::move(signature));
  }
  return out;
}

bool may_sign_ahead(const PartUploadShared& shared) noexcept {
  return shared.signing_answered.load(std::memory_order_relaxed) && !shared.signing_refused.load(std::memory_order_relaxed);
}

boost::asio::awaitable<void> sign_part_ahead(std::uint32_t part, record::RecordedUpload upload,
                                             std::shared_ptr<PartUploadShared> shared,
                                             std::shared_ptr<const UploadJob> job) {
  (void)co_await obtain_signature(part, upload, *shared, *job);
}

std::shared_ptr<PartReadAhead> read_part_ahead(const boost::asio::any_io_executor& executor, std::uint32_t part,
                                               std::uint64_t length, const record::RecordedUpload& upload,
                                               const UploadJob& job, const PartUploadShared& shared) {
  auto ahead = std::make_shared<PartReadAhead>();
  ahead->part = part;
  std::shared_ptr<Handoff<PartBytes>> handoff = ahead;
  auto read = read_part_now(job.bytes_path(), job.pack_path, part_offset(upload, part), length, shared.buffers);
  boost::asio::co_spawn(executor, fill_handoff(std::move(handoff), std::move(read)), boost::asio::detached);
  return ahead;
}

std::uint32_t read_ahead_part(const PartReadAhead& ahead) { return ahead.part; }

boost::asio::awaitable<PartOutcome> upload_pack_part(std::uint32_t part, std::uint64_t length, record::RecordedUpload upload,
                                                     std::shared_ptr<PartUploadShared> shared,
                                                     std::shared_ptr<UploadProgress> progress,
                                                     std::shared_ptr<const UploadJob> job,
                                                     std::shared_ptr<PartReadAhead> ahead) {
  const runtime::TimePoint started = job->clock->now();
  // Each read awaited on its own line: GCC 12 mishandles a co_await inside "?:".
  utils::Result<PartBytes, std::string> read = utils::fail(std::string(kPartUploadFailed));
  if (ahead && ahead->part == part) {
    read = co_await take_handoff<PartBytes>(*ahead);
  } else {
    read = co_await read_part_now(job->bytes_path(), job->pack_path, part_offset(upload, part), length, shared->buffers);
  }
  ahead.reset();
  if (!read) co_return PartOutcome::failed(std::move(read).error());
  const PartBytes bytes = std::move(read).value();
  const runtime::Duration prepared = job->clock->now() - started;
  std::optional<std::string> digest;

  std::string last_error(kPartUploadFailed);
  int attempts = 0;
  int resigns = 0;
  int cloud_down_run = 0;
  bool mismatch_seen = false;
  for (;;) {
    if (attempts == kAttempts) co_return PartOutcome::failed(std::move(last_error));
    if (attempts >= 1) co_await job->sleeper->sleep(std::chrono::seconds(1 << attempts));
    ++attempts;

    Signing signing = co_await obtain_signature(part, upload, *shared, *job);
    if (signing.end) co_return std::move(*signing.end);
    if (signing.retry_with) {
      last_error = std::move(*signing.retry_with);
      continue;
    }
    const SignedPartRequest& signature = *signing.signature;

    auto count = std::make_shared<AttemptCount>();
    auto observe = [count, progress, length, clock = job->clock](std::uint64_t offset, std::size_t size) {
      // A slice sent again after a rewind counts once.
      const std::uint64_t end = offset + size;
      std::uint64_t before = count->sent.load(std::memory_order_relaxed);
      if (end <= before) return;
      count->sent.store(end, std::memory_order_relaxed);
      progress->add(end - before);
      if (end == length && !count->handed_over.exchange(true)) {
        count->handed_over_at.store(clock->now().time_since_epoch().count(), std::memory_order_release);
      }
    };
    net::Request request = part_request(signature, net::memory_body(bytes.buffer, bytes.buffer->bytes(), std::move(observe)));
    const runtime::TimePoint sent_at = job->clock->now();
    auto response = co_await job->road.client.send(std::move(request));
    if (!response) {
      progress->take_back(count->sent.load(std::memory_order_relaxed));
      std::string text = sent_failure_text(response.error());
      OLVEX_LOG_WARN(kJobLogTarget, "Part {}/{} (attempt {}): request failed: {}", part, upload.part_count, attempts,
                     text);
      last_error = std::move(text);
      continue;
    }
    const runtime::TimePoint answered_at = job->clock->now();
    const std::uint16_t status = response->status();
    std::string handed_over = "never";
    if (count->handed_over.load(std::memory_order_acquire)) {
      const runtime::TimePoint at{runtime::Duration(count->handed_over_at.load(std::memory_order_acquire))};
      handed_over = two_decimals(at - sent_at) + "s";
    }
    OLVEX_LOG_INFO(kJobLogTarget, "Part {}/{} (attempt {}): prepared in {}s, body handed over after {}, answered after {}s ({})",
                   part, upload.part_count, attempts, two_decimals(prepared), handed_over,
                   two_decimals(answered_at - sent_at), net::status_with_reason(status));

    // Read to its end, so that the connection goes back to the pool and the body has gone out
    // as far as it ever will before this attempt's bytes are settled.
    auto body = co_await response->read_all(kRefusalBodyLimit);
    const std::uint64_t sent = count->sent.load(std::memory_order_relaxed);
    if (is_success_status(status)) {
      if (sent < length) {
        progress->add(length - sent);
      } else {
        progress->take_back(sent - length);
      }
      if (!digest) {
        auto taken = co_await take_handoff(*bytes.digest);
        if (!taken) co_return PartOutcome::failed(std::move(taken).error());
        digest = std::move(taken).value();
      }
      const bool matches = etag_matches(response->headers().get("ETag"), *digest);
      if (matches) co_return co_await report_part(part, length, *digest, upload, *job);
      if (mismatch_seen) co_return PartOutcome::failed(code_of(InstanceError::ModpackUploadVerifyFailed));
      forget_part_signature(*shared, part);
      mismatch_seen = true;
      last_error = std::string(kEtagMismatch);
      continue;
    }

    progress->take_back(sent);
    const std::string text = body ? net::decode_body_text(*body, response->headers()) : std::string();
    const std::optional<std::string> code = xml_error_code(text);
    if (status == 403 && code == "RequestTimeTooSkewed" && resigns < kClockSkewResigns) {
      ++resigns;
      forget_part_signature(*shared, part);
      --attempts;
      continue;
    }
    if (is_cloud_unavailable(status)) {
      forget_part_signature(*shared, part);
      cloud_down_run = status >= 500 ? cloud_down_run + 1 : 0;
      last_error = code_of(InstanceError::ModpackUploadCloudUnavailable);
      if (cloud_down_run >= kCloudDownRun) {
        std::optional<PartOutcome> probed = co_await probe_cloud_drive(upload, *job);
        if (probed) co_return std::move(*probed);
        cloud_down_run = 0;
      }
      continue;
    }
    co_return PartOutcome::failed("HTTP " + net::status_with_reason(status) + ": " + code.value_or("UNKNOWN"));
  }
}

}  // namespace olvex::instance::modpack_publish::job
