#include "accelerator/ipv6/ipv6_service.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "accelerator/ipv6/core_log.hpp"
#include "platform/game_process.hpp"
#include "platform/private_folder.hpp"
#include "platform/process_tree.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/io_error.hpp"

namespace olvex::accelerator::ipv6 {

OLVEX_RECORD_DEFINE(Ipv6Settings, "Ipv6Settings", Lenient, field("bypass", &Ipv6Settings::bypass, Required));

OLVEX_RECORD_DEFINE(Ipv6Status, "Ipv6Status", Lenient, field("supported", &Ipv6Status::supported, Required),
                    field("elevated", &Ipv6Status::elevated, Required),
                    field("installed", &Ipv6Status::installed, Required),
                    field("running", &Ipv6Status::running, Required),
                    field("startedAt", &Ipv6Status::started_at, Optional),
                    field("error", &Ipv6Status::error, Optional),
                    field("settings", &Ipv6Status::settings, Required));

namespace fs = std::filesystem;

utils::Result<fs::path, std::string> ipv6_root_dir(const Ipv6Host& host) {
  auto local = host.local_data_dir();
  if (!local) return utils::fail(std::move(local).error());
  return *local / kTunnelDirName;
}

fs::path core_executable_path(const fs::path& root) { return root / ("mihomo-" + std::string(kCoreVersion)); }

bool process_elevated() {
  if (::geteuid() == 0) return true;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

utils::Result<Ipv6Settings, std::string> read_ipv6_settings(const fs::path& root) {
  auto text = utils::read_file(root / kSettingsFile);
  if (!text) {
    if (text.error().kind() == utils::IoErrorKind::NotFound) return default_ipv6_settings();
    return utils::fail(text.error().to_string());
  }
  Ipv6Settings settings;
  if (auto decoded = codec::decode_text(*text, settings); !decoded) return utils::fail(decoded.error().to_string());
  return settings;
}

utils::Result<void, std::string> write_ipv6_settings(const fs::path& root, const Ipv6Settings& settings,
                                                     utils::FileOps& ops) {
  auto text = codec::encode_compact(settings);
  if (!text) return utils::fail(text.error().to_string());
  if (auto written = utils::write_file_atomically(root / kSettingsFile, *text, ops); !written) {
    return utils::fail(written.error().to_string());
  }
  return utils::ok;
}

void kill_core_process(CoreProcess& core) {
  // Bounded: a core that ignores SIGKILL (stuck in the kernel) must not hang a stop.
  constexpr auto kReapLimit = std::chrono::seconds(5);
  // Once the processes holding the core's output are gone the pipe ends at once; the bound
  // only covers one that escaped the end (it cleared its environment and left its parent).
  constexpr auto kLogDrainLimit = std::chrono::seconds(1);
  if (!core.process) return;
  // While the core is unreaped its pid is its own, and its children are found through it.
  const pid_t root = core.process->reaped() ? 0 : core.process->pid();
  (void)platform::end_process_tree(root, core.mark, kReapLimit);
  (void)core.process->kill_group();
  auto ended = core.process->wait_exited_for(kReapLimit);
  if (ended && *ended) (void)core.process->reap();
  if (core.log) core.log->finish(kLogDrainLimit);
  // Orphans of other children (the game's) go to init again.
  (void)platform::set_child_subreaper(false);
}

utils::Result<void, std::string> remove_config(const fs::path& root) {
  for (const std::string_view name : {kConfigFile, kCoreRunFile}) {
    if (::unlink((root / name).c_str()) != 0 && errno != ENOENT) {
      return utils::fail(utils::IoError::from_errno(errno).to_string());
    }
  }
  return utils::ok;
}

utils::Result<void, std::string> forget_core(Ipv6Service& service, const fs::path& root) {
  if (service.core) kill_core_process(*service.core);
  service.core.reset();
  service.started_at.reset();
  return remove_config(root);
}

boost::asio::awaitable<utils::Result<Ipv6Status, std::string>> ipv6_status_snapshot(Ipv6Service& service,
                                                                                  fs::path root) {
  Ipv6Status status;
  // A core without a process handle cannot run; it is only forgotten.
  if (service.core && !service.core->process) service.core.reset();
  if (service.core) {
    auto ended = service.core->process->peek_exit();
    if (!ended) co_return utils::fail(std::move(ended).error());
    if (*ended) {
      service.last_error = "IPv6 免流核心已退出 (" + platform::exit_text(**ended) + ")，请查看 " + (root / kCoreLogFile).string();
      // The whole end is the job's, and the service stays held until it is over, cancelled or
      // not: a start let in earlier would have its files removed under it. A job that never ran
      // leaves the ended core to the next status.
      auto finish = [&service, root] { (void)forget_core(service, root); };
      (void)co_await runtime::spawn_blocking_borrowing(std::move(finish));
    }
  }
  status.running = service.core.has_value();
  status.elevated = process_elevated();
  struct stat info{};
  status.installed = ::stat(core_executable_path(root).c_str(), &info) == 0;
  auto settings = read_ipv6_settings(root);
  if (!settings) co_return utils::fail(std::move(settings).error());
  status.settings = std::move(*settings);
  status.supported = true;
  status.started_at = service.started_at;
  status.error = service.last_error;
  co_return status;
}

utils::Result<void, std::string> protect_ipv6_directory(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return utils::fail(utils::IoError::from_errno(ec.value()).to_string());
  if (auto narrowed = platform::narrow_to_private_folder(root); !narrowed) {
    return utils::fail(std::string(kProtectFailedPrefix) + narrowed.error());
  }
  return utils::ok;
}

}  // namespace olvex::accelerator::ipv6
