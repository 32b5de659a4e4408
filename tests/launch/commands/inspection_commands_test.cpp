// The game log and crash export commands on an application with a launch in its queue: the log's
// lines, and the ZIP as Python's zipfile reads it back.

#include "launch/commands/inspection_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "launch/commands/crash_export.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "platform/app_paths.hpp"
#include "shell/shell_test_app.hpp"
#include "support/command_output.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/launcher_log_files.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

// The tests call the log, export and window commands directly on an application whose managed
// state holds a configuration and a queue with one launch. SetUp writes the version, instance and
// launcher log files under a temporary home; each test then adds a game log or crash report, or
// takes files away, before it calls a command. Exported archives are read by read_zip through
// Python, so the ZIP is judged by a reader independent of the code that wrote it. The id returns
// in file names and window labels, as in game_log_1718000000.
constexpr std::uint64_t kId = 1718000000;
// The quotes and the && matter: launch.bat must hold this text unchanged, with nothing escaped or
// split.
constexpr const char* kCommand = R"(set CLASSPATH="/g/a.jar:/g/b.jar" && /usr/bin/java Main --accessToken '***')";
// The report's path follows this prefix directly and runs to the end of the line.
constexpr const char* kCrashPrefix = "#@!@# Game crashed! Crash report saved to: #@!@# ";

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, bytes)) << path;
}

// app_ is built from shell_ and handle_ is taken from app_, so the three members must stay in that
// order.
class InspectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_config::LauncherConfig config = launcher_config::default_launcher_config();
    // Without isolation the game folder is games() itself, not the version's folder, and the crash
    // reports of these tests are placed there accordingly.
    config.global_game_config.version_isolation = false;
    handle_.managed().emplace<launcher_config::ManagedLauncherConfig>(std::move(config));
    // Has to be registered before the queue is locked below to receive the launch.
    handle_.managed().emplace<ManagedLaunchingQueue>();
    LaunchingState state;
    state.id = kId;
    state.current_step = kStepStartingGame;
    state.selected_instance.name = "1.20.1";
    state.selected_instance.version_path = games() / "versions" / "1.20.1";
    state.full_command = kCommand;
    handle_.state<ManagedLaunchingQueue>().lock().value()->push_back(state);
    write(state.selected_instance.version_path / "1.20.1.json", R"({"id":"1.20.1"})");
    write(state.selected_instance.version_path / "olvexcfg.json", "{}");
    write(fs::path(current_log_location_text(handle_).value()), "launcher says hello\n");
    // The export does not create the folder it saves into, so it must exist beforehand.
    fs::create_directories(save_path().parent_path());
  }

  fs::path games() const { return shell_.home.path() / "games"; }
  fs::path game_log() const { return game_log_file_path(handle_, kId).value(); }
  fs::path save_path() const { return shell_.home.path() / "export" / "crash.zip"; }

  struct Entry {
    std::string name;
    std::uint64_t mode = 0;
    std::uint64_t compression = 0;
    std::string content;
    // Compares all four fields, so one comparison of vectors checks the order, modes, compression
    // and contents of the entries.
    bool operator==(const Entry&) const = default;
  };
  // The entries as Python's zipfile reads the archive (after its own CRC check of every entry).
  std::vector<Entry> read_zip(const fs::path& zip) const {
    // testzip returns None when every checksum is right; otherwise the assert ends the script and
    // no JSON is printed. The upper 16 bits of external_attr hold the Unix mode. Undecodable bytes
    // are replaced so that the output stays valid JSON.
    const std::string script =
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print(json.dumps([[i.filename, i.external_attr >> 16, i.compress_type, z.read(i).decode(errors=\"replace\")]"
        " for i in z.infolist()]))\n";
    const fs::path file = shell_.home.path() / "read_zip.py";
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before Python starts.
    std::ofstream(file) << script;
    // The paths go into the command unquoted and must therefore contain no spaces.
    const std::string out = olvex::test::command_output("/usr/bin/python3 " + file.string() + " " + zip.string());
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed) << out;
    std::vector<Entry> entries;
    if (!parsed) return entries;
    for (const json::Value& e : parsed->as_array()) {
      const auto& a = e.as_array();
      // The indexes follow the order of the list printed by the script: name, mode, compression
      // type, content.
      entries.push_back({a[0].as_string(), a[1].as_u64(), a[2].as_u64(), a[3].as_string()});
    }
    return entries;
  }
  std::vector<std::string> names(const fs::path& zip) const {
    std::vector<std::string> out;
    for (const Entry& e : read_zip(zip)) out.push_back(e.name);
    return out;
  }

  // Saves to the same path each time, so a later export in a test replaces the earlier archive.
  utils::Result<std::string, utils::OlvexError> export_zip() { return export_game_crash_info(handle_, kId, save_path()); }

  shell::test::TestShell shell_;
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
};

TEST_F(InspectionTest, TheGameLogIsAnsweredLineByLine) {
  // SetUp writes no game log, so the first read meets a missing file and must pass on the system's
  // message.
  auto missing = retrieve_game_log(handle_, kId);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  // Both line endings are stripped, an empty line is kept, and text after the last newline still
  // counts as a line.
  write(game_log(), "first\r\nsecond\n\nlast without end");
  EXPECT_EQ(retrieve_game_log(handle_, kId).value(),
            (std::vector<std::string>{"first", "second", "", "last without end"}));

  // A line that is not UTF-8 ends the answer there, without an error.
  write(game_log(), std::string("ok\nbad \xFF\nafter\n"));
  EXPECT_EQ(retrieve_game_log(handle_, kId).value(), (std::vector<std::string>{"ok"}));

  // Lines longer than the read buffer come whole; the queue is not consulted.
  const std::string long_line(20000, 'x');
  write(game_log(), long_line + "\nend\n");
  handle_.state<ManagedLaunchingQueue>().lock().value()->clear();
  EXPECT_EQ(retrieve_game_log(handle_, kId).value(), (std::vector<std::string>{long_line, "end"}));
}

TEST_F(InspectionTest, TheExportHoldsTheLaunchsFilesAndTheCrashReportLast) {
  const fs::path report = games() / "crash-reports" / "crash-2024-06-10_client.txt";
  write(report, "---- Minecraft Crash Report ----\n");
  // The first crash line ends in a carriage return and a newline, so the path is found only if the
  // carriage return is removed. The second names a file that was never made; had it been chosen,
  // the report would be missing from the archive.
  write(game_log(), "[main] starting\n" + std::string(kCrashPrefix) + report.string() + "\r\n" +
                        std::string(kCrashPrefix) + games().string() + "/second.txt\n");
  auto saved = export_zip();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, save_path().string());

  const std::string log_name = utils::logging::launcher_log_file_name() + ".log";
  // The leading 0100000 marks a regular file and 0755 is its permissions.
  constexpr std::uint64_t kMode = 0100755;
  constexpr std::uint64_t kDeflate = 8;
  const std::vector<Entry> expected = {
      {"game_log_1718000000.log", kMode, kDeflate, utils::read_file(game_log()).value()},
      {"1.20.1.json", kMode, kDeflate, R"({"id":"1.20.1"})"},
      {"olvexcfg.json", kMode, kDeflate, "{}"},
      {"launch.bat", kMode, kDeflate, kCommand},
      {log_name, kMode, kDeflate, "launcher says hello\n"},
      {"crash-2024-06-10_client.txt", kMode, kDeflate, "---- Minecraft Crash Report ----\n"},
  };
  EXPECT_EQ(read_zip(save_path()), expected) << "the first crash line is the one taken";

  // launch.bat lies in a folder of this user only.
  struct stat info{};
  const fs::path private_dir = private_temp_folder(handle_.paths().temp_dir()).value();
  ASSERT_EQ(::stat(private_dir.c_str(), &info), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(utils::read_file(private_dir / "launch.bat").value(), kCommand);
}

TEST_F(InspectionTest, ACrashReportIsTakenOnlyFromTheLogsTailAndFromInsideTheGameFolder) {
  const fs::path inside = games() / "crash-reports" / "crash.txt";
  write(inside, "report");
  const fs::path outside = shell_.home.path() / "elsewhere" / "crash.txt";
  write(outside, "not the game's");
  fs::create_directories(games() / "crash-reports");
  // The link's own path lies inside the game folder while its target does not, so comparing the
  // path as written would wrongly accept it.
  fs::create_symlink(outside, games() / "crash-reports" / "link.txt");

  struct Case {
    std::string name;
    std::string log;
    bool report;
  };
  const std::string crash_line = std::string(kCrashPrefix) + inside.string() + "\n";
  // Only the last 8192 bytes of the log are searched. In the second case 9001 bytes follow the
  // crash line, which puts it out of reach. In the third the log is 2 + 8191 = 8193 bytes long, so
  // the tail starts at the second byte of a two-byte character; the crash line is wholly inside,
  // yet the tail is not valid UTF-8 and no report is taken.
  const std::vector<Case> cases = {
      {"in the tail", crash_line, true},
      {"more than 8192 bytes before the end", crash_line + std::string(9000, 'x') + "\n", false},
      {"tail starting inside a character", "\xC3\xA9" + crash_line + std::string(8191 - crash_line.size(), 'y'), false},
      {"invalid UTF-8 in the tail", crash_line + "\xFF\n", false},
      {"a file that no longer exists", std::string(kCrashPrefix) + games().string() + "/gone.txt\n", false},
      {"outside the game folder", std::string(kCrashPrefix) + outside.string() + "\n", false},
      {"a link leading out of it", std::string(kCrashPrefix) + (games() / "crash-reports" / "link.txt").string() + "\n",
       false},
      {"a folder", std::string(kCrashPrefix) + games().string() + "\n", false},
  };
  for (const Case& c : cases) {
    write(game_log(), c.log);
    ASSERT_TRUE(export_zip()) << c.name;
    const std::vector<std::string> entries = names(save_path());
    // Five entries are there regardless: the game log, the version JSON, olvexcfg.json, launch.bat
    // and the launcher log. The report makes six.
    ASSERT_EQ(entries.size(), c.report ? 6u : 5u) << c.name;
    if (c.report) {
      EXPECT_EQ(entries.back(), "crash.txt") << c.name;
    }
  }
}

TEST_F(InspectionTest, MissingFilesAreLeftOutAndFailuresLeaveNoZip) {
  // No game log, no version JSON: the rest is written.
  fs::remove(games() / "versions" / "1.20.1" / "1.20.1.json");
  // Succeeds although neither the game log nor the version JSON exists; a missing file is no
  // error.
  ASSERT_TRUE(export_zip());
  const std::string log_name = utils::logging::launcher_log_file_name() + ".log";
  EXPECT_EQ(names(save_path()), (std::vector<std::string>{"olvexcfg.json", "launch.bat", log_name}));

  auto no_folder = export_game_crash_info(handle_, kId, shell_.home.path() / "nowhere" / "crash.zip");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "Failed to create zip file: No such file or directory (os error 2)");

  // A FIFO at the save path: refused at once (no open that waits for a reader), and still there.
  const fs::path fifo = shell_.home.path() / "export" / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto onto_fifo = export_game_crash_info(handle_, kId, fifo);
  ASSERT_FALSE(onto_fifo);
  EXPECT_EQ(onto_fifo.error().message, "Failed to create zip file: Invalid argument (os error 22)");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A listed file that cannot be opened fails the export, and the incomplete ZIP goes.
  write(game_log(), "line\n");
  ::chmod(game_log().c_str(), 0);
  // Root can read the file whatever its mode, so this part runs only when access is really denied.
  if (::access(game_log().c_str(), R_OK) != 0) {
    auto unreadable = export_zip();
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message,
              "Failed to open file " + game_log().string() + ": Permission denied (os error 13)");
    // An archive from the export at the start of this test stood at this path, and it must be gone
    // as well.
    EXPECT_FALSE(fs::exists(save_path()));
  }
  ::chmod(game_log().c_str(), 0644);

  // Unlike reading the log, the export needs the launch's entry in the queue, and no entry has
  // this id.
  auto unknown = export_game_crash_info(handle_, kId + 1, save_path());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "LAUNCHING_STATE_NOT_FOUND");
}

TEST_F(InspectionTest, TheGameLogWindowOpensOncePerLabel) {
  // block_on returns a result of its own around the command's; value() removes the outer one, so
  // the checks see what the command answered.
  auto open = [&](std::uint64_t id) { return shell_.runtime->block_on(open_game_log_window(handle_, id)).value(); };
  ASSERT_TRUE(open(kId));
  EXPECT_NE(handle_.get_window("game_log_1718000000"), nullptr);
  auto again = open(kId);
  ASSERT_FALSE(again) << "the open window is neither reused nor focused";
  EXPECT_FALSE(again.error().message.empty());
  EXPECT_TRUE(open(kId + 1)) << "any id, in the queue or not";

  shell::test::TestShell bare;
  // Copies the context before changing it, so the window definition is removed for this
  // application alone.
  auto context = std::make_shared<shell::AppContext>(*shell::test::launcher_context());
  std::erase_if(context->config.windows, [](const shell::WindowDefinition& w) { return w.label == "game_log"; });
  shell::Builder builder;
  shell::App without = bare.build(builder, std::move(context));
  auto missing = bare.runtime->block_on(open_game_log_window(without.handle(), kId)).value();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Config label 'game_log' not found");
}

}  // namespace
}  // namespace olvex::launch
