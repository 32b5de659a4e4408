#pragma once
// The IPv6 tunnel's process-wide state, the status its commands answer, the user's bypass
// settings and the tunnel directory ("ipv6" in the application's local data folder), which
// holds the core, its digest, the WARP device and the settings. The service sits behind one
// asynchronous mutex (ManagedIpv6Service); every tunnel command holds it for its whole work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_mutex.hpp"
#include "tasks/net/routing.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::platform {
class GameProcess;
}

namespace olvex::accelerator::ipv6 {

inline constexpr std::string_view kLogTarget = "app_lib::accelerator::ipv6";
inline constexpr std::string_view kRuntimeLogTarget = "app_lib::accelerator::ipv6::runtime";

// The release of the tunnel core that the launcher installs and runs.
inline constexpr std::string_view kCoreVersion = "v1.19.31";
inline constexpr std::string_view kTunnelDirName = "ipv6";
inline constexpr std::string_view kCoreDigestFile = "mihomo.sha256";
inline constexpr std::string_view kCoreDownloadFile = "mihomo.download";
inline constexpr std::string_view kDeviceFile = "device.json";
inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kConfigFile = "config.json";
inline constexpr std::string_view kCoreLogFile = "core.log";
// The mark of the running core's processes, written before its launch and removed at its end:
// what a killed launcher leaves for the next start to end.
inline constexpr std::string_view kCoreRunFile = "core-run.json";

// Followed by the system's reason.
inline constexpr std::string_view kProtectFailedPrefix = "无法保护 IPv6 免流凭据目录: ";

// Domains and address ranges whose traffic goes around the tunnel.
struct Ipv6Settings {
  std::vector<std::string> bypass;

  friend bool operator==(const Ipv6Settings&, const Ipv6Settings&) = default;
};
OLVEX_RECORD_DECLARE(Ipv6Settings)

// The campus's domain and IPv4 network, set by the build.
Ipv6Settings default_ipv6_settings();

struct Ipv6Status {
  bool supported = true;
  bool elevated = false;
  bool installed = false;
  bool running = false;
  std::optional<std::uint64_t> started_at;
  std::optional<std::string> error;
  Ipv6Settings settings;

  friend bool operator==(const Ipv6Status&, const Ipv6Status&) = default;
};
OLVEX_RECORD_DECLARE(Ipv6Status)

class CoreLog;

// The running tunnel core, a child process of the launcher that dies with it.
struct CoreProcess {
  std::shared_ptr<platform::GameProcess> process;
  // The environment entry ("NAME=VALUE") the core and every process it starts carry.
  std::string mark;
  // Reads the core's output into "core.log".
  std::shared_ptr<CoreLog> log;
};
// Kills the core with every process it started (its group, its descendants, what carries its
// mark), then waits for them (bounded), reaps the core and takes in the rest of its output.
// Never fails. Blocking (seconds at most): the blocking pool's work.
void kill_core_process(CoreProcess& core);

// Deletes "config.json" and, the core's processes ended, the record of their mark; a file
// already gone is no failure. Blocking.
utils::Result<void, std::string> remove_config(const std::filesystem::path& root);

struct Ipv6Service {
  std::optional<std::uint64_t> started_at;
  std::optional<CoreProcess> core;
  std::string controller_secret;
  std::optional<std::string> last_error;
  std::uint16_t controller_port = 0;
};

// The end of the service's core, whether it was stopped or found ended: the core killed and
// forgotten (kill_core_process), its start time cleared, and its files removed (remove_config),
// whose failure is the answer. The controller secret is the stop's to clear. Blocking.
utils::Result<void, std::string> forget_core(Ipv6Service& service, const std::filesystem::path& root);

using ManagedIpv6Service = runtime::AsyncMutex<Ipv6Service>;

// What the tunnel works with: the launcher's own in a run, fakes in tests.
struct Ipv6Host {
  runtime::Sleeper& sleeper;
  // The application's local data folder, which holds the tunnel directory.
  std::function<utils::Result<std::filesystem::path, std::string>()> local_data_dir;
  // The SHA-256 of the release archive, 64 lowercase hexadecimal digits; empty when the build
  // has none, and then no archive passes.
  std::string core_archive_sha256;
  // None: the process routing.
  std::optional<tasks::net::Routing> routing;
  utils::FileOps* file_ops = nullptr;

  utils::FileOps& ops() const { return file_ops != nullptr ? *file_ops : utils::system_file_ops(); }
};

// The archive digest this launcher was built with (OLVEX_TUNNEL_CORE_SHA256); empty when none.
std::string_view built_core_archive_sha256() noexcept;

utils::Result<std::filesystem::path, std::string> ipv6_root_dir(const Ipv6Host& host);
// "mihomo-v1.19.31" in the tunnel directory (an older build's "mihomo-v1.19.31.exe" is not it).
std::filesystem::path core_executable_path(const std::filesystem::path& root);

// Effective user 0, or CAP_NET_ADMIN in the effective set: what a TUN device needs. Any
// failure of the query counts as not elevated.
bool process_elevated();

// "settings.json", or the defaults when there is none; a file that is not a valid Ipv6Settings
// answers its JSON reader's text.
utils::Result<Ipv6Settings, std::string> read_ipv6_settings(const std::filesystem::path& root);
// Written compactly, replacing the old file whole.
utils::Result<void, std::string> write_ipv6_settings(const std::filesystem::path& root, const Ipv6Settings& settings,
                                                     utils::FileOps& ops = utils::system_file_ops());

// Reaps a core that has ended by itself: its exit goes into `last_error`, the core is forgotten
// and "config.json" deleted; what it leaves is ended on the blocking pool, with the service held.
boost::asio::awaitable<utils::Result<Ipv6Status, std::string>> ipv6_status_snapshot(Ipv6Service& service,
                                                                                  std::filesystem::path root);

// Creates the tunnel directory with its parents and leaves it to the current user alone (a
// real folder of the effective user, 0700). Blocking.
utils::Result<void, std::string> protect_ipv6_directory(const std::filesystem::path& root);

}  // namespace olvex::accelerator::ipv6
