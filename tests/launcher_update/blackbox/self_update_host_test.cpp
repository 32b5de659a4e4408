// Self-update end to end through `olvex host`, run from a copy of the launcher marked portable
// (the build's own executable is never touched): the check against a loopback release service
// over TLS, the download through the task system, a tampered file refused while the launcher
// keeps running, then the installation with a restart, which ends the launcher, swaps the
// verified copy in and starts it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"
#include "launcher_update/blackbox/../update_processes.hpp"

namespace olvex::launcher_update {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

#if defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "x86_64";
#endif

using test_support::read;

// The launcher copied into `folder`, with the portable marker ("PORT" and two zero lengths)
// as its last twelve bytes.
fs::path portable_copy(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path copy = folder / "olvex";
  fs::copy_file(test::launcher_executable(), copy);
  std::ofstream(copy, std::ios::binary | std::ios::app).write("PORT\0\0\0\0\0\0\0\0", 12);
  fs::permissions(copy, fs::perms(0755));
  return copy;
}

// Waits for the end of the group whose name starts with `prefix`: true when it completed.
bool group_completed(test::HostDriver& host, const std::string& prefix) {
  while (auto event = host.wait_event("task:group-update")) {
    const json::Value* payload = event->find("payload");
    if (payload == nullptr || !payload->find("taskGroup")->as_string().starts_with(prefix)) continue;
    const std::string what = payload->find("event")->as_string();
    if (what == "Completed") return true;
    if (what == "Failed") return false;
  }
  return false;
}

std::string community_host() {
  auto community = utils::url::Url::parse(utils::addresses::endpoints().community_web.value_or(
      std::string(utils::addresses::kCommunityWebAddress)));
  return community ? std::string(community->host()) : std::string();
}

// A portable copy of the launcher in a folder of its own, and a loopback release service over
// TLS that offers release 99.0.0: a script that writes "restarted <argument count>" to `marker`,
// and a second line when it was started holding the update script's lock.
struct PortableUpdate {
  test::TempDir dir{"olvex-self-update"};
  fs::path exe = portable_copy(dir.path() / "portable");
  fs::path marker = dir.path() / "restarted";
  std::string update = "#!/bin/sh\n{ echo \"restarted $#\"; if [ -e /proc/self/fd/9 ]; then echo locked; fi; } > '" +
                       marker.string() + "'\n";
  std::string file_name = std::string("olvex-99.0.0-linux-") + kArch;
  TestCertificateAuthority ca;
  TestServer server{TestServer::Options{"127.0.0.1", 0, &ca, {community_host(), "files.kelm.example"}}};
  fs::path ca_file = ca.write_certificate(dir.path() / "ca.pem");

  PortableUpdate() {
    server.route("/api/launcher/latest",
                 json_reply(R"({"tag":" v99.0.0","body":"notes","published_at":"2026-12-19","assets":[)"
                            R"({"name":"olvex-99.0.0-setup.exe","kind":"setup","downloads":{"mirror":"https://files.kelm.example/setup"}},)"
                            R"({"name":")" + file_name + R"(","kind":"Portable","sha256":")" + test::sha256_hex(update) +
                            R"(","downloads":{"mirror":"https://files.kelm.example/portable","github":"http://files.kelm.example/plain"}}]})"));
    server.route("/portable", static_file(update));
  }
  test::HostDriver::Options options() const {
    test::HostDriver::Options options;
    options.background_tasks = true;  // the task monitor loop is one of them
    options.executable = exe;
    options.env = {{"OLVEX_CONNECT_TO", "::127.0.0.1:" + std::to_string(server.port())},
                   {"OLVEX_CA_FILE", ca_file.string()}};
    return options;
  }
};

TEST(SelfUpdateHostTest, CheckDownloadRefuseATamperedFileThenSwapAndRestart) {
  PortableUpdate u;
  const fs::path& exe = u.exe;
  const fs::path& marker = u.marker;
  const std::string& update = u.update;
  const std::string& file_name = u.file_name;
  const std::string launcher_bytes = read(exe);
  test::HostDriver host(u.options());
  const fs::path cache = fs::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex";

  auto checked = host.call("check_launcher_update");
  ASSERT_TRUE(checked.ok) << json::to_compact_string(checked.value) << host.err_text();
  EXPECT_EQ(json::to_compact_string(checked.value),
            R"({"version":"99.0.0","fileName":")" + file_name +
                R"(","releaseNotes":"notes","publishedAt":"2026-12-19","downloadUrl":"https://files.kelm.example/portable","fallbackDownloadUrl":""})");

  // A record the check did not write is refused before anything is scheduled; a descriptor's
  // name in the cache folder included.
  const struct {
    const char* file_name;
    const char* url;
  } refused[] = {{"task-0.json", "https://files.kelm.example/portable"},
                 {"C:a.exe", "https://files.kelm.example/portable"},
                 {"..", "https://files.kelm.example/portable"},
                 {"a.exe", "http://files.kelm.example/portable"},
                 {"a.exe", ""}};
  for (const auto& r : refused) {
    auto answer = host.call("download_launcher_update",
                            json::Value::object({{"version", json::Value::object({{"version", "99.0.0"},
                                                                                 {"fileName", r.file_name},
                                                                                 {"releaseNotes", ""},
                                                                                 {"publishedAt", ""},
                                                                                 {"downloadUrl", r.url}})}}));
    ASSERT_FALSE(answer.ok) << r.file_name;
    EXPECT_EQ(answer.value.as_string(), "FETCH_ERROR") << r.file_name;
  }

  const json::Value offer_args = json::Value::object({{"version", checked.value}});
  auto scheduled = host.call("download_launcher_update", offer_args);
  ASSERT_TRUE(scheduled.ok) << json::to_compact_string(scheduled.value);
  EXPECT_TRUE(scheduled.value.is_null());
  ASSERT_TRUE(group_completed(host, "launcher-update?99.0.0@")) << host.err_text();
  const fs::path downloaded = cache / "Download" / file_name;
  EXPECT_EQ(read(downloaded), update);

  // A file changed after its download is refused; the launcher goes on.
  ASSERT_TRUE(utils::write_file_atomically(downloaded, update + "# changed\n"));
  for (const char* name : {file_name.c_str(), "../olvex", ""}) {
    auto refused = host.call("install_launcher_update",
                             json::Value::object({{"downloadedFilename", std::string(name)}, {"restart", true}}));
    ASSERT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.value.as_string(), "FETCH_ERROR") << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(exe).concat(".olvex-update-new")));
  EXPECT_FALSE(fs::exists(cache / "update.sh"));
  auto still = host.call("extract_filename", json::Value::object({{"pathStr", "a/b.txt"}, {"withExt", true}}));
  EXPECT_TRUE(still.ok);
  EXPECT_TRUE(host.running());

  // Nothing to download answers at once.
  auto current = host.call("download_launcher_update",
                           json::Value::object({{"version", json::Value::object({{"version", "up2date"},
                                                                                {"fileName", "../x"},
                                                                                {"releaseNotes", ""},
                                                                                {"publishedAt", ""}})}}));
  EXPECT_TRUE(current.ok && current.value.is_null());

  // Downloaded again, the file installs: the launcher ends and its copy is swapped and started.
  ASSERT_TRUE(host.call("download_launcher_update", offer_args).ok);
  ASSERT_TRUE(group_completed(host, "launcher-update?99.0.0@")) << host.err_text();
  host.send("install_launcher_update", json::Value::object({{"downloadedFilename", file_name}, {"restart", true}}));
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  EXPECT_TRUE(test::eventually([&] { return read(marker) == "restarted 0\n"; }, std::chrono::seconds(30)))
      << read(marker) << read(cache / "update.log");
  EXPECT_EQ(read(exe), update);
  EXPECT_FALSE(fs::exists(fs::path(exe).concat(".olvex-update-new")));
  EXPECT_FALSE(fs::exists(fs::path(exe).concat(".olvex-update-backup")));
  EXPECT_EQ(read(cache / "update.sh").substr(0, 9), "#!/bin/sh");
  EXPECT_NE(read(exe), launcher_bytes);
}

// The children of `parent` that are update scripts, or that have ended and wait to be reaped.
struct ChildProcess {
  long pid;
  char state;
};
std::vector<ChildProcess> script_children(long parent) {
  std::vector<ChildProcess> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = '?';
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid != parent) continue;
    if (state == 'Z' || read(entry.path() / "cmdline").find("update.sh") != std::string::npos) {
      found.push_back({std::stol(name), state});
    }
  }
  return found;
}

TEST(SelfUpdateHostTest, ALaterInstallTakesThePlaceOfAWaitingOneAndEveryScriptIsReaped) {
  PortableUpdate u;
  test::HostDriver host(u.options());
  const fs::path cache = fs::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex";
  auto checked = host.call("check_launcher_update");
  ASSERT_TRUE(checked.ok) << host.err_text();
  ASSERT_TRUE(host.call("download_launcher_update", json::Value::object({{"version", checked.value}})).ok);
  ASSERT_TRUE(group_completed(host, "launcher-update?99.0.0@")) << host.err_text();
  const auto install = [&](bool restart) {
    return json::Value::object({{"downloadedFilename", u.file_name}, {"restart", restart}});
  };

  // Installed twice without a restart: one script waits, the first is gone, not even a zombie.
  ASSERT_TRUE(host.call("install_launcher_update", install(false)).ok) << host.err_text();
  std::vector<ChildProcess> first;
  ASSERT_TRUE(test::eventually([&] { return (first = script_children(host.pid())).size() == 1; })) << first.size();
  ASSERT_TRUE(host.call("install_launcher_update", install(false)).ok) << host.err_text();
  std::vector<ChildProcess> second;
  EXPECT_TRUE(test::eventually([&] {
    second = script_children(host.pid());
    return second.size() == 1 && second[0].pid != first[0].pid;
  })) << second.size();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].state, 'Z');

  // A script that ends early, here killed, is reaped at once.
  ASSERT_EQ(::kill(static_cast<pid_t>(second[0].pid), SIGKILL), 0);
  EXPECT_TRUE(test::eventually([&] { return script_children(host.pid()).empty(); }))
      << script_children(host.pid()).size();
  EXPECT_TRUE(host.running());

  // The last one restarts: the launcher ends, its copy is swapped in and started.
  ASSERT_TRUE(host.call("install_launcher_update", install(false)).ok) << host.err_text();
  host.send("install_launcher_update", install(true));
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  EXPECT_TRUE(test::eventually([&] { return read(u.marker) == "restarted 0\n"; }, std::chrono::seconds(30)))
      << read(u.marker) << read(cache / "update.log");
  EXPECT_EQ(read(u.exe), u.update);
  EXPECT_FALSE(fs::exists(fs::path(u.exe).concat(".olvex-update-new")));
}

TEST(SelfUpdateHostTest, TheCopyOfAKilledInstallGoesAtTheNextStartUnlessAScriptRuns) {
  test::TempDir dir{"olvex-self-update"};
  const fs::path exe = portable_copy(dir.path() / "portable");
  const fs::path folder = exe.parent_path();
  const std::vector<fs::path> leftovers = {fs::path(exe).concat(".olvex-update-new.part"),
                                           fs::path(exe).concat(".olvex-update-new")};
  // Names of others, and the launcher's own names beside another file or in another folder.
  const std::vector<fs::path> others = {fs::path(exe).concat(".olvex-update-backup"),
                                        fs::path(exe).concat(".olvex-update-new.keep"),
                                        folder / "other.olvex-update-new", folder / "other.olvex-update-new.part",
                                        dir.path() / "elsewhere" / "olvex.olvex-update-new"};
  for (const auto* list : {&leftovers, &others}) {
    for (const fs::path& file : *list) {
      fs::create_directories(file.parent_path());
      ASSERT_TRUE(utils::write_file_atomically(file, "copy"));
    }
  }
  const fs::path cache_home = dir.path() / "cache";
  fs::create_directories(cache_home / "Olvex");
  const auto start_and_end = [&] {
    test::HostDriver::Options options;
    options.executable = exe;
    options.env = {{"XDG_CACHE_HOME", cache_home.string()}};
    test::HostDriver host(options);
    EXPECT_TRUE(host.call("extract_filename", json::Value::object({{"pathStr", "a/b.txt"}, {"withExt", true}})).ok)
        << host.err_text();
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  };

  // An update script holds its lock: its copy may still be needed, and everything stays.
  const int script_lock = ::open((cache_home / "Olvex" / "update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(script_lock, 0);
  ASSERT_EQ(::flock(script_lock, LOCK_SH), 0);
  start_and_end();
  for (const fs::path& file : leftovers) EXPECT_TRUE(fs::exists(file)) << file;
  ::close(script_lock);

  start_and_end();
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
  for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(exe));

  // Without a lock file no script runs: the copies go, and no lock file is made for the tidying.
  ASSERT_TRUE(fs::remove(cache_home / "Olvex" / "update.lock"));
  for (const fs::path& file : leftovers) ASSERT_TRUE(utils::write_file_atomically(file, "copy"));
  start_and_end();
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache_home / "Olvex" / "update.lock")));
}

}  // namespace
}  // namespace olvex::launcher_update
