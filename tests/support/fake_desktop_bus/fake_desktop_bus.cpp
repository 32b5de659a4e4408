// A stand-in for the desktop's services on a test's own session bus: the file manager
// (org.freedesktop.FileManager1) and the notification server (org.freedesktop.Notifications).
// Each call it receives is appended to the record file as one JSON line, before it answers.
//
//   fake_desktop_bus --record <file> [--file-manager] [--notifications] [--silent]
//
// It connects to $DBUS_SESSION_BUS_ADDRESS, owns the names asked for, prints "ready" on standard
// output once it holds them all, and runs until killed. --silent records calls and never answers
// them, as a hung service would.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string record_path;
bool silent = false;
int names_wanted = 0;
int names_held = 0;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void record(const std::string& line) {
  std::ofstream out(record_path, std::ios::app);
  out << line << '\n';
}

std::string string_array(GVariant* array) {
  std::string out = "[";
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* item = nullptr;
  bool first = true;
  while (g_variant_iter_next(&iter, "&s", &item)) {
    if (!first) out += ",";
    first = false;
    out += quoted(item);
  }
  return out + "]";
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  static guint32 next_id = 1;
  std::string line = "{\"interface\":" + quoted(interface) + ",\"method\":" + quoted(method);
  GVariant* reply = nullptr;
  if (std::strcmp(method, "ShowItems") == 0 || std::strcmp(method, "ShowFolders") == 0) {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    const gchar* startup = nullptr;
    g_variant_get_child(parameters, 1, "&s", &startup);
    line += ",\"uris\":" + string_array(uris) + ",\"startup\":" + quoted(startup);
    g_variant_unref(uris);
    reply = g_variant_new("()");
  } else if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    g_variant_get_child(parameters, 7, "i", &timeout);
    line += ",\"app_name\":" + quoted(app) + ",\"replaces\":" + std::to_string(replaces) +
            ",\"app_icon\":" + quoted(icon) + ",\"summary\":" + quoted(summary) + ",\"body\":" + quoted(body) +
            ",\"timeout\":" + std::to_string(timeout);
    reply = g_variant_new("(u)", next_id++);
  } else {
    reply = nullptr;
  }
  record(line + "}");
  if (silent) {
    // Never answered: the caller's own time limit ends its wait.
    if (reply != nullptr) g_variant_unref(g_variant_ref_sink(reply));
    g_object_ref(invocation);
    return;
  }
  if (reply == nullptr) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  } else {
    g_dbus_method_invocation_return_value(invocation, reply);
  }
}

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface></node>";

const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

void serve(GDBusConnection* connection, const char* xml, const char* path, const char* name) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  if (node == nullptr || g_dbus_connection_register_object(connection, path, node->interfaces[0], &kVtable,
                                                           nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "fake_desktop_bus: %s\n", error != nullptr ? error->message : "cannot serve");
    std::exit(1);
  }
  ++names_wanted;
  g_bus_own_name_on_connection(
      connection, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer) {
        if (++names_held == names_wanted) {
          std::printf("ready\n");
          std::fflush(stdout);
        }
      },
      [](GDBusConnection*, const gchar* lost, gpointer) {
        std::fprintf(stderr, "fake_desktop_bus: cannot own %s\n", lost);
        std::exit(1);
      },
      nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool file_manager = false;
  bool notifications = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--record" && i + 1 < argc) {
      record_path = argv[++i];
    } else if (arg == "--file-manager") {
      file_manager = true;
    } else if (arg == "--notifications") {
      notifications = true;
    } else if (arg == "--silent") {
      silent = true;
    } else {
      std::fprintf(stderr, "fake_desktop_bus: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (record_path.empty()) {
    std::fprintf(stderr, "fake_desktop_bus: --record <file> is needed\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "fake_desktop_bus: %s\n", error->message);
    return 1;
  }
  if (file_manager) serve(connection, kFileManagerXml, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1");
  if (notifications) {
    serve(connection, kNotificationsXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications");
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
