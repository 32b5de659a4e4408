#pragma once
// The per-user system proxy switch: while acceleration runs, the Internet Settings values point
// at the local browser proxy. The take-over saves the values in force, first on disk
// ("acceleration-proxy.json", written through "acceleration-proxy.pending") and then for the
// caller, and writes the launcher's own; the restore puts the saved values back, but only while
// the setting still shows the launcher's address; the recovery does that restore from the file
// when a run ended without it. On this platform the values live in the registry stand-in
// (platform/user_registry.hpp): the desktop's own proxy setting is never changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class UserRegistry;
}
namespace olvex::shell {
class AppHandle;
}

namespace olvex::accelerator {

inline constexpr std::string_view kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// The launcher's "ProxyServer": the local browser proxy's fixed address.
inline constexpr std::string_view kOwnedProxyServer = "127.0.0.1:17880";
inline constexpr std::string_view kProxyOverrideValue = "<local>";
inline constexpr std::string_view kProxyRecordName = "acceleration-proxy.json";
inline constexpr std::string_view kInvalidRecordMessage = "Invalid Olvex proxy recovery record";

// The values in force before the take-over; none where a value was missing or unreadable.
struct SystemProxySnapshot {
  std::optional<std::uint32_t> proxy_enable;
  std::optional<std::string> proxy_server;
  std::optional<std::string> proxy_override;
  std::string owned_server;

  friend bool operator==(const SystemProxySnapshot&, const SystemProxySnapshot&) = default;
};
OLVEX_RECORD_DECLARE(SystemProxySnapshot)

// Tells the programs that follow the system's Internet settings that they changed. Nothing
// follows the stand-in, so the launcher's own does nothing; tests count the calls.
class ProxySettingsNotifier {
 public:
  virtual ~ProxySettingsNotifier() = default;
  virtual void settings_changed() = 0;
};
ProxySettingsNotifier& no_op_notifier() noexcept;

// Where the switch works: the registry, the file operations of the record, the notifier.
struct SystemProxySite {
  platform::UserRegistry& registry;
  utils::FileOps& file_ops = utils::system_file_ops();
  ProxySettingsNotifier& notifier = no_op_notifier();
};

// The values as read: a number kind for "ProxyEnable", a text kind for the texts (trailing NULs
// dropped); anything else counts as absent.
std::optional<std::uint32_t> read_proxy_enable(const platform::UserRegistry& registry);
std::optional<std::string> read_proxy_text(const platform::UserRegistry& registry, std::string_view name);

// "acceleration-proxy.pending" beside the record.
std::filesystem::path pending_record_path(const std::filesystem::path& record);

utils::Result<SystemProxySnapshot, utils::IoError> take_over_system_proxy(SystemProxySite site,
                                                                          const std::filesystem::path& record);
utils::Result<void, utils::IoError> restore_system_proxy(SystemProxySite site, const SystemProxySnapshot& snapshot);
// Nothing to do without a record; on success the record is gone, on failure it stays.
utils::Result<void, utils::IoError> recover_system_proxy_from_record(SystemProxySite site,
                                                                     const std::filesystem::path& record);
// Once at start-up, before any command can start acceleration; a failure is logged.
void recover_system_proxy_at_startup(const shell::AppHandle& app);

}  // namespace olvex::accelerator
