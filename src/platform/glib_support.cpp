/*
 * Runs one D-Bus method call synchronously on top of GIO's asynchronous functions.
 * call_session_bus finds the bus address, sets up a CallContext and then starts two steps in turn,
 * connecting and calling. Each step gives its Pending to on_ready, and wait turns the private main
 * context until that Pending is filled. A timeout source on the same context cancels the
 * cancellable both steps share, so a slow step ends with an error. The context has to be pushed
 * before a step starts, because GIO picks the thread's default context at that moment for the
 * callback.
 */
#include "platform/glib_support.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/environment.hpp"

namespace olvex::platform::glib {

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  // The callback only borrows the result, so a reference is taken to keep it past the return; wait
  // passes that reference on to its caller.
  static_cast<Pending*>(data)->result = static_cast<GAsyncResult*>(g_object_ref(result));
}

namespace {

gboolean cancel_on_deadline(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  // Fires once. The CallContext still holds its own reference to the source, so destroying it
  // again later is harmless.
  return G_SOURCE_REMOVE;
}

}  // namespace

CallContext::CallContext(std::chrono::milliseconds limit)
    : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  g_main_context_push_thread_default(context_);
  deadline_ = attach_deadline(limit);
}

GSource* CallContext::attach_deadline(std::chrono::milliseconds limit) {
  GSource* deadline = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(deadline, cancel_on_deadline, cancellable_, nullptr);
  g_source_attach(deadline, context_);
  return deadline;
}

void CallContext::renew_deadline(std::chrono::milliseconds limit) {
  if (timed_out()) return;
  g_source_destroy(deadline_);
  g_source_unref(deadline_);
  deadline_ = attach_deadline(limit);
}

CallContext::~CallContext() {
  // The deadline goes first, so that the draining loop below cannot fire it. The cancellable is
  // released last: the source's callback data is a bare pointer to it that holds no reference.
  g_source_destroy(deadline_);
  g_source_unref(deadline_);
  // What the closed connection still queued here is let go with the context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
  g_object_unref(cancellable_);
}

bool CallContext::timed_out() const { return g_cancellable_is_cancelled(cancellable_) != FALSE; }

std::string CallContext::failure_text(std::string_view what, const GError* error) const {
  std::string text(what);
  // After a cancellation the GError would only say that the operation was cancelled, so the
  // timeout is reported in its place.
  text += timed_out() ? std::string(": no answer in time") : ": " + error_text(error);
  return text;
}

ObjectPtr<GAsyncResult> CallContext::wait(Pending& pending) {
  while (pending.result == nullptr) g_main_context_iteration(context_, TRUE);
  // Emptying the Pending leaves the returned pointer as the only owner of the reference.
  return ObjectPtr<GAsyncResult>(std::exchange(pending.result, nullptr));
}

namespace {

BusFailure failure(BusFailureKind kind, const CallContext& call, std::string_view what, const GError* error) {
  return BusFailure{kind, call.failure_text(what, error)};
}

}  // namespace

std::string error_text(const GError* error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  std::string text = error->message;
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name ..." reads better without
  // the transport's prefix.
  constexpr std::string_view kRemotePrefix = "GDBus.Error:";
  // Only the twelve characters of the prefix go. The error's own name stays, so the example above
  // starts with "org.freedesktop" afterwards.
  if (text.starts_with(kRemotePrefix)) text.erase(0, kRemotePrefix.size());
  return text;
}

std::optional<std::string> session_bus_address(const Environment& env) {
  if (auto address = env.get("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return *address;
  auto runtime_dir = env.get("XDG_RUNTIME_DIR");
  if (!runtime_dir || runtime_dir->empty()) return std::nullopt;
  const std::string socket = *runtime_dir + "/bus";
  struct stat info{};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

utils::Result<VariantPtr, BusFailure> call_session_bus(const Environment& env, const BusMethod& method,
                                                       GVariant* parameters, const char* reply_type,
                                                       std::chrono::milliseconds limit) {
  if (!libraries_available()) {
    return utils::fail(BusFailure{BusFailureKind::no_bus, "GLib's GIO library cannot be loaded"});
  }
  // Held until the call has taken its own reference, and released on every early return.
  VariantPtr arguments = take_variant(parameters);
  auto address = session_bus_address(env);
  if (!address) return utils::fail(BusFailure{BusFailureKind::no_bus, "the session has no bus"});

  // A limit of 0 or less becomes 1 ms and one of 5000 ms becomes 1000 ms, so the later casts to
  // guint and gint cannot wrap.
  limit = std::clamp(limit, std::chrono::milliseconds(1), kSessionBusCallLimit);
  CallContext call(limit);

  Pending connecting;
  // Both flags are needed: one makes this side authenticate as the client, the other sends the
  // Hello a message bus expects before any other message.
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, call.cancellable(), on_ready, &connecting);
  GError* raw_error = nullptr;
  // Declared after the CallContext, so it is released before it, and the context's destructor can
  // still run what the connection leaves queued.
  ObjectPtr<GDBusConnection> connection(
      g_dbus_connection_new_for_address_finish(call.wait(connecting).get(), &raw_error));
  ErrorPtr error(raw_error);
  if (!connection) return utils::fail(failure(BusFailureKind::no_bus, call, "cannot reach the session bus", error.get()));

  Pending calling;
  // This timeout counts from the start of this step, but the context's deadline has been running
  // since before the connecting. With a limit of 1000 ms and 700 ms spent connecting, the deadline
  // cancels the call after about 300 ms.
  g_dbus_connection_call(connection.get(), method.bus_name.c_str(), method.object_path.c_str(),
                         method.interface_name.c_str(), method.method.c_str(), arguments.get(),
                         reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                         static_cast<gint>(limit.count()), call.cancellable(), on_ready, &calling);
  // GIO expects the error slot to be null on entry to a finish function.
  raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(connection.get(), call.wait(calling).get(), &raw_error);
  error.reset(raw_error);
  if (reply == nullptr) {
    return utils::fail(failure(BusFailureKind::call_failed, call,
                               method.interface_name + "." + method.method, error.get()));
  }
  return take_variant(reply);
}

}  // namespace olvex::platform::glib
