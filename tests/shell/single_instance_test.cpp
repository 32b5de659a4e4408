/*
 * Checks how a second launch finds the running one through a Unix socket, hands over its arguments
 * and working folder, and then does not start itself. On the running side the listener queues each
 * request for the main thread, so a test must serve that queue before its handler is called. The
 * smaller tests cover the parts this rests on: the choice of the socket path, the user check, the
 * request text and stale socket files.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/environment.hpp"
#include "shell/deep_link.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

// Records what the handler was called with. The handler captures this object by address, so it
// must outlive the application and the listener; the tests declare it before both.
struct SecondLaunches {
  std::mutex mutex;
  std::vector<LaunchRequest> seen;
  // Filled under the same lock as seen, so threads[i] belongs to seen[i].
  std::vector<std::thread::id> threads;

  SingleInstanceHandler handler() {
    return [this](AppHandle&, std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mutex);
      seen.push_back({std::move(args), std::move(cwd)});
      threads.push_back(std::this_thread::get_id());
    };
  }
  // The tests wait on this count and index seen only once the awaited number has been reached.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

// Runs what the listener queued for the main thread until `done` holds.
bool serve_main_until(AppHandle& app, const std::function<bool()>& done) {
  // The test's own thread plays the main thread here and app.run() is not active, so without
  // serving the queue on each attempt the handler would not be called and the wait would fail.
  return test::eventually([&] {
    app.run_pending_main_work();
    return done();
  });
}

TEST(SingleInstanceTest, TheSocketLivesInTheRuntimeFolderOrAPrivateFolderUnderTmp) {
  platform::MapEnvironment with_runtime_dir;
  with_runtime_dir.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(*single_instance_socket_path(with_runtime_dir, "Olvex"),
            std::filesystem::path("/run/user/1000/Olvex-single-instance.sock"));

  // The process id keeps test programs running side by side from sharing a folder under /tmp.
  const std::string identifier = "OlvexTest" + std::to_string(::getpid());
  platform::MapEnvironment relative;
  // A relative runtime folder is not used, so the path falls back to /tmp/<identifier>-<effective
  // user id>.
  relative.set("XDG_RUNTIME_DIR", "run");
  auto fallback = single_instance_socket_path(relative, identifier);
  ASSERT_TRUE(fallback) << fallback.error();
  const auto dir = fallback->parent_path();
  EXPECT_EQ(dir, std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(::geteuid())));
  // The call has created the folder with mode 0700; the mask limits the comparison to the
  // permission bits.
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  // A folder others may enter is not used.
  std::filesystem::permissions(dir, std::filesystem::perms::group_exec, std::filesystem::perm_options::add);
  // The folder from the first call is still there, now with mode 0710, and the second call reports
  // an error for it.
  EXPECT_FALSE(single_instance_socket_path(relative, identifier));
  // This folder lies outside any TempDir, so the test has to remove it itself.
  std::filesystem::remove_all(dir);
}

TEST(SingleInstanceTest, OnlyTheSameUserMayHandALaunchOver) {
  EXPECT_TRUE(peer_allowed(1000, 1000));
  // The ids must be equal, so user id 0 gets no exception.
  EXPECT_FALSE(peer_allowed(0, 1000));
  EXPECT_FALSE(peer_allowed(1001, 1000));

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Both ends of the pair belong to this process, so the peer's user is its own. An invalid
  // descriptor, as below, gives an error and not an id.
  EXPECT_EQ(*peer_uid(pair[0]), ::geteuid());
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(peer_uid(-1));
}

TEST(SingleInstanceTest, RequestsRoundTripAndOtherTextIsRefused) {
  // The quotes and the non-ASCII letters make the round trip depend on correct JSON escaping.
  const LaunchRequest request{{"/usr/bin/olvex", "olvex://launch?id=\"x\"", "ünï"}, "/home/u"};
  EXPECT_EQ(*decode_launch_request(encode_launch_request(request)), request);
  // The rows include a wrong top-level type, args that is not a list, a list holding a number, and
  // a request without cwd.
  for (const char* bad : {"", "[]", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"}) {
    EXPECT_FALSE(decode_launch_request(bad)) << bad;
  }
}

TEST(SingleInstanceTest, NobodyListeningMeansNoRunningInstanceEvenWithAStaleSocketFile) {
  test::TempDir dir;
  const auto socket = dir.path() / "s.sock";
  EXPECT_EQ(*hand_over_launch(socket, {{"olvex"}, "/"}), Handover::NoRunningInstance);

  // A socket file whose listener has gone away.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  // bind() creates the socket file and close() leaves it in place. With nobody listening a
  // connection is refused, which must count as no running instance and not as an error.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  EXPECT_EQ(*hand_over_launch(socket, {{"olvex"}, "/"}), Handover::NoRunningInstance);
}

TEST(SingleInstanceTest, ASecondLaunchForwardsItsDeepLinkAndRunsTheHandlerOnTheMainThread) {
  TestShell shell;
  SecondLaunches launches;
  const auto socket = shell.home.path() / "Olvex-single-instance.sock";
  Builder first;
  first.plugin(deep_link_plugin());
  first.plugin(single_instance_plugin(launches.handler(), {{{"olvex"}, "/"}, socket}));
  App app = shell.build(first);
  AppHandle handle = app.handle();
  ASSERT_TRUE(std::filesystem::exists(socket));
  // Nobody but the user may connect.
  EXPECT_EQ(std::filesystem::status(socket).permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  // The second launch, built like the first, hands itself over and does not start.
  Builder second;
  second.plugin(deep_link_plugin());
  // The handler is empty because this launch never gets to serve anyone.
  second.plugin(single_instance_plugin({}, {{{"/usr/bin/olvex", "olvex://launch?id=7"}, "/home/u/games"}, socket}));
  // Calls the builder directly, since shell.build() expects success and would fail the test here.
  auto refused = second.build(test::launcher_context(), shell.environment());
  ASSERT_FALSE(refused);
  // The flag tells a launch that was handed over from one that really failed to build.
  EXPECT_TRUE(refused.error().handed_to_running_instance);

  ASSERT_TRUE(serve_main_until(handle, [&] { return launches.count() == 1; }));
  EXPECT_EQ(launches.seen[0], (LaunchRequest{{"/usr/bin/olvex", "olvex://launch?id=7"}, "/home/u/games"}));
  EXPECT_EQ(launches.threads[0], std::this_thread::get_id());
  const auto events = shell.recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "deep-link://new-url");
  // One argument after the program name that is a deep link gives one event, whose payload is an
  // array holding that URL.
  EXPECT_EQ(events[0].payload, json::Value::array({json::Value("olvex://launch?id=7")}));

  // Two arguments: the handler runs, no deep-link event.
  ASSERT_EQ(*hand_over_launch(socket, {{"olvex", "olvex://launch?id=8", "x"}, "/"}), Handover::Delivered);
  ASSERT_TRUE(serve_main_until(handle, [&] { return launches.count() == 2; }));
  // The recorder keeps everything since the start, so the one event is still that of the first
  // hand-over.
  EXPECT_EQ(shell.recorder->events().size(), 1u);

  // The run's end removes the socket.
  handle.request_exit();
  // The exit has already been requested, so run() ends and does not block the test.
  app.run({});
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(SingleInstanceTest, SomethingThatIsNotALaunchRequestIsDropped) {
  TestShell shell;
  SecondLaunches launches;
  const auto socket = shell.home.path() / "s.sock";
  App app = shell.build();
  // Listens without the plugin, so this test covers the listener alone and has to close it itself.
  auto listener = SingleInstanceListener::listen(app.handle(), socket, launches.handler());
  ASSERT_TRUE(listener) << listener.error();

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::send(fd, "garbage", 7, 0), 7);
  ::shutdown(fd, SHUT_WR);
  char byte;
  // Shutting down the sending side marks the end of the request; a result of 0 then shows that the
  // listener closed the connection without a reply.
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed after reading
  ::close(fd);

  // A real request afterwards still gets through; the garbage left nothing behind.
  ASSERT_EQ(*hand_over_launch(socket, {{"olvex"}, "/"}), Handover::Delivered);
  AppHandle handle = app.handle();
  ASSERT_TRUE(serve_main_until(handle, [&] { return launches.count() == 1; }));
  // The first request seen is the real one, so the garbage never reached the handler.
  EXPECT_EQ(launches.seen[0].args, std::vector<std::string>{"olvex"});
  (*listener)->close();
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// Standard error, where the log's warnings go before the logger is set up, read into a file
// for as long as it lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(std::filesystem::path file) : file_(std::move(file)) {
    const int into = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Descriptor 2 belongs to the whole process, so output from every thread goes to the file; the
    // duplicate is what restore() puts back.
    saved_ = ::dup(2);
    ::dup2(into, 2);
    ::close(into);
  }
  ~CapturedStandardError() { restore(); }
  void restore() {
    // A test may restore early and the destructor calls this again; the negative value makes the
    // second call do nothing.
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string text() const {
    // Opens the file anew each time, so the text can be polled while more is being written.
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// `olvex host` beside a running launcher only looks whether one listens: the running one takes
// that look for no hand-over and logs nothing of it, and a real hand-over still gets through.
TEST(SingleInstanceTest, ALookWhetherALauncherListensIsNoHandOver) {
  TestShell shell;
  SecondLaunches launches;
  const auto socket = shell.home.path() / "look.sock";
  // Must be in place before the listener and the looking build start, as their messages are what
  // is examined.
  CapturedStandardError errors(shell.home.path() / "stderr.txt");
  App app = shell.build();
  auto listener = SingleInstanceListener::listen(app.handle(), socket, launches.handler());
  ASSERT_TRUE(listener) << listener.error();

  Builder looking;
  // The trailing false asks for the look only, so this build succeeds although a launcher is
  // listening.
  looking.plugin(single_instance_plugin({}, {{{"olvex", "host"}, "/"}, socket, false}));
  auto host = looking.build(test::launcher_context(), shell.environment());
  ASSERT_TRUE(host) << host.error().message;

  ASSERT_EQ(*hand_over_launch(socket, {{"olvex"}, "/"}), Handover::Delivered);
  AppHandle handle = app.handle();
  ASSERT_TRUE(serve_main_until(handle, [&] { return launches.count() == 1; }));
  // The message must not appear, so a passing run waits out the full second; checking at once
  // could miss a warning logged a little later.
  const bool dropped = test::eventually([&] { return errors.text().find("Dropped") != std::string::npos; },
                                        std::chrono::seconds(1));
  errors.restore();
  EXPECT_FALSE(dropped) << errors.text();
  // The looking build's own message must be in the file, which also proves that the capture worked
  // and that the absence of "Dropped" means something.
  EXPECT_NE(errors.text().find("another launcher listens on"), std::string::npos) << errors.text();
  (*listener)->close();
}

}  // namespace
}  // namespace olvex::shell
