/*
 * Checks where the session bus address comes from and how one method call on that bus ends: with a
 * reply, with call_failed or with no_bus. Each case passes its own MapEnvironment, so the
 * variables of the desktop that runs the tests do not decide the result. The call tests point
 * DBUS_SESSION_BUS_ADDRESS at a PrivateSessionBus and start services on it only when the called
 * name needs an owner. The bus keeps a list of the calls its services got, which tells a reply
 * that was refused from a call that was never delivered.
 */
#include "platform/glib_support.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/environment.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"

namespace olvex::platform::glib {
namespace {

const BusMethod kShowItems{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems"};

// Builds the tuple (ass): the list of URIs and an empty second string. The ^as form reads the
// array up to its null entry and copies the strings, so uris may go out of scope on return.
// g_variant_new gives a floating reference, so each call below builds a value of its own.
GVariant* show_items_arguments(const char* uri) {
  const gchar* const uris[] = {uri, nullptr};
  return g_variant_new("(^ass)", uris, "");
}

TEST(SessionBusAddressTest, ComesFromTheVariableOrTheRuntimeFoldersSocketAndNothingElse) {
  test::TempDir runtime;
  EXPECT_EQ(session_bus_address(MapEnvironment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}})), "unix:path=/x");
  // No socket there: a session without a bus, and none is started for it.
  EXPECT_EQ(session_bus_address(MapEnvironment({{"XDG_RUNTIME_DIR", runtime.path().string()}})), std::nullopt);
  // There is no runtime folder to fall back on here, and the empty value comes back as no address,
  // not as an empty one.
  EXPECT_EQ(session_bus_address(MapEnvironment({{"DBUS_SESSION_BUS_ADDRESS", ""}})), std::nullopt);
  EXPECT_EQ(session_bus_address(MapEnvironment()), std::nullopt);

  // A plain file named "bus" is no bus.
  { std::FILE* file = std::fopen((runtime / "bus").c_str(), "w"); ASSERT_NE(file, nullptr); std::fclose(file); }
  EXPECT_EQ(session_bus_address(MapEnvironment({{"XDG_RUNTIME_DIR", runtime.path().string()}})), std::nullopt);
  ::unlink((runtime / "bus").c_str());

  // bind alone creates the socket's file; without listen a connection would be refused. The
  // address is found all the same, so the lookup needs a socket at that path and nobody answering
  // on it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (runtime / "bus").string();
  // The path has to fit sun_path, 108 bytes on Linux with the ending zero, for the socket to be
  // bound under the name the lookup expects.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(session_bus_address(MapEnvironment({{"XDG_RUNTIME_DIR", runtime.path().string()}})),
            "unix:path=" + socket_path);
  ::close(fd);
}

TEST(SessionBusCallTest, AnswersTheReplyOrSaysWhyNot) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  MapEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});

  // Nobody owns the name yet: the bus answers, the call fails.
  auto unknown = call_session_bus(env, kShowItems, show_items_arguments("file:///a"), "()");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, BusFailureKind::call_failed);
  EXPECT_NE(unknown.error().message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << unknown.error().message;

  ASSERT_TRUE(bus.start_services({"--file-manager", "--notifications"})) << bus.error();
  auto shown = call_session_bus(env, kShowItems, show_items_arguments("file:///a"), "()");
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_NE(shown->get(), nullptr);

  // A reply of another type than asked is refused.
  auto mistyped = call_session_bus(env, kShowItems, show_items_arguments("file:///b"), "(u)");
  ASSERT_FALSE(mistyped);
  EXPECT_EQ(mistyped.error().kind, BusFailureKind::call_failed);
  // Two of the three calls were delivered: the first found no owner for the name, and the mistyped
  // one reached the service before its reply was refused. A failure over the reply's type
  // therefore does not mean that the method did not run.
  EXPECT_EQ(bus.calls().size(), 2u);
}

TEST(SessionBusCallTest, AServiceThatNeverAnswersEndsAtTheLimit) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  ASSERT_TRUE(bus.start_services({"--file-manager", "--silent"})) << bus.error();
  MapEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  // Asked for longer than the cap: the cap holds (GIO's own default would wait 25 s).
  auto silent = call_session_bus(env, kShowItems, show_items_arguments("file:///a"), "()", std::chrono::minutes(1));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, BusFailureKind::call_failed);
  EXPECT_NE(silent.error().message.find("no answer in time"), std::string::npos) << silent.error().message;
  // The silent service did get the call, and got it once: running into the limit does not send it
  // again.
  EXPECT_EQ(bus.calls().size(), 1u);
}

TEST(SessionBusCallTest, NoBusIsReportedAsSuch) {
  test::TempDir folder;
  // No address at all, an address with no socket behind it, and text that is no address. All three
  // must end as no_bus, which lets a caller tell a missing bus from a service that failed.
  const MapEnvironment sessions[] = {
      MapEnvironment(),
      MapEnvironment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "nobody").string()}}),
      MapEnvironment({{"DBUS_SESSION_BUS_ADDRESS", "not an address"}}),
  };
  for (const MapEnvironment& env : sessions) {
    auto call = call_session_bus(env, kShowItems, show_items_arguments("file:///a"), "()");
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().kind, BusFailureKind::no_bus) << call.error().message;
  }
}

}  // namespace
}  // namespace olvex::platform::glib
