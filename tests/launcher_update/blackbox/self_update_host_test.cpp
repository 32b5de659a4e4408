// Self-update end to end through `olvex host`, run from a copy of the launcher marked portable
// (the build's own executable is never touched): the check against a loopback release service
// over TLS, the download through the task system, a tampered file refused while the launcher
// keeps running, then the installation with a restart, which ends the launcher, swaps the
// verified copy in and starts it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST(SelfUpdateHostTest, CheckDownloadRefuseATamperedFileThenSwapAndRestart) {
  test::TempDir dir{"olvex-self-update"};
  const fs::path exe = portable_copy(dir.path() / "portable");
  const std::string launcher_bytes = read(exe);
  const fs::path marker = dir.path() / "restarted";
  const std::string update = "#!/bin/sh\necho \"restarted $#\" > '" + marker.string() + "'\n";
  const std::string file_name = std::string("olvex-99.0.0-linux-") + kArch;

  auto community = utils::url::Url::parse(utils::addresses::endpoints().community_web.value_or(
      std::string(utils::addresses::kCommunityWebAddress)));
  ASSERT_TRUE(community);
  TestCertificateAuthority ca;
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {community->host(), "files.kelm.example"}});
  server.route("/api/launcher/latest",
               json_reply(R"({"tag":" v99.0.0","body":"notes","published_at":"2026-12-19","assets":[)"
                          R"({"name":"olvex-99.0.0-setup.exe","kind":"setup","downloads":{"mirror":"https://files.kelm.example/setup"}},)"
                          R"({"name":")" + file_name + R"(","kind":"Portable","sha256":")" + test::sha256_hex(update) +
                          R"(","downloads":{"mirror":"https://files.kelm.example/portable","github":"http://files.kelm.example/plain"}}]})"));
  server.route("/portable", static_file(update));

  const fs::path ca_file = ca.write_certificate(dir.path() / "ca.pem");
  test::HostDriver::Options options;
  options.background_tasks = true;  // the task monitor loop is one of them
  options.executable = exe;
  options.env = {{"OLVEX_CONNECT_TO", "::127.0.0.1:" + std::to_string(server.port())},
                 {"OLVEX_CA_FILE", ca_file.string()}};
  test::HostDriver host(options);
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

}  // namespace
}  // namespace olvex::launcher_update
