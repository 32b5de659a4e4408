#include "accelerator/system_proxy.hpp"

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/app_paths.hpp"
#include "platform/desktop_proxy.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::accelerator {

namespace {

// A member of the desktop's values as a member of the snapshot, which the record's table names.
template <class Member>
constexpr Member SystemProxySnapshot::*held(Member platform::DesktopProxyValues::*member) {
  return member;
}

}  // namespace

OLVEX_RECORD_DEFINE(SystemProxySnapshot, "SystemProxySnapshot", Lenient,
                    field("mode", held(&platform::DesktopProxyValues::mode), Optional),
                    field("http_host", held(&platform::DesktopProxyValues::http_host), Optional),
                    field("http_port", held(&platform::DesktopProxyValues::http_port), Optional),
                    field("https_host", held(&platform::DesktopProxyValues::https_host), Optional),
                    field("https_port", held(&platform::DesktopProxyValues::https_port), Optional),
                    field("ignore_hosts", held(&platform::DesktopProxyValues::ignore_hosts), Optional),
                    field("owned_server", &SystemProxySnapshot::owned_server, Required));

namespace {

constexpr std::string_view kLogTarget = "app_lib::accelerator";

using Status = utils::Result<void, utils::IoError>;

platform::DesktopProxyValues launcher_values() {
  return {std::string(kManualProxyMode), std::string(kOwnedProxyHost), kOwnedProxyPort,
          std::string(kOwnedProxyHost),  kOwnedProxyPort,              loopback_bypass()};
}

// Said once a run: every start of acceleration would say it again otherwise.
std::atomic<bool> unavailable_logged{false};

// Why the session's setting cannot be changed, logged the first time; none when it can.
bool desktop_unavailable(platform::DesktopProxySetting& desktop) {
  auto why = desktop.unavailable();
  if (!why) return false;
  if (!unavailable_logged.exchange(true)) {
    OLVEX_LOG_WARN(kLogTarget, "The desktop's proxy setting is left alone: {}", *why);
  }
  return true;
}

// The record into the pending file, flushed, then renamed over the record and the folder
// synced: a crash leaves no record or the whole one.
Status write_record(utils::FileOps& ops, const std::filesystem::path& record, std::string_view bytes) {
  if (record.has_parent_path()) OLVEX_CHECK(utils::create_dir_all(record.parent_path(), ops));
  const std::filesystem::path pending = pending_record_path(record);
  if (auto removed = ops.remove(pending); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(removed.error());
  }
  auto fd = ops.create_new(pending, 0644);
  if (!fd) return utils::fail(fd.error());
  Status written = utils::write_all(ops, *fd, bytes);
  if (written) written = ops.sync(*fd);
  Status closed = ops.close(*fd);
  if (!written) return written;
  if (!closed) return closed;
  OLVEX_CHECK(ops.rename(pending, record));
  return ops.sync_directory(record.has_parent_path() ? record.parent_path() : std::filesystem::path("."));
}

}  // namespace

std::vector<std::string> loopback_bypass() { return {"localhost", "127.0.0.0/8", "::1"}; }

bool SystemProxySnapshot::holds_desktop_values() const noexcept {
  return static_cast<const platform::DesktopProxyValues&>(*this) != platform::DesktopProxyValues{};
}

bool shows_owned_address(const platform::DesktopProxyValues& values, std::string_view owned_server) {
  auto owned = [&](const std::optional<std::string>& host, const std::optional<std::int32_t>& port) {
    return host && port && *host + ":" + std::to_string(*port) == owned_server;
  };
  return values.mode == kManualProxyMode && owned(values.http_host, values.http_port) &&
         owned(values.https_host, values.https_port);
}

std::filesystem::path pending_record_path(const std::filesystem::path& record) {
  std::filesystem::path pending = record;
  pending.replace_extension("pending");
  return pending;
}

utils::Result<std::optional<SystemProxySnapshot>, utils::IoError> take_over_system_proxy(
    SystemProxySite site, const std::filesystem::path& record) {
  OLVEX_CHECK(recover_system_proxy_from_record(site, record));
  if (desktop_unavailable(site.desktop)) return std::optional<SystemProxySnapshot>();
  OLVEX_TRY(const platform::DesktopProxyValues current, site.desktop.read());
  const SystemProxySnapshot snapshot{current, std::string(kOwnedProxyServer)};
  auto encoded = codec::encode_compact(snapshot);
  if (!encoded) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  if (auto written = write_record(site.file_ops, record, *encoded); !written) {
    // A record renamed into place whose folder would not sync still names values that were
    // never changed: gone, it cannot mislead a later recovery.
    (void)site.file_ops.remove(record);
    return utils::fail(written.error());
  }
  if (auto set = site.desktop.write(launcher_values()); !set) {
    if (site.desktop.write(snapshot)) (void)site.file_ops.remove(record);
    return utils::fail(set.error());
  }
  return std::optional<SystemProxySnapshot>(snapshot);
}

utils::Result<void, utils::IoError> restore_system_proxy(SystemProxySite site, const SystemProxySnapshot& snapshot) {
  // An older build's record: that run changed a file of the launcher's, never the desktop.
  if (!snapshot.holds_desktop_values()) return utils::ok;
  if (auto why = site.desktop.unavailable()) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::Unsupported, *why));
  }
  OLVEX_TRY(const platform::DesktopProxyValues current, site.desktop.read());
  // Someone changed the setting since the take-over: their values stay.
  if (!shows_owned_address(current, snapshot.owned_server)) return utils::ok;
  return site.desktop.write(snapshot);
}

utils::Result<void, utils::IoError> recover_system_proxy_from_record(SystemProxySite site,
                                                                     const std::filesystem::path& record) {
  auto text = utils::read_file(record);
  if (!text) {
    if (text.error().kind() == utils::IoErrorKind::NotFound) return utils::ok;
    return utils::fail(text.error());
  }
  SystemProxySnapshot snapshot;
  if (auto decoded = codec::decode_text(*text, snapshot); !decoded) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, decoded.error().to_string()));
  }
  if (snapshot.owned_server != kOwnedProxyServer) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, std::string(kInvalidRecordMessage)));
  }
  // The record waits for a session that has the setting it was taken from.
  if (snapshot.holds_desktop_values() && desktop_unavailable(site.desktop)) return utils::ok;
  OLVEX_CHECK(restore_system_proxy(site, snapshot));
  return site.file_ops.remove(record);
}

void recover_system_proxy_at_startup(const shell::AppHandle& app) {
  auto dir = app.paths().app_local_data_dir();
  if (!dir) return;
  SystemProxySite site{platform::desktop_proxy_setting()};
  if (auto recovered = recover_system_proxy_from_record(site, *dir / kProxyRecordName); !recovered) {
    OLVEX_LOG_ERROR(kLogTarget, "Failed to recover Olvex system proxy: {}", recovered.error().to_string());
  }
}

}  // namespace olvex::accelerator
