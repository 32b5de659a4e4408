#include "accelerator/system_proxy.hpp"

#include <cerrno>
#include <utility>

#include "platform/app_paths.hpp"
#include "platform/user_registry.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::accelerator {

OLVEX_RECORD_DEFINE(SystemProxySnapshot, "SystemProxySnapshot", Lenient,
                    field("proxy_enable", &SystemProxySnapshot::proxy_enable, Optional),
                    field("proxy_server", &SystemProxySnapshot::proxy_server, Optional),
                    field("proxy_override", &SystemProxySnapshot::proxy_override, Optional),
                    field("owned_server", &SystemProxySnapshot::owned_server, Required));

namespace {

constexpr std::string_view kLogTarget = "app_lib::accelerator";
constexpr std::string_view kProxyEnable = "ProxyEnable";
constexpr std::string_view kProxyServer = "ProxyServer";
constexpr std::string_view kProxyOverride = "ProxyOverride";

class NoOpNotifier final : public ProxySettingsNotifier {
 public:
  void settings_changed() override {}
};

using Status = utils::Result<void, utils::IoError>;

Status write_text(platform::UserRegistry& registry, std::string_view name, std::string_view text) {
  return registry.set_value(kInternetSettingsKey, name, platform::RegistryValue::string(std::string(text)));
}

Status write_proxy_enable(platform::UserRegistry& registry, std::uint32_t value) {
  return registry.set_value(kInternetSettingsKey, kProxyEnable, platform::RegistryValue::dword(value));
}

// A value that is not there counts as deleted.
Status delete_proxy_value(platform::UserRegistry& registry, std::string_view name) {
  auto deleted = registry.delete_value(kInternetSettingsKey, name);
  if (!deleted) return utils::fail(deleted.error());
  return utils::ok;
}

Status set_acceleration_proxy_values(platform::UserRegistry& registry, const SystemProxySnapshot& snapshot) {
  OLVEX_CHECK(write_text(registry, kProxyServer, snapshot.owned_server));
  OLVEX_CHECK(write_text(registry, kProxyOverride, kProxyOverrideValue));
  return write_proxy_enable(registry, 1);
}

Status apply_proxy_snapshot(platform::UserRegistry& registry, const SystemProxySnapshot& snapshot) {
  if (snapshot.proxy_server) {
    OLVEX_CHECK(write_text(registry, kProxyServer, *snapshot.proxy_server));
  } else {
    OLVEX_CHECK(delete_proxy_value(registry, kProxyServer));
  }
  if (snapshot.proxy_override) {
    OLVEX_CHECK(write_text(registry, kProxyOverride, *snapshot.proxy_override));
  } else {
    OLVEX_CHECK(delete_proxy_value(registry, kProxyOverride));
  }
  if (snapshot.proxy_enable) return write_proxy_enable(registry, *snapshot.proxy_enable);
  return delete_proxy_value(registry, kProxyEnable);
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

ProxySettingsNotifier& no_op_notifier() noexcept {
  static NoOpNotifier notifier;
  return notifier;
}

std::optional<std::uint32_t> read_proxy_enable(const platform::UserRegistry& registry) {
  auto value = registry.get_value(kInternetSettingsKey, kProxyEnable);
  if (!value) return std::nullopt;
  return value->as_number();
}

std::optional<std::string> read_proxy_text(const platform::UserRegistry& registry, std::string_view name) {
  auto value = registry.get_value(kInternetSettingsKey, name);
  if (!value) return std::nullopt;
  auto text = value->as_text();
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return utils::utf8_lossy(*text);
}

std::filesystem::path pending_record_path(const std::filesystem::path& record) {
  std::filesystem::path pending = record;
  pending.replace_extension("pending");
  return pending;
}

utils::Result<SystemProxySnapshot, utils::IoError> take_over_system_proxy(SystemProxySite site,
                                                                          const std::filesystem::path& record) {
  OLVEX_CHECK(recover_system_proxy_from_record(site, record));
  SystemProxySnapshot snapshot{read_proxy_enable(site.registry), read_proxy_text(site.registry, kProxyServer),
                               read_proxy_text(site.registry, kProxyOverride), std::string(kOwnedProxyServer)};
  auto encoded = codec::encode_compact(snapshot);
  if (!encoded) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  if (auto written = write_record(site.file_ops, record, *encoded); !written) {
    // A record renamed into place whose folder would not sync still names values that were
    // never changed: gone, it cannot mislead a later recovery.
    (void)site.file_ops.remove(record);
    return utils::fail(written.error());
  }
  if (auto set = set_acceleration_proxy_values(site.registry, snapshot); !set) {
    if (apply_proxy_snapshot(site.registry, snapshot)) (void)site.file_ops.remove(record);
    site.notifier.settings_changed();
    return utils::fail(set.error());
  }
  site.notifier.settings_changed();
  return snapshot;
}

utils::Result<void, utils::IoError> restore_system_proxy(SystemProxySite site, const SystemProxySnapshot& snapshot) {
  const auto server = read_proxy_text(site.registry, kProxyServer);
  const auto enable = read_proxy_enable(site.registry);
  const bool still_ours = enable == 1u && server && *server == snapshot.owned_server;
  // Someone changed the setting since the take-over: their values stay.
  if (!still_ours) return utils::ok;
  OLVEX_CHECK(apply_proxy_snapshot(site.registry, snapshot));
  site.notifier.settings_changed();
  return utils::ok;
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
  OLVEX_CHECK(restore_system_proxy(site, snapshot));
  return site.file_ops.remove(record);
}

void recover_system_proxy_at_startup(const shell::AppHandle& app) {
  auto dir = app.paths().app_local_data_dir();
  if (!dir) return;
  SystemProxySite site{app.user_registry()};
  if (auto recovered = recover_system_proxy_from_record(site, *dir / kProxyRecordName); !recovered) {
    OLVEX_LOG_ERROR(kLogTarget, "Failed to recover Olvex system proxy: {}", recovered.error().to_string());
  }
}

}  // namespace olvex::accelerator
