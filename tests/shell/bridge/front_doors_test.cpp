/*
 * Exercises the launcher's command line at three depths: the parser alone, run_front_door and
 * run_host called in process, and whole launcher processes run to their exit code. One-shot runs
 * go through run_launcher with a temporary home, while conversations go through HostDriver, which
 * sends lines or signals and matches answers by id. Table-driven tests loop over a local Case
 * struct whose fields hold both the input and the expected result. Where a test counts or compares
 * all the output, it first ends the input and waits for the exit, so that no line is still on its
 * way.
 */
#include "shell/bridge/front_doors.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/message_box.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_test_app.hpp"
#include "support/host_driver.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

namespace fs = std::filesystem;
using olvex::test::HostDriver;
using olvex::test::run_launcher;
using olvex::test::TempHome;

json::Value object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

TEST(CommandLineTest, NamesTheFrontDoorAndItsOptions) {
  struct Case {
    // The whole command line with the program name first, as the parser takes it; the cases given
    // to run_launcher further down leave that name out.
    std::vector<std::string> args;
    FrontDoor door;
    bool background;
    std::string command;
    // The parsed payload in compact JSON. An empty string marks a command line that must be
    // refused; it cannot clash with a real payload, since leaving the payload out yields "{}".
    std::string payload;
  };
  // Background tasks default to on for the desktop and the host and to off for invoke. An option
  // counts for invoke only before the command name: in `invoke a --with-background` the option
  // stands in the payload's place and fails as JSON. When both host options are given, as in the
  // last case, the later one wins.
  const std::vector<Case> cases = {
      {{"olvex"}, FrontDoor::Desktop, true, "", "{}"},
      {{"olvex", "olvex://open?x=1"}, FrontDoor::Desktop, true, "", "{}"},
      {{"olvex", "invoke", "retrieve_memory_info"}, FrontDoor::Invoke, false, "retrieve_memory_info", "{}"},
      {{"olvex", "invoke", "--with-background", "a", R"({"k":[1]})"}, FrontDoor::Invoke, true, "a", R"({"k":[1]})"},
      {{"olvex", "invoke", "a", "[]"}, FrontDoor::Invoke, false, "a", "[]"},
      {{"olvex", "invoke", "a", "--with-background"}, FrontDoor::Invoke, false, "", ""},  // not JSON
      {{"olvex", "host"}, FrontDoor::Host, true, "", "{}"},
      {{"olvex", "host", "--no-background"}, FrontDoor::Host, false, "", "{}"},
      {{"olvex", "host", "--no-background", "--with-background"}, FrontDoor::Host, true, "", "{}"},
  };
  // A link is accepted only when its scheme is in this list; the last check of the test passes
  // another list and the same kind of link is refused.
  const std::vector<std::string> schemes = {"olvex"};
  for (const auto& c : cases) {
    auto parsed = parse_command_line(c.args, schemes);
    if (c.payload.empty()) {
      EXPECT_FALSE(parsed) << c.args.back();
      continue;
    }
    // Asserted rather than expected, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->mode.door, c.door) << c.args.back();
    EXPECT_EQ(parsed->mode.background_tasks, c.background) << c.args.back();
    // The mode keeps the full command line, program name and deep link included, not just what is
    // left after parsing.
    EXPECT_EQ(parsed->mode.args, c.args);
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(json::to_compact_string(parsed->payload), c.payload);
  }
  // One wrong line for each way to go astray: a missing name, a surplus argument, an unknown
  // option or word, cut-off JSON, a foreign scheme, an empty argument. --help and --version are
  // refused too when something follows them.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"olvex", "invoke"}, {"olvex", "invoke", "a", "{}", "{}"},
        {"olvex", "invoke", "--quiet", "a"}, {"olvex", "host", "extra"}, {"olvex", "invoke", "a", "{"},
        {"olvex", "frobnicate"}, {"olvex", "--verbose"}, {"olvex", "-v"}, {"olvex", "olvex://open", "extra"},
        {"olvex", "https://example.com/"}, {"olvex", "--version", "x"}, {"olvex", "--help", "x"},
        {"olvex", ""}}) {
    EXPECT_FALSE(parse_command_line(wrong, schemes)) << wrong.back();
  }
  EXPECT_TRUE(parse_command_line({"olvex", "--help"}, schemes)->help);
  EXPECT_TRUE(parse_command_line({"olvex", "--version"}, schemes)->version);
  EXPECT_FALSE(parse_command_line({"olvex", "olvex://open"}, {"other"}));
}

// Every path under the folder, for telling that a run wrote nothing.
std::vector<fs::path> everything_under(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(entry.path());
  // Directory iteration has no specified order, so without the sort two listings of an unchanged
  // folder could compare unequal.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(CommandLineTest, TheProgramAnswersVersionHelpAndWrongUsageWithoutWritingAnything) {
  TempHome home;
  (void)home.environment();
  // Taken after the environment has been asked for, so that anything that call creates belongs to
  // the baseline and is not blamed on a run.
  const auto before = everything_under(home.root());
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start;  // exact when `exact`
    bool exact;
    // A part that standard error must contain. The empty string is found at position 0 of any
    // text, so the --version and --help cases put no condition on standard error.
    std::string err_part;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "olvex " + std::string(OLVEX_VERSION) + "\n", true, ""},
      {{"--help"}, 0, usage_text(), true, ""},
      {{"frobnicate"}, kUsageExitCode, "", true, "olvex: unknown command or option: frobnicate\n\nUsage:\n"},
      {{"--verbose"}, kUsageExitCode, "", true, "unknown command or option: --verbose"},
      {{"olvex://instance/launch", "extra"}, kUsageExitCode, "", true, "Usage:"},
      {{"https://example.com/"}, kUsageExitCode, "", true, "Usage:"},
      {{"host", "--bogus"}, kUsageExitCode, "", true, "unknown argument for host: --bogus"},
      {{"invoke"}, kUsageExitCode, "", true, "invoke needs a command name"},
  };
  for (const Case& c : cases) {
    const auto result = run_launcher(c.args, home, {}, std::chrono::seconds(10));
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0] << "\n" << result.err;
    if (c.exact) {
      EXPECT_EQ(result.out, c.out_start) << c.args[0];
    } else {
      EXPECT_TRUE(result.out.starts_with(c.out_start)) << c.args[0] << ": " << result.out;
    }
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << c.args[0] << ": " << result.err;
    // Checked after each run, not once at the end, so that a failure names the command line that
    // left something behind.
    EXPECT_EQ(everything_under(home.root()), before) << c.args[0] << " wrote to disk";
  }
  // The version is the one the launcher reports to its pages.
  EXPECT_EQ(std::string(OLVEX_VERSION), test::launcher_context()->config.version);
}

TEST(CommandLineTest, ADeepLinkAloneStartsTheLauncher) {
  HostDriver::Options options;
  // Setting the command line replaces the host session that a default HostDriver starts; the link
  // is the sole argument.
  options.command_line = std::vector<std::string>{"olvex://instance/launch?id=abc"};
  HostDriver desktop(options);
  // The signal must wait for this line: sent earlier, it could reach a process that is still
  // starting and not yet ready to end with code 0.
  ASSERT_TRUE(desktop.wait_line("Main window, to open once in a browser: ")) << desktop.err_text();
  desktop.send_signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0) << desktop.err_text();
}

TEST(FrontDoorTest, ABuildFailureIsReportedAndEndsWithCodeOne) {
  // Records the mode of each build attempt, which shows both what the parser passed on and whether
  // a build was tried at all.
  std::vector<LaunchMode> seen;
  const Launcher failing{[&](const LaunchMode& mode) -> utils::Result<App, BuildFailure> {
                           seen.push_back(mode);
                           return utils::fail(BuildFailure{"the configuration file is not writable"});
                         },
                         {}};
  std::ostringstream err;
  platform::RecordingMessageBox box(nullptr);
  FrontDoorIo io;
  io.err = &err;
  io.message_box = &box;
  io.handle_signals = false;

  // The desktop door reports the failure in a message box; the invoke run below gets the same text
  // on its error stream instead.
  EXPECT_EQ(run_front_door({"olvex"}, failing, io), 1);
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0], (platform::MessageBoxRequest{"Initialization error",
                                                         "Cannot initialize OLVEX due to an error:\n"
                                                         "the configuration file is not writable",
                                                         platform::MessageBoxIcon::error,
                                                         platform::MessageBoxButtons::ok}));

  EXPECT_EQ(run_front_door({"olvex", "invoke", "retrieve_memory_info"}, failing, io), 1);
  EXPECT_NE(err.str().find("Cannot initialize OLVEX due to an error:\nthe configuration file is not writable\n"),
            std::string::npos);
  EXPECT_EQ(box.shown().size(), 1u);  // scripts get no box
  // Two runs, two build attempts, with the background default of each door carried through to the
  // build step.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].door, FrontDoor::Desktop);
  EXPECT_TRUE(seen[0].background_tasks);
  EXPECT_EQ(seen[1].door, FrontDoor::Invoke);
  EXPECT_FALSE(seen[1].background_tasks);

  // A launch handed to the launcher already running ends quietly.
  const Launcher handed{[](const LaunchMode&) -> utils::Result<App, BuildFailure> {
                          // The second field marks a launch that was handed over: run_front_door
                          // then returns 0 instead of 1, and the box count below stays at 1.
                          return utils::fail(BuildFailure{"handed over", true});
                        },
                        {}};
  EXPECT_EQ(run_front_door({"olvex"}, handed, io), 0);
  EXPECT_EQ(box.shown().size(), 1u);

  // Wrong usage is caught before the build step, so `seen` does not grow even though this launcher
  // would have recorded the attempt.
  EXPECT_EQ(run_front_door({"olvex", "host", "--bogus"}, failing, io), kUsageExitCode);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(InvokeCommandTest, PrintsTheAnswerAndExitsByItsKind) {
  TempHome home;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // Answers are printed as JSON with a line feed, hence the quotes inside the strings. In the
  // first case the raw string holds JSON escapes, so the path is C:\games\pack.zip; dropping the
  // folder and the extension leaves "pack". A command's error also goes to standard output, with
  // code 1, whereas wrong usage leaves standard output empty and has its own code. A surplus
  // member such as `extra` is ignored, but a missing one is an error.
  const std::vector<Case> cases = {
      {{"invoke", "extract_filename", R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"}, 0, "\"pack\"\n"},
      {{"invoke", "extract_filename", R"({"pathStr":"a/b.txt","withExt":true,"extra":1})"}, 0, "\"b.txt\"\n"},
      {{"invoke", "no_such_command"}, 1, "\"Command no_such_command not found\"\n"},
      // Shell commands meet the access table as calls from "main".
      {{"invoke", "plugin:fs|write_text_file"}, 1, "\"Command plugin:fs|write_text_file not allowed by ACL\"\n"},
      {{"invoke", "plugin:fs|read_file"}, 1, "\"Command plugin:fs|read_file not found\"\n"},
      {{"invoke", "extract_filename", R"({"pathStr":"a"})"},
       1,
       "\"invalid args `withExt` for command `extract_filename`: command extract_filename missing required key "
       "withExt\"\n"},
      {{"invoke", "extract_filename", "not json"}, kUsageExitCode, ""},
      {{"invoke"}, kUsageExitCode, ""},
  };
  for (const auto& c : cases) {
    const auto result = run_launcher(c.args, home);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args.back() << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.args.back();
  }
  const auto usage = run_launcher({"invoke"}, home);
  EXPECT_NE(usage.err.find("Usage:"), std::string::npos);

  // The answer keeps the members in the order the command wrote them.
  const auto memory = run_launcher({"invoke", "retrieve_memory_info"}, home);
  EXPECT_EQ(memory.exit_code, 0) << memory.err;
  // The whole of standard output is parsed as one value, so a stray log line there would fail the
  // test.
  auto parsed = json::parse(memory.out);
  ASSERT_TRUE(parsed) << memory.out;
  ASSERT_TRUE(parsed->is_object());
  // Guards the lookups by index below, and rules out a fourth member.
  ASSERT_EQ(parsed->as_object().size(), 3u);
  EXPECT_EQ(parsed->as_object().at_index(0).first, "total");
  EXPECT_EQ(parsed->as_object().at_index(1).first, "used");
  EXPECT_EQ(parsed->as_object().at_index(2).first, "suggestedMaxAlloc");
}

TEST(HostCommandTest, AnswersCallsByIdAndWritesEvents) {
  HostDriver host;
  auto name = host.call("extract_filename", object({{"pathStr", "/x/y/world.zip"}, {"withExt", true}}));
  EXPECT_TRUE(name.ok);
  EXPECT_EQ(name.value, json::Value("world.zip"));

  auto missing = host.call("no_such_command");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, json::Value("Command no_such_command not found"));
  auto refused = host.call("plugin:notification|notify");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, json::Value("Command plugin:notification|notify not allowed by ACL"));

  // Sent as a raw line to use a string as the id; the answer must come back under that same
  // string, not under a number.
  host.send_line(R"({"id":"note","cmd":"show_message_notification","args":{"message":"Backup done"}})");
  auto note = host.answer(json::Value("note"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->ok);
  EXPECT_TRUE(note->value.is_null());
  // The command's effect arrives as a separate line without an id, so it is awaited apart from the
  // answer, which is null.
  auto event = host.wait_event("tray-popup-open");
  ASSERT_TRUE(event);
  EXPECT_EQ(json::to_compact_string(*event),
            R"({"event":"tray-popup-open","target":null,"payload":{"view":"notification","message":"Backup done"}})");
}

TEST(HostCommandTest, MalformedAndBlankLines) {
  HostDriver host;
  host.send_line("");
  host.send_line("   ");
  host.send_line("this is not json");
  // Valid JSON with an id but no command: the refusal can carry id 8. The line before it cannot be
  // parsed, so no id is known and its refusal goes out under null.
  host.send_line(R"({"id":8,"args":{}})");
  host.send_line(R"({"id":9,"cmd":"extract_filename","args":{"pathStr":"q.txt","withExt":true}})");
  // Asked for first although it was sent last: answers are found by id, not by arrival. It also
  // shows that the bad lines did not end the session.
  auto nine = host.answer(json::Value(9));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->value, json::Value("q.txt"));
  auto eight = host.answer(json::Value(8));
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->value, json::Value("malformed request: `cmd` must be a string"));
  auto unreadable = host.answer(json::Value(nullptr));
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->ok);
  EXPECT_TRUE(unreadable->value.as_string().starts_with("malformed request: ")) << unreadable->value.as_string();
  // Blank lines get nothing: one answer for each of the three requests (the other lines are
  // events, such as the log's).
  host.close_input();
  // The count below is final only after the exit; before it, a late answer could still be missing.
  EXPECT_EQ(host.wait_exit(), 0);
  std::size_t answers = 0;
  for (const auto& line : host.lines()) {
    if (!line.starts_with("{\"event\":")) ++answers;
  }
  EXPECT_EQ(answers, 3u);
}

TEST(HostCommandTest, IdsComeBackAsTheyWereWritten) {
  HostDriver host;
  // This id is beyond 64-bit integers (about 1.8e19 at most), and a double would lose its last
  // digits. It survives only if its text is kept, as do the escape in the second id and the
  // spelling -1.50E+2, which must not turn into -150.
  host.send_line(R"({"id":12345678901234567890123,"cmd":"extract_filename","args":{"pathStr":"a/b.txt","withExt":true}})");
  host.send_line(R"({"id":"caf\u00e9","cmd":"no_such_command"})");
  host.send_line(R"({"id":-1.50E+2,"cmd":5})");
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  std::vector<std::string> answers;
  for (const auto& line : host.lines()) {
    if (!line.starts_with("{\"event\":")) answers.push_back(line);
  }
  // The order of arrival is not what is tested. Sorting by bytes puts the id that starts with a
  // quote first, then the minus sign, then the digit, which is the order of the expected list.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"id":"caf\u00e9","err":"Command no_such_command not found"})",
                         R"({"id":-1.50E+2,"err":"malformed request: `cmd` must be a string"})",
                         R"({"id":12345678901234567890123,"ok":"b.txt"})",
                     }));
}

TEST(HostCommandTest, ALineLongerThan64MiBIsRefusedAndTheSessionGoesOn) {
  HostDriver host;
  // One byte past the cap, inside what would otherwise be a well-formed request.
  const std::string prefix = R"({"id":1,"cmd":"extract_filename","args":{"pathStr":")";
  const std::string suffix = R"(","withExt":true}})";
  // 64 MiB is 67,108,864 bytes. One more, less 52 for the prefix and 18 for the suffix, leaves
  // 67,108,795 filler bytes; the line feed is not counted in the length.
  const std::size_t filler = (std::size_t{64} << 20) + 1 - prefix.size() - suffix.size();
  host.send_line(prefix + std::string(filler, 'x') + suffix);
  const auto id = host.send("extract_filename", object({{"pathStr", "after/long.txt"}, {"withExt", true}}));
  auto after = host.answer(json::Value(id));
  ASSERT_TRUE(after) << host.err_text();
  EXPECT_EQ(after->value, json::Value("long.txt"));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  std::vector<std::string> answers;
  for (const auto& line : host.lines()) {
    if (!line.starts_with("{\"event\":")) answers.push_back(line);
  }
  ASSERT_EQ(answers.size(), 2u);
  // The refusal carries a null id although the line held "id":1, because a line over the cap is
  // turned away without its id being read.
  EXPECT_EQ(answers[0], R"({"id":null,"err":"malformed request: line too long"})");
}

TEST(HostCommandTest, EndOfInputExitsOnceEveryCallIsAnswered) {
  HostDriver host;
  // Spawned: its answer comes from a worker after the input has already ended.
  const auto id = host.send("check_service_availability", object({{"url", "http://127.0.0.1:1/"}}));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  // No waiting is needed: the process has already exited, so an answer that is not here now will
  // never come.
  auto answer = host.answer(json::Value(id), std::chrono::milliseconds(0));
  ASSERT_TRUE(answer) << "the answer was lost at exit";
  EXPECT_FALSE(answer->ok);
}

// In process, so that the background work ends at once: its event is sent while the held start
// runs, as a region probe that answers before anything else happens sends it.
TEST(HostCommandTest, TheBackgroundTasksHeldBySetUpStartOnceTheSessionListens) {
  shell::test::TestShell shell;
  int starts = 0;
  Builder builder;
  // Set-up runs inside build() and merely stores the start function; the check after build()
  // relies on the counter still being 0 there.
  builder.setup([&starts](AppHandle& app) -> utils::Result<void, std::string> {
    app.manage(LaunchMode{FrontDoor::Host, true, {}});
    app.manage(HeldBackgroundStart{[&starts](const AppHandle& running) {
      ++starts;
      running.emit("config:partial-update", object({{"path", json::Value("basicInfo.isChinaMainlandIp")},
                                                    {"value", json::Value("true")}}));
    }});
    return utils::ok;
  });
  App app = shell.build(builder);
  EXPECT_EQ(starts, 0) << "set-up itself must not start what it holds";

  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(in[1]);  // the input ends at once: the host exits when it has read it
  platform::MapEnvironment env;
  // Points the runtime folder into the test's own home, so the run does not depend on the real one
  // of whoever runs the tests.
  env.set("XDG_RUNTIME_DIR", (shell.home.path() / "run").string());
  std::ostringstream err;
  FrontDoorIo io;
  io.in_fd = in[0];
  io.out_fd = out[1];
  io.err = &err;
  io.env = &env;
  io.handle_signals = false;

  // Runs to its end before anything reads the output pipe. That works because the single short
  // event fits in the pipe's buffer; much more output would block the host with nobody reading.
  EXPECT_EQ(run_host(app, {}, io), 0) << err.str();
  ::close(in[0]);
  ::close(out[1]);
  std::string written;
  char buffer[4096];
  // Reads until end of file, which comes only because this process has closed its own write end
  // above; with it still open, the last read would wait forever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);

  EXPECT_EQ(starts, 1);
  // The whole output is compared, so an event sent before the session listened would show up as
  // missing, and one sent twice as a second line.
  EXPECT_EQ(written,
            R"({"event":"config:partial-update","target":null,)"
            R"("payload":{"path":"basicInfo.isChinaMainlandIp","value":"true"}})"
            "\n")
      << err.str();
}

TEST(DesktopCommandTest, PublishesTheBridgeForTheUserAloneAndEndsOnSigterm) {
  HostDriver::Options options;
  // An empty list is not the same as leaving the option unset: it starts the launcher without
  // arguments, which means the desktop door.
  options.command_line = std::vector<std::string>{};
  HostDriver desktop(options);
  auto url_line = desktop.wait_line("Main window, to open once in a browser: ");
  ASSERT_TRUE(url_line) << desktop.err_text();
  const fs::path descriptor = desktop.home().root() / "run" / "Olvex" / "bridge.json";
  ASSERT_TRUE(fs::exists(descriptor));
  struct stat info {};
  ASSERT_EQ(::stat(descriptor.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: 0600 lets the owner read and
  // write, and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto text = utils::read_file(descriptor);
  ASSERT_TRUE(text);
  auto parsed = json::parse(*text);
  ASSERT_TRUE(parsed);
  const std::string secret = parsed->find("secret")->as_string();
  EXPECT_EQ(secret.size(), 64u);
  // The printed address carries a ticket in place of the secret, which stays in the descriptor
  // file.
  EXPECT_TRUE(url_line->find(parsed->find("origin")->as_string() + "/?window=main&ticket=") != std::string::npos);
  // The secret itself is never printed.
  for (const auto& line : desktop.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_EQ(desktop.err_text().find(secret), std::string::npos);

  desktop.send_signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
  // Looked at only after the exit, since the descriptor is there while the launcher runs and must
  // be gone once it has ended.
  EXPECT_FALSE(fs::exists(descriptor));
}

}  // namespace
}  // namespace olvex::shell::bridge
