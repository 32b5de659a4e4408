// GLib, GObject and GIO, loaded when the launcher first talks to the desktop's services
// (utils/lazy_library.hpp, platform/glib_support.hpp): the executable is not linked with them,
// and these forwarders define the part of their interface the launcher calls. A function the
// launcher starts to use needs a line here, under its library.
//
// Without the libraries `libraries_available()` is false and the callers fall back before
// calling any of these; the fallbacks below only keep a stray call harmless.

#include <cstdarg>

#pragma GCC visibility push(hidden)
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

// The casting macro of the same name would rewrite the forwarder's definition.
#undef g_object_ref
// So would the comparison that stands in for a call of g_str_equal.
#undef g_str_equal

namespace {
// Each forwarder below names one of these three objects as its first argument, and that choice
// decides in which library its function is looked up. constinit makes the compiler reject the
// definition unless the object can be set up without running code at startup, so a forwarder
// called from another file's static initialiser still finds it ready. The names carry the ABI
// number because the plain .so name usually comes with development packages alone.
constinit olvex::utils::LazyLibrary kGlib("libglib-2.0.so.0");
// Holds the object system: reference counting, type names and object construction. Value and main
// loop functions belong to kGlib, even where they serve GIO calls.
constinit olvex::utils::LazyLibrary kGobject("libgobject-2.0.so.0");
// GIO is built on the other two, so its calls take and return their types: g_dbus_connection_call
// is forwarded here, while the GVariant it sends is made through kGlib and the connection is
// released through kGobject.
constinit olvex::utils::LazyLibrary kGio("libgio-2.0.so.0");
}  // namespace

namespace olvex::platform::glib {

// Declared in platform/glib_support.hpp, whose classes hold GLib's types: included here after
// GLib's hidden declarations, they would be more visible than their members.
bool libraries_available();

// All three must be present, since one exchange with a desktop service crosses them: g_variant_new
// needs GLib, g_dbus_connection_call needs GIO and g_object_unref needs GObject. With GIO missing
// alone, the first two tests pass, the third fails and the answer is false, so callers take their
// fallback before they build anything. The tests run left to right and stop at the first failure,
// so a missing GLib means the other two are not asked at all.
bool libraries_available() { return kGlib.available() && kGobject.available() && kGio.available(); }

}  // namespace olvex::platform::glib

#pragma GCC visibility push(hidden)
extern "C" {

// libglib-2.0
OLVEX_LAZY_FORWARD_VOID(kGlib, g_free, (gpointer memory), (memory))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_error_free, (GError * error), (error))
OLVEX_LAZY_FORWARD(kGlib, gchar*, g_filename_to_uri, nullptr,
                   (const gchar* filename, const gchar* hostname, GError** error), (filename, hostname, error))
OLVEX_LAZY_FORWARD(kGlib, GMainContext*, g_main_context_new, nullptr, (void), ())
OLVEX_LAZY_FORWARD_VOID(kGlib, g_main_context_unref, (GMainContext * context), (context))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_main_context_push_thread_default, (GMainContext * context), (context))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_main_context_pop_thread_default, (GMainContext * context), (context))
OLVEX_LAZY_FORWARD(kGlib, gboolean, g_main_context_iteration, FALSE, (GMainContext * context, gboolean may_block),
                   (context, may_block))
OLVEX_LAZY_FORWARD(kGlib, GSource*, g_timeout_source_new, nullptr, (guint interval), (interval))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_source_set_callback,
                        (GSource * source, GSourceFunc func, gpointer data, GDestroyNotify notify),
                        (source, func, data, notify))
OLVEX_LAZY_FORWARD(kGlib, guint, g_source_attach, 0, (GSource * source, GMainContext* context), (source, context))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_source_destroy, (GSource * source), (source))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_source_unref, (GSource * source), (source))
OLVEX_LAZY_FORWARD(kGlib, const GVariantType*, g_variant_type_checked_, nullptr, (const gchar* type), (type))
OLVEX_LAZY_FORWARD(kGlib, GVariant*, g_variant_new_va, nullptr,
                   (const gchar* format, const gchar** end, va_list* values), (format, end, values))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_variant_get_va,
                        (GVariant * value, const gchar* format, const gchar** end, va_list* values),
                        (value, format, end, values))
OLVEX_LAZY_FORWARD(kGlib, GVariant*, g_variant_ref_sink, nullptr, (GVariant * value), (value))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_variant_unref, (GVariant * value), (value))

// The values follow the format string; the library's own walkers over a va_list take them.
GVariant* g_variant_new(const gchar* format, ...) {
  // A variadic function cannot hand its "..." on to another one, so the one-line macro does not
  // fit here and the arguments travel as a va_list. It has to be a local variable: on x86-64
  // va_list is an array type, and as a parameter it would decay to a pointer, so that its address
  // would no longer be a va_list*.
  va_list values;
  // Names the last fixed parameter; the values are read from the one after it.
  va_start(values, format);
  // The format alone tells how many values to read and how wide they are, and the compiler does
  // not check them here. With "(si)", "abc", 5 the walker takes a string pointer, then an int, and
  // makes a tuple of the two. A "t" takes 64 bits, so a plain 0 must be cast to guint64 first. The
  // null second argument means the format must be one complete type with nothing after it. If GLib
  // cannot be loaded, the forwarder's fallback makes this null.
  GVariant* made = g_variant_new_va(format, nullptr, &values);
  // Needed in the same function as va_start, which is why the result is held in a variable instead
  // of being returned directly. The library has moved the list forward through the pointer, so it
  // must not be read again here.
  va_end(values);
  // A new value carries a floating reference: a call that consumes it, such as
  // g_dbus_connection_call with its parameters, takes it over, while code that keeps the value
  // claims it with g_variant_ref_sink and later unrefs it.
  return made;
}

// The reverse of g_variant_new: here the variable arguments are addresses that the library writes
// to, one for each item of the format, and the format must match the value's type. The pointed-to
// variables need GLib's widths: "b" stores a four-byte gboolean, so the address of a one-byte C++
// bool would have its neighbours overwritten.
void g_variant_get(GVariant* value, const gchar* format, ...) {
  va_list values;
  va_start(values, format);
  // For a value of type "(su)", the format "(su)" stores a newly allocated string, which the
  // caller releases with g_free, and a guint32. With "(&su)" the string is borrowed instead and
  // lasts only as long as the value does. There is no result to test, and without GLib nothing is
  // written, so the caller's variables keep what they held before the call.
  g_variant_get_va(value, format, nullptr, &values);
  // Ends only the walk over the arguments; the value still belongs to the caller, who unrefs it.
  va_end(values);
}

// libgobject-2.0
OLVEX_LAZY_FORWARD(kGobject, gpointer, g_object_ref, nullptr, (gpointer object), (object))
OLVEX_LAZY_FORWARD_VOID(kGobject, g_object_unref, (gpointer object), (object))

// libgio-2.0
OLVEX_LAZY_FORWARD(kGio, GCancellable*, g_cancellable_new, nullptr, (void), ())
OLVEX_LAZY_FORWARD_VOID(kGio, g_cancellable_cancel, (GCancellable * cancellable), (cancellable))
OLVEX_LAZY_FORWARD(kGio, gboolean, g_cancellable_is_cancelled, FALSE, (GCancellable * cancellable), (cancellable))
OLVEX_LAZY_FORWARD_VOID(kGio, g_dbus_connection_new_for_address,
                        (const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),
                        (address, flags, observer, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kGio, GDBusConnection*, g_dbus_connection_new_for_address_finish, nullptr,
                   (GAsyncResult * result, GError** error), (result, error))
OLVEX_LAZY_FORWARD_VOID(kGio, g_dbus_connection_call,
                        (GDBusConnection * connection, const gchar* bus_name, const gchar* object_path,
                         const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                         const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),
                        (connection, bus_name, object_path, interface_name, method_name, parameters, reply_type,
                         flags, timeout_msec, cancellable, callback, data))
OLVEX_LAZY_FORWARD(kGio, GVariant*, g_dbus_connection_call_finish, nullptr,
                   (GDBusConnection * connection, GAsyncResult* result, GError** error), (connection, result, error))

// The desktop's proxy setting through GSettings (platform/desktop_proxy.cpp), each line under
// the library that holds it.
OLVEX_LAZY_FORWARD(kGlib, gboolean, g_variant_is_of_type, FALSE, (GVariant * value, const GVariantType* type),
                   (value, type))
OLVEX_LAZY_FORWARD(kGlib, const gchar*, g_variant_get_string, nullptr, (GVariant * value, gsize* length),
                   (value, length))
OLVEX_LAZY_FORWARD(kGlib, gint32, g_variant_get_int32, 0, (GVariant * value), (value))
OLVEX_LAZY_FORWARD(kGlib, const gchar**, g_variant_get_strv, nullptr, (GVariant * value, gsize* length),
                   (value, length))
OLVEX_LAZY_FORWARD(kGlib, GVariant*, g_variant_new_string, nullptr, (const gchar* text), (text))
OLVEX_LAZY_FORWARD(kGlib, GVariant*, g_variant_new_int32, nullptr, (gint32 number), (number))
OLVEX_LAZY_FORWARD(kGlib, GVariant*, g_variant_new_strv, nullptr, (const gchar* const* items, gssize length),
                   (items, length))
OLVEX_LAZY_FORWARD(kGobject, const gchar*, g_type_name, nullptr, (GType type), (type))
OLVEX_LAZY_FORWARD(kGobject, GObject*, g_object_new_with_properties, nullptr,
                   (GType type, guint count, const char* names[], const GValue values[]), (type, count, names, values))
OLVEX_LAZY_FORWARD(kGio, GSettingsSchemaSource*, g_settings_schema_source_get_default, nullptr, (void), ())
OLVEX_LAZY_FORWARD(kGio, GSettingsSchema*, g_settings_schema_source_lookup, nullptr,
                   (GSettingsSchemaSource * source, const gchar* id, gboolean recursive), (source, id, recursive))
OLVEX_LAZY_FORWARD_VOID(kGio, g_settings_schema_unref, (GSettingsSchema * schema), (schema))
OLVEX_LAZY_FORWARD(kGio, gboolean, g_settings_schema_has_key, FALSE, (GSettingsSchema * schema, const gchar* name),
                   (schema, name))
OLVEX_LAZY_FORWARD(kGio, GSettingsSchemaKey*, g_settings_schema_get_key, nullptr,
                   (GSettingsSchema * schema, const gchar* name), (schema, name))
OLVEX_LAZY_FORWARD_VOID(kGio, g_settings_schema_key_unref, (GSettingsSchemaKey * key), (key))
OLVEX_LAZY_FORWARD(kGio, gboolean, g_settings_schema_key_range_check, FALSE,
                   (GSettingsSchemaKey * key, GVariant* value), (key, value))
OLVEX_LAZY_FORWARD(kGio, GSettingsBackend*, g_settings_backend_get_default, nullptr, (void), ())
OLVEX_LAZY_FORWARD(kGio, GSettings*, g_settings_new_full, nullptr,
                   (GSettingsSchema * schema, GSettingsBackend* backend, const gchar* path), (schema, backend, path))
OLVEX_LAZY_FORWARD(kGio, GVariant*, g_settings_get_value, nullptr, (GSettings * settings, const gchar* key),
                   (settings, key))
OLVEX_LAZY_FORWARD(kGio, gboolean, g_settings_set_value, FALSE,
                   (GSettings * settings, const gchar* key, GVariant* value), (settings, key, value))
OLVEX_LAZY_FORWARD(kGio, gboolean, g_settings_is_writable, FALSE, (GSettings * settings, const gchar* name),
                   (settings, name))
OLVEX_LAZY_FORWARD_VOID(kGio, g_settings_reset, (GSettings * settings, const gchar* key), (settings, key))

// The keyring's attributes and items (platform/secret_store.cpp).
OLVEX_LAZY_FORWARD(kGlib, GHashTable*, g_hash_table_new_full, nullptr,
                   (GHashFunc hash, GEqualFunc equal, GDestroyNotify free_key, GDestroyNotify free_value),
                   (hash, equal, free_key, free_value))
OLVEX_LAZY_FORWARD(kGlib, gboolean, g_hash_table_insert, FALSE, (GHashTable * table, gpointer key, gpointer value),
                   (table, key, value))
OLVEX_LAZY_FORWARD(kGlib, gpointer, g_hash_table_lookup, nullptr, (GHashTable * table, gconstpointer key),
                   (table, key))
OLVEX_LAZY_FORWARD(kGlib, guint, g_hash_table_size, 0, (GHashTable * table), (table))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_hash_table_unref, (GHashTable * table), (table))
OLVEX_LAZY_FORWARD(kGlib, guint, g_str_hash, 0, (gconstpointer text), (text))
OLVEX_LAZY_FORWARD(kGlib, gboolean, g_str_equal, FALSE, (gconstpointer a, gconstpointer b), (a, b))
OLVEX_LAZY_FORWARD(kGlib, gchar*, g_strdup, nullptr, (const gchar* text), (text))
OLVEX_LAZY_FORWARD_VOID(kGlib, g_list_free_full, (GList * list, GDestroyNotify free_item), (list, free_item))

}  // extern "C"
#pragma GCC visibility pop
