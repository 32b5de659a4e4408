#pragma once
// The process-wide registry of long-running modpack jobs (an update preparation, an apply, an
// install): at most one per instance directory, keyed like the operation lock
// (instance_dir_key.hpp). A job registers first and holds its registration for its whole run;
// the registration is dropped with its handle on every path, a cancelled coroutine included.
//
// A preparation registers as pre-emptible: a waiting registration that meets one asks the
// prepare registry to abort it and tries again, while a job that must not wait is refused at
// once whatever it meets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/workspace/instance_dir_key.hpp"
#include "runtime/clock.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// Stored as one byte; of a registration met by another, only bit 0 counts: set means it may
// be pre-empted.
enum class InstanceJobKind : std::uint8_t {
  Exclusive = 0,
  Prepare = 1,
};

class InstanceJobRegistration {
 public:
  InstanceJobRegistration() = default;
  InstanceJobRegistration(InstanceJobRegistration&& other) noexcept;
  InstanceJobRegistration& operator=(InstanceJobRegistration&& other) noexcept;
  InstanceJobRegistration(const InstanceJobRegistration&) = delete;
  InstanceJobRegistration& operator=(const InstanceJobRegistration&) = delete;
  ~InstanceJobRegistration() { unregister_instance_job(); }

  // Takes the directory out of the registry now; later calls (and the destructor) do nothing.
  // A poisoned registry keeps the entry.
  void unregister_instance_job() noexcept;

 private:
  friend struct JobRegistryAccess;
  explicit InstanceJobRegistration(InstanceDirKey directory) : directory_(std::move(directory)), held_(true) {}

  InstanceDirKey directory_;
  bool held_ = false;
};

// The directory holds a registration of this kind byte; nothing was changed.
struct JobOccupied {
  std::uint8_t kind = 0;
  friend bool operator==(const JobOccupied&, const JobOccupied&) = default;
};
// The registry's lock is poisoned: its text.
struct JobRegistryFailed {
  std::string message;
};
using JobRegistrationOutcome = std::variant<InstanceJobRegistration, JobOccupied, JobRegistryFailed>;

// Registers the directory for a job of the kind unless it holds one already. Never waits.
JobRegistrationOutcome register_instance_job(const std::filesystem::path& directory, InstanceJobKind kind);

// Whether the directory holds a registration now.
bool is_instance_job_registered(const std::filesystem::path& directory);
// The same, with a poisoned registry counting as holding every directory.
bool instance_job_maybe_registered(const std::filesystem::path& directory);

// The form of the commands that must not wait: any registration met is "MODPACK_UPDATE_BUSY".
utils::Result<InstanceJobRegistration, std::string> register_exclusive_instance_job(
    const std::filesystem::path& directory);

inline constexpr int kAcquireJobAttempts = 500;
inline constexpr std::chrono::milliseconds kAcquireJobPause{10};

// The waiting form: up to 500 attempts 10 ms apart. A registration that may be pre-empted is
// asked to stop through cancel_prepare(prepare_key) before each pause (when a key is given);
// any other is "MODPACK_UPDATE_BUSY" at once, as is a preparation still there after the last
// attempt. A poisoned registry answers its text.
boost::asio::awaitable<utils::Result<InstanceJobRegistration, std::string>> acquire_instance_job(
    std::filesystem::path directory, InstanceJobKind kind, std::optional<std::string> prepare_key,
    runtime::Sleeper& sleeper = runtime::real_sleeper());

}  // namespace olvex::instance::modpack_update
