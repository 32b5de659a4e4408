#pragma once
// The per-user system proxy switch: while acceleration runs, the desktop's proxy setting
// (platform/desktop_proxy.hpp) points at the local browser proxy. The take-over saves the values
// in force, first on disk ("acceleration-proxy.json", written through
// "acceleration-proxy.pending") and then for the caller, and writes the launcher's own; the
// restore puts the saved values back, but only while the setting still shows the launcher's
// address; the recovery does that restore from the file when a run ended without it. A session
// without that setting (no schema, no shared settings backend) is left alone: acceleration runs
// without the switch, and the log says why once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_proxy.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::accelerator {

// The local browser proxy's fixed address, as the setting's hosts and ports hold it.
inline constexpr std::string_view kOwnedProxyHost = "127.0.0.1";
inline constexpr std::int32_t kOwnedProxyPort = 17880;
inline constexpr std::string_view kOwnedProxyServer = "127.0.0.1:17880";
inline constexpr std::string_view kManualProxyMode = "manual";
inline constexpr std::string_view kProxyRecordName = "acceleration-proxy.json";
inline constexpr std::string_view kInvalidRecordMessage = "Invalid Olvex proxy recovery record";

// Loopback bypasses the proxy while it is the launcher's.
std::vector<std::string> loopback_bypass();

// The desktop's values in force before the take-over, and the address put in their place. An
// older build's record holds registry values instead, which are not read: none of the desktop's
// is there, and the desktop was never changed by it.
struct SystemProxySnapshot : platform::DesktopProxyValues {
  std::string owned_server;

  bool holds_desktop_values() const noexcept;
  friend bool operator==(const SystemProxySnapshot&, const SystemProxySnapshot&) = default;
};
OLVEX_RECORD_DECLARE(SystemProxySnapshot)

// Where the switch works: the desktop's setting and the file operations of the record.
struct SystemProxySite {
  platform::DesktopProxySetting& desktop;
  utils::FileOps& file_ops = utils::system_file_ops();
};

// True while the setting shows the launcher's address for both HTTP and HTTPS, turned on.
bool shows_owned_address(const platform::DesktopProxyValues& values, std::string_view owned_server);

// "acceleration-proxy.pending" beside the record.
std::filesystem::path pending_record_path(const std::filesystem::path& record);

// None, and nothing changed, where the session has no desktop proxy setting.
utils::Result<std::optional<SystemProxySnapshot>, utils::IoError> take_over_system_proxy(
    SystemProxySite site, const std::filesystem::path& record);
utils::Result<void, utils::IoError> restore_system_proxy(SystemProxySite site, const SystemProxySnapshot& snapshot);
// Nothing to do without a record; on success the record is gone, on failure it stays. A session
// without the setting keeps the record for one that has it.
utils::Result<void, utils::IoError> recover_system_proxy_from_record(SystemProxySite site,
                                                                     const std::filesystem::path& record);
// Once at start-up, before any command can start acceleration; a failure is logged.
void recover_system_proxy_at_startup(const shell::AppHandle& app);

}  // namespace olvex::accelerator
