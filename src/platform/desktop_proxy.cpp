#include "platform/desktop_proxy.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include "platform/glib_support.hpp"
// The backend's own header, for the session's default backend and its kind.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include "platform/environment.hpp"

namespace olvex::platform {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";
constexpr const char* kHttpsSchema = "org.gnome.system.proxy.https";

// Backends whose values no other program sees: GLib falls back to them when the session offers
// none, and a proxy written there would change nothing for the browsers.
constexpr std::array<std::string_view, 2> kUnsharedBackends = {"GMemorySettingsBackend", "GNullSettingsBackend"};
constexpr std::string_view kDconfBackend = "DConfSettingsBackend";

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const noexcept { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const noexcept { g_settings_schema_key_unref(key); }
};
using SchemaKeyPtr = std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref>;

utils::IoError settings_error(utils::IoErrorKind kind, std::string text) {
  return utils::IoError::custom(kind, "the desktop's proxy setting: " + std::move(text));
}

// What the session offers, found once: schemas and the default backend do not change while
// the process runs.
struct Discovery {
  std::optional<std::string> unavailable;
  GType backend_type = 0;
};

SchemaPtr lookup_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

Discovery discover() {
  if (!glib::libraries_available()) return {"GLib's GIO library cannot be loaded", 0};
  struct Needed {
    const char* schema;
    std::array<const char*, 2> keys;
  };
  const Needed needed[] = {{kProxySchema, {"mode", "ignore-hosts"}},
                           {kHttpSchema, {"host", "port"}},
                           {kHttpsSchema, {"host", "port"}}};
  for (const Needed& n : needed) {
    SchemaPtr schema = lookup_schema(n.schema);
    if (!schema) return {std::string("the settings schema ") + n.schema + " is not installed", 0};
    for (const char* key : n.keys) {
      if (g_settings_schema_has_key(schema.get(), key) == FALSE) {
        return {std::string("the settings schema ") + n.schema + " has no key " + key, 0};
      }
    }
  }
  glib::ObjectPtr<GSettingsBackend> backend(g_settings_backend_get_default());
  if (!backend) return {"no settings backend", 0};
  const GType type = G_OBJECT_TYPE(backend.get());
  const std::string_view name = g_type_name(type);
  for (std::string_view unshared : kUnsharedBackends) {
    if (name == unshared) return {"no settings backend shared with the desktop (GLib chose " + std::string(name) + ")", 0};
  }
  // dconf writes through its service on the session bus; without one GIO would start a bus.
  if (name == kDconfBackend && !glib::session_bus_address(process_environment())) {
    return {"the dconf settings backend needs a session bus, and this session has none", 0};
  }
  return {std::nullopt, type};
}

// One read or write: a main context of its own, the thread's default while it lasts, so that
// what the backend queues (change signals, file monitors) stays here and goes with it; and a
// fresh backend of the session's kind, which reads the stored values now, where the shared
// default one rereads another program's change only when a main loop runs.
class SettingsSession {
 public:
  explicit SettingsSession(GType backend_type) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    backend_.reset(reinterpret_cast<GSettingsBackend*>(g_object_new_with_properties(backend_type, 0, nullptr, nullptr)));
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      schemas_[i] = lookup_schema(ids_[i]);
      if (schemas_[i] && backend_) settings_[i].reset(g_settings_new_full(schemas_[i].get(), backend_.get(), nullptr));
    }
  }
  ~SettingsSession() {
    for (auto& settings : settings_) settings.reset();
    backend_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  SettingsSession(const SettingsSession&) = delete;
  SettingsSession& operator=(const SettingsSession&) = delete;

  // Waits until the backend has stored what was written (dconf writes through its service).
  // g_settings_sync() would wait for the shared default backend only, not for this one.
  void sync() {
    if (!backend_) return;
    auto* type = reinterpret_cast<GTypeInstance*>(backend_.get())->g_class;
    auto* backend_class = reinterpret_cast<GSettingsBackendClass*>(type);
    if (backend_class->sync != nullptr) backend_class->sync(backend_.get());
  }

  bool ready() const {
    for (const auto& settings : settings_) {
      if (!settings) return false;
    }
    return true;
  }

  // 0: the proxy itself, 1: HTTP, 2: HTTPS.
  utils::Result<glib::VariantPtr, utils::IoError> get(std::size_t which, const char* key, const char* type) {
    glib::VariantPtr value(g_settings_get_value(settings_[which].get(), key));
    if (!value || g_variant_is_of_type(value.get(), G_VARIANT_TYPE(type)) == FALSE) {
      return utils::fail(settings_error(utils::IoErrorKind::InvalidData, name(which, key) + " is not of type " + type));
    }
    return value;
  }

  // A value given is set, none puts the key back to its default.
  utils::Result<void, utils::IoError> put(std::size_t which, const char* key, GVariant* floating) {
    glib::VariantPtr value = glib::take_variant(floating);
    GSettings* settings = settings_[which].get();
    if (g_settings_is_writable(settings, key) == FALSE) {
      return utils::fail(settings_error(utils::IoErrorKind::PermissionDenied, name(which, key) + " is locked"));
    }
    if (!value) {
      g_settings_reset(settings, key);
      return utils::ok;
    }
    SchemaKeyPtr schema_key(g_settings_schema_get_key(schemas_[which].get(), key));
    if (g_settings_schema_key_range_check(schema_key.get(), value.get()) == FALSE) {
      return utils::fail(settings_error(utils::IoErrorKind::InvalidInput, name(which, key) + " does not take that value"));
    }
    if (g_settings_set_value(settings, key, value.get()) == FALSE) {
      return utils::fail(settings_error(utils::IoErrorKind::PermissionDenied, name(which, key) + " was not written"));
    }
    return utils::ok;
  }

 private:
  std::string name(std::size_t which, const char* key) const { return std::string(ids_[which]) + " " + key; }

  GMainContext* context_;
  glib::ObjectPtr<GSettingsBackend> backend_;
  static constexpr std::array<const char*, 3> ids_ = {kProxySchema, kHttpSchema, kHttpsSchema};
  std::array<SchemaPtr, 3> schemas_;
  std::array<glib::ObjectPtr<GSettings>, 3> settings_;
};

GVariant* optional_string(const std::optional<std::string>& text) {
  return text ? g_variant_new_string(text->c_str()) : nullptr;
}
GVariant* optional_int(const std::optional<std::int32_t>& number) {
  return number ? g_variant_new_int32(*number) : nullptr;
}
GVariant* optional_strv(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  std::vector<const gchar*> items;
  items.reserve(list->size());
  for (const std::string& item : *list) items.push_back(item.c_str());
  return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

class GSettingsProxy final : public DesktopProxySetting {
 public:
  std::optional<std::string> unavailable() override { return discovery().unavailable; }

  utils::Result<DesktopProxyValues, utils::IoError> read() override {
    const std::lock_guard lock(mutex_);
    return read_locked();
  }

  utils::Result<void, utils::IoError> write(const DesktopProxyValues& values) override {
    const std::lock_guard lock(mutex_);
    OLVEX_CHECK(write_locked(values));
    // A backend may take a write it then drops (dconf without its service): what a fresh read
    // finds is what the desktop's programs will see.
    OLVEX_TRY(const DesktopProxyValues kept, read_locked());
    auto same = [](const auto& given, const auto& found) { return !given || given == found; };
    if (!same(values.mode, kept.mode) || !same(values.http_host, kept.http_host) ||
        !same(values.http_port, kept.http_port) || !same(values.https_host, kept.https_host) ||
        !same(values.https_port, kept.https_port) || !same(values.ignore_hosts, kept.ignore_hosts)) {
      return utils::fail(settings_error(utils::IoErrorKind::Other, "the settings backend did not keep the values"));
    }
    return utils::ok;
  }

 private:
  utils::Result<DesktopProxyValues, utils::IoError> read_locked() {
    OLVEX_CHECK(usable());
    SettingsSession session(discovery().backend_type);
    if (!session.ready()) return utils::fail(not_opened());
    DesktopProxyValues values;
    OLVEX_TRY(auto mode, session.get(0, "mode", "s"));
    values.mode = g_variant_get_string(mode.get(), nullptr);
    OLVEX_TRY(auto ignore, session.get(0, "ignore-hosts", "as"));
    gsize count = 0;
    const gchar** hosts = g_variant_get_strv(ignore.get(), &count);
    values.ignore_hosts.emplace(hosts, hosts + count);
    g_free(static_cast<gpointer>(hosts));
    OLVEX_TRY(auto http_host, session.get(1, "host", "s"));
    values.http_host = g_variant_get_string(http_host.get(), nullptr);
    OLVEX_TRY(auto http_port, session.get(1, "port", "i"));
    values.http_port = g_variant_get_int32(http_port.get());
    OLVEX_TRY(auto https_host, session.get(2, "host", "s"));
    values.https_host = g_variant_get_string(https_host.get(), nullptr);
    OLVEX_TRY(auto https_port, session.get(2, "port", "i"));
    values.https_port = g_variant_get_int32(https_port.get());
    return values;
  }

  utils::Result<void, utils::IoError> write_locked(const DesktopProxyValues& values) {
    OLVEX_CHECK(usable());
    SettingsSession session(discovery().backend_type);
    if (!session.ready()) return utils::fail(not_opened());
    utils::Result<void, utils::IoError> written = session.put(1, "host", optional_string(values.http_host));
    if (written) written = session.put(1, "port", optional_int(values.http_port));
    if (written) written = session.put(2, "host", optional_string(values.https_host));
    if (written) written = session.put(2, "port", optional_int(values.https_port));
    if (written) written = session.put(0, "ignore-hosts", optional_strv(values.ignore_hosts));
    if (written) written = session.put(0, "mode", optional_string(values.mode));
    // What was written before a refusal reaches the store too, as the caller expects of a
    // write that stopped half-way.
    session.sync();
    return written;
  }

  static const Discovery& discovery() {
    static const Discovery found = discover();
    return found;
  }

  static utils::Result<void, utils::IoError> usable() {
    if (const auto& why = discovery().unavailable) return utils::fail(settings_error(utils::IoErrorKind::Unsupported, *why));
    return utils::ok;
  }
  static utils::IoError not_opened() {
    return settings_error(utils::IoErrorKind::Other, "its settings could not be opened");
  }

  std::mutex mutex_;
};

}  // namespace

DesktopProxySetting& desktop_proxy_setting() {
  static GSettingsProxy setting;
  return setting;
}

}  // namespace olvex::platform
