#pragma once
// The pack-location state of one channel version, shared by every pack-sourced file of a
// remote modpack built from it: the service's last answer to "where do these entries lie",
// the SHA-1 set it was asked for, the answer's generation, and counters of the range reads
// made through it. One asynchronous lock guards the answer and is held across a locate
// request, so one request per locator is in flight and those who waited find their SHA-1s
// covered. Answers are shared and never changed once stored.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "instance/modpack_update/packs/pack_location.hpp"
#include "runtime/async_mutex.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}

namespace olvex::instance::modpack_update::packs {

inline constexpr const char* kPacksLogTarget = "app_lib::instance::modpack_update::packs";

struct PackSourceError {
  // The service refused a range read (401, 403).
  struct Unavailable {};
  // A locate request answered 409, with the code it gave (possibly empty).
  struct Conflict {
    std::string code;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Unavailable, Conflict, Failed> value;

  static PackSourceError failed(std::string text) { return {Failed{std::move(text)}}; }
  bool unavailable() const noexcept { return std::holds_alternative<Unavailable>(value); }
};

// "MODPACK_UPDATE_PACK_UNAVAILABLE" for a refusal and for a conflict other than
// "NOT_LATEST", which is "MODPACK_UPDATE_STALE"; a failure keeps its text.
std::string remote_stale_error(const PackSourceError& error);

// How a locator reaches the pack service.
class PackSource {
 public:
  virtual ~PackSource() = default;
  virtual boost::asio::awaitable<utils::Result<Located, PackSourceError>> locate(std::int64_t version_id,
                                                                               std::vector<std::string> sha1s) = 0;
  // `length` bytes of the pack from `offset` into `path` (created or truncated).
  virtual boost::asio::awaitable<utils::Result<void, PackSourceError>> fetch(PackLocation location,
                                                                           std::uint64_t offset, std::uint64_t length,
                                                                           std::filesystem::path path) = 0;
  // The pauses between rounds of refused reads.
  virtual runtime::Sleeper& sleeper() = 0;
};

struct LocatorState {
  std::vector<std::string> located_sha1s;  // sorted by bytes, distinct
  std::shared_ptr<const Located> located;
  std::uint64_t generation = 0;
};

class PackLocator {
 public:
  PackLocator(std::shared_ptr<PackSource> source, std::int64_t version_id)
      : source_(std::move(source)), version_id_(version_id) {}
  PackLocator(const PackLocator&) = delete;
  PackLocator& operator=(const PackLocator&) = delete;

  std::int64_t version_id() const noexcept { return version_id_; }
  PackSource& source() const noexcept { return *source_; }
  runtime::AsyncMutex<LocatorState>& state() noexcept { return state_; }

  // The stored answer and its generation, taken under the lock; none without an answer.
  boost::asio::awaitable<std::optional<std::pair<std::shared_ptr<const Located>, std::uint64_t>>> snapshot();

  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> merged_batches{0};

 private:
  std::shared_ptr<PackSource> source_;
  std::int64_t version_id_;
  runtime::AsyncMutex<LocatorState> state_;
};

using PackLocatorHandle = std::shared_ptr<PackLocator>;

// One answer for exactly `sha1s`; an empty list is answered empty without a request.
boost::asio::awaitable<utils::Result<std::shared_ptr<const Located>, utils::OlvexError>> locate_pack_set(
    PackSource& source, std::int64_t version_id, std::vector<std::string> sha1s);

// Makes sure the stored answer covers `sha1s`; a request asks for exactly these (the old set is
// replaced, not merged) and raises the generation. A failure leaves the locator as it was.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> pack_locate_request(PackLocator& locator,
                                                                                 std::vector<std::string> sha1s);

// Asks again for the stored set after a refused read, unless another read already stored an
// answer newer than `generation`.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> renew_pack_location(PackLocator& locator,
                                                                            std::uint64_t generation);

}  // namespace olvex::instance::modpack_update::packs
