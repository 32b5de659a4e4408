#pragma once
// The launcher's small layer over GLib, GObject and GIO, for the desktop services a Linux
// session offers on its bus or through its settings (the file manager, notifications, the
// keyring, the proxy settings).
//
// The three libraries are loaded when first called (glib_library.cpp, utils/lazy_library.hpp):
// the executable is not linked with them, so a machine without them still starts, and a start
// that never talks to the desktop never maps them. `libraries_available()` says whether they
// could be loaded; without them every call below reports that there is no bus.
//
// What it holds:
//   - owning handles for a GError, a GVariant and a GObject reference;
//   - `call_session_bus`, one method call on the user's session bus, connection included,
//     bounded as a whole (kSessionBusCallLimit). It blocks its caller: call it from the
//     blocking pool or a thread of its own, never from the dispatcher.
//
// It includes <gio/gio.h>: include it from source files only, never from a header that many
// files read.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "utils/result.hpp"

namespace olvex::platform {
class Environment;
}

namespace olvex::platform::glib {

// Whether libglib-2.0, libgobject-2.0 and libgio-2.0 could be opened (opens them).
bool libraries_available();

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
// Owns `value`, whether it came floating (g_variant_new) or as a full reference (a reply).
inline VariantPtr take_variant(GVariant* value) {
  return VariantPtr(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

struct ObjectUnref {
  void operator()(void* object) const noexcept { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The error's message with a D-Bus error's name prefix taken off; "unknown error" for none.
std::string error_text(const GError* error);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS when set and not empty, else
// "$XDG_RUNTIME_DIR/bus" when that is a socket; nothing when the session has no bus. A bus is
// never started for the launcher (GIO would try dbus-launch without these).
std::optional<std::string> session_bus_address(const Environment& env);

// One asynchronous step's result, delivered on the call's own main context by `on_ready`
// (the step's callback, with the Pending as its data).
struct Pending {
  GAsyncResult* result = nullptr;
};
void on_ready(GObject* source, GAsyncResult* result, gpointer pending);

// A main context of the call's own, the thread's default while the call runs, so that GIO
// delivers the call's results here and nowhere else; a deadline on it cancels whatever is
// still under way. Blocks its caller like call_session_bus.
class CallContext {
 public:
  explicit CallContext(std::chrono::milliseconds limit);
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  GCancellable* cancellable() const noexcept { return cancellable_; }
  bool timed_out() const;
  // The deadline set `limit` from now, for the next step of a call made of several steps, each
  // bounded on its own. A deadline that has passed stays passed: what did not answer in time
  // is not asked again.
  void renew_deadline(std::chrono::milliseconds limit);
  // "<what>: <the error's text>", or "<what>: no answer in time" once the deadline has passed.
  std::string failure_text(std::string_view what, const GError* error) const;

  // Runs the context until the step has delivered its result. A cancelled step still
  // delivers one (G_IO_ERROR_CANCELLED), so this ends by the deadline.
  ObjectPtr<GAsyncResult> wait(Pending& pending);

 private:
  GSource* attach_deadline(std::chrono::milliseconds limit);

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* deadline_;
};

struct BusMethod {
  std::string bus_name;
  std::string object_path;
  std::string interface_name;
  std::string method;
};

enum class BusFailureKind {
  no_bus,       // no address, the libraries are missing, or the bus cannot be reached
  call_failed,  // the bus answered, the call did not succeed (no such service, an error, no answer in time)
};
struct BusFailure {
  BusFailureKind kind = BusFailureKind::no_bus;
  std::string message;
};

// Connecting to the session bus and one call on it together take at most this long: a desktop
// service that does not answer in a second is treated as absent, and the caller falls back.
inline constexpr std::chrono::milliseconds kSessionBusCallLimit{1000};

// Calls `method` on a connection of its own to the session bus, closed after the call.
// `parameters` (a tuple GVariant, may be floating, may be null) is consumed. `reply_type` (a
// GVariant type string such as "()" or "(u)", or null for any) is checked by GIO. `limit` is
// capped at kSessionBusCallLimit.
utils::Result<VariantPtr, BusFailure> call_session_bus(const Environment& env, const BusMethod& method,
                                                       GVariant* parameters, const char* reply_type,
                                                       std::chrono::milliseconds limit = kSessionBusCallLimit);

}  // namespace olvex::platform::glib
