// download_mojang_java through the running launcher against a loopback TLS fake of Mojang's
// hosts and the mirror, with Mojang's published runtime list and the linux jre-legacy file
// manifest (its files served with bodies of the fake's own, the manifest's checksums set to
// match them).

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/digest.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch::java {
namespace {

namespace fs = std::filesystem;
using namespace test::http;
using namespace std::chrono_literals;

// Runs the launcher as a separate process against a FakeMojang and checks its answer, the hosts it
// asked, its task events and the files it left. Each test registers its routes on the fake first,
// then starts the launcher with the fake's env(). FakeRuntime holds both sides of the comparison:
// the bodies the server hands out and the contents expected on disk. The command answers before
// the files have arrived, so the download tests follow task:group-update events or poll the disk
// before they check the result.
constexpr std::string_view kListPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
constexpr std::string_view kLegacyManifestPath =
    "/v1/packages/a1c15cc788f8893fba7e988eb27404772f699a84/manifest.json";
constexpr std::string_view kGammaManifestPath =
    "/v1/packages/7be0784f0c88afe4c5e5da54906f4da127ad5bfb/manifest.json";
constexpr std::string_view kOfficialHost = "launchermeta.mojang.com";
constexpr std::string_view kMirrorHost = "bmclapi2.bangbang93.com";

// The scan at the end of the first test takes the runtime's name, vendor and major version from
// this text. The served bin/java is a script that prints nothing, so they cannot come from running
// it.
constexpr std::string_view kReleaseText = "JAVA_VERSION=\"1.8.0_202\"\nIMPLEMENTOR=\"Oracle Corporation\"\n";

std::string compact(const json::Value& value) { return json::to_compact_string(value); }

std::string url_path(const std::string& url) {
  const std::size_t host_start = url.find("://") + 3;
  return url.substr(url.find('/', host_start));
}

// The published manifest with a body of ours behind every file address, plus two entries that
// try to leave the runtime folder.
struct FakeRuntime {
  // Differs from the published document in its raw checksums and in two added entries that have no
  // counterpart in files.
  json::Value manifest;
  std::map<std::string, std::string> bodies;  // by request path
  std::map<std::string, std::string> files;   // relative path to expected content
};

FakeRuntime fake_legacy_runtime() {
  FakeRuntime fake;
  auto parsed = json::parse(test::read_data_file("mojang/java-runtime/jre-legacy-linux-8u202-manifest.json"));
  EXPECT_TRUE(parsed);
  fake.manifest = std::move(*parsed);
  // Walks the entries by reference, so the checksum change below lands in fake.manifest itself.
  // Folders and links have no raw download and are skipped.
  for (auto& [path, entry] : fake.manifest.find("files")->as_object()) {
    json::Value* raw = entry.find("downloads") ? entry.find("downloads")->find("raw") : nullptr;
    if (raw == nullptr) continue;
    const std::string request_path = url_path(raw->find("url")->as_string());
    // The request path is part of the body, so a file written to the wrong place, or fetched from
    // the wrong address, shows up as a content mismatch.
    std::string body = "served at " + request_path;
    if (path == "release") body = std::string(kReleaseText);
    if (path == "bin/java") body = "#!/bin/sh\nexit 0\n";
    // The published checksum belongs to the real file and would not match the body served here.
    // The rest of raw stays as published.
    raw->as_object().insert_or_assign("sha1", json::Value(test::sha1_hex(body)));
    fake.bodies[request_path] = body;
    fake.files[path] = body;
  }
  auto& files = fake.manifest.find("files")->as_object();
  auto escaping = json::parse(R"({"type":"file","downloads":{"raw":{"url":"https://launcher.mojang.com/escape",)"
                              R"("sha1":")" + test::sha1_hex("escaped") + R"("}}})");
  // Added after the loop, so neither extra entry reaches fake.files and its count stays that of
  // the published files. The checksum is right and the body is served below, so if the file is
  // absent from disk, a failed download is not the reason.
  files.insert_or_assign("../escape", std::move(*escaping));
  // From runtime/java-8/lib the four steps up pass java-8, runtime and Olvex and end in the data
  // home, so the target would be a neighbour of the Olvex folder.
  files.insert_or_assign("lib/out", *json::parse(R"({"type":"link","target":"../../../../outside"})"));
  fake.bodies["/escape"] = "escaped";
  return fake;
}

class FakeMojang {
 public:
  // Port 0 lets the system pick a free port, which env() reads back later. The server is given the
  // address of ca_, so ca_ has to stay declared before server_: members are built in the order of
  // their declaration.
  FakeMojang() : server_(TestServer::Options{"127.0.0.1", 0, &ca_, {std::string(kOfficialHost), std::string(kMirrorHost),
                                                                    "launcher.mojang.com", "piston-meta.mojang.com"}}) {
    // The process id keeps test processes running side by side apart. Within one process the name
    // is the same each time, so two fakes must not be alive together: the first one destroyed
    // would take the other's ca.pem with it.
    dir_ = fs::temp_directory_path() / ("olvex-java-runtime-ca-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ca_file_ = ca_.write_certificate(dir_ / "ca.pem");
  }
  ~FakeMojang() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TestServer& server() { return server_; }
  // The launcher still asks for the real host names and only the connection goes to the loopback
  // port. That is what lets list_by_host and list_hosts tell the official host from the mirror.
  std::map<std::string, std::string> env() const {
    return {{"OLVEX_CONNECT_TO", "::127.0.0.1:" + std::to_string(server_.port())}, {"OLVEX_CA_FILE", ca_file_.string()}};
  }
  // The hosts that asked for the runtime list, in order.
  std::vector<std::string> list_hosts() const {
    std::vector<std::string> hosts;
    for (const RecordedRequest& request : server_.requests()) {
      // Requests for manifests and files are left out. A host that is asked twice appears twice,
      // so a repeated attempt would be seen too.
      if (request.path == kListPath) hosts.push_back(request.host());
    }
    return hosts;
  }

 private:
  TestCertificateAuthority ca_;
  TestServer server_;
  fs::path dir_;
  fs::path ca_file_;
};

// Official and mirror answers of the runtime list, told apart by the host asked.
Handler list_by_host(Reply official, Reply mirror) {
  // The replies are captured by value because the handler outlives this call. A host other than
  // the mirror gets the official answer.
  return [official, mirror](const RecordedRequest& request) {
    return request.host() == kMirrorHost ? mirror : official;
  };
}

fs::path app_data(const test::TempHome& home) { return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex"; }

TEST(JavaRuntimeDownloadTest, TheRuntimeLandsInItsFolderRunnableAndIsListedByTheNextScan) {
  FakeMojang mojang;
  FakeRuntime fake = fake_legacy_runtime();
  const std::string list_text = test::read_data_file("mojang/java-runtime/java-runtime-all-2023-04.json");
  // The official host answers an error page, so the mirror's list is taken.
  mojang.server().route(std::string(kListPath),
                        list_by_host(status_reply(503, {}, "<html><body>Service Unavailable</body></html>"),
                                     json_reply(list_text)));
  mojang.server().route(std::string(kLegacyManifestPath), json_reply(compact(fake.manifest)));
  // Takes the paths without a route of their own, here the runtime's files. An address the
  // manifest does not name gets a 404.
  mojang.server().route("*", [bodies = fake.bodies](const RecordedRequest& request) {
    auto it = bodies.find(request.path);
    return it == bodies.end() ? status_reply(404) : status_reply(200, {}, it->second);
  });

  test::HostDriver::Options options;
  options.background_tasks = true;  // the task monitor loop is one of them
  options.env = mojang.env();
  // No Java installed on the machine can be found through this PATH.
  options.env["PATH"] = "/nonexistent";
  test::HostDriver host(options);
  const fs::path runtime = app_data(host.home()) / "runtime" / "java-8";

  auto answer = host.call("download_mojang_java", json::Value::object({{"version", "8"}}));
  ASSERT_TRUE(answer.ok) << compact(answer.value) << host.err_text();
  EXPECT_TRUE(answer.value.is_null());
  // The order matters as well as the names: the official host comes first, and its HTML page, not
  // being JSON, sends the launcher on to the mirror.
  EXPECT_EQ(mojang.list_hosts(), (std::vector<std::string>{std::string(kOfficialHost), std::string(kMirrorHost)}));

  std::string group;
  // The 60 seconds apply to each event, not to the whole download. A Failed event ends the test at
  // once instead of waiting for a completion that will not come.
  while (auto event = host.wait_event("task:group-update", 60s)) {
    const json::Value* payload = event->find("payload");
    ASSERT_NE(payload, nullptr);
    group = payload->find("taskGroup")->as_string();
    const std::string what = payload->find("event")->as_string();
    if (what == "Completed") break;
    ASSERT_NE(what, "Failed") << compact(*event);
  }
  EXPECT_TRUE(group.starts_with("mojang-java?8@")) << group;

  // The links and marks follow the group's end.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // man/ja is the last of the manifest's three links in path order. At the deadline the loop just
  // ends, and the checks below report what is not there.
  while (!fs::is_symlink(runtime / "man" / "ja") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  // Guards the loop below, which would pass without checking anything if the map were empty.
  ASSERT_EQ(fake.files.size(), 300u);
  for (const auto& [path, content] : fake.files) {
    auto written = utils::read_file(runtime / path);
    ASSERT_TRUE(written) << path;
    EXPECT_EQ(*written, content) << path;
  }
  EXPECT_EQ(fs::status(runtime / "bin" / "java").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(runtime / "COPYRIGHT").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::read_symlink(runtime / "lib" / "amd64" / "server" / "libjsig.so"), "../libjsig.so");
  EXPECT_EQ(fs::read_symlink(runtime / "man" / "ja"), "ja_JP.UTF-8");
  // symlink_status looks at the link itself. A plain exists would follow it to a target that is
  // not there and answer false even if the link had been made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "lib" / "out")));
  // Where "../escape" would land when joined to runtime/java-8.
  EXPECT_FALSE(fs::exists(runtime.parent_path() / "escape"));

  auto listed = host.call("retrieve_java_list");
  ASSERT_TRUE(listed.ok) << compact(listed.value);
  const std::string java = fs::canonical(runtime / "bin" / "java").string();
  bool found = false;
  for (const json::Value& entry : listed.value.as_array()) {
    // Java installations of the machine running the test may be listed as well, so other entries
    // are passed over.
    if (entry.find("execPath")->as_string() != java) continue;
    found = true;
    // With "1.8.0_202" in the release file the name becomes "JRE 1.8.0_202" and the major version
    // 8, the number after the leading "1.". The runtime was not configured by path, so isUserAdded
    // is false.
    EXPECT_EQ(compact(entry), R"({"name":"JRE 1.8.0_202","execPath":")" + java +
                                  R"(","vendor":"Oracle Corporation","majorVersion":8,"isLts":true,"isUserAdded":false})");
  }
  EXPECT_TRUE(found) << compact(listed.value);

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

// The launcher is killed while one file of the runtime is still coming; the next start takes
// the unfinished download back from its descriptor and completes the group, and the links and
// executable marks follow that completion although the run that scheduled the group is gone.
TEST(JavaRuntimeDownloadTest, AGroupCompletedByALaterRunStillGetsItsLinksAndMarks) {
  FakeMojang mojang;
  FakeRuntime fake = fake_legacy_runtime();
  const std::string list_text = test::read_data_file("mojang/java-runtime/java-runtime-all-2023-04.json");
  mojang.server().route(std::string(kListPath), json_reply(list_text));
  mojang.server().route(std::string(kLegacyManifestPath), json_reply(compact(fake.manifest)));
  std::string stalled_path;
  for (auto& [request_path, body] : fake.bodies) {
    // Finds the address of lib/rt.jar through its body, which contains its own request path. The
    // count check comes first because at would throw for a missing key.
    if (fake.files.count("lib/rt.jar") && body == fake.files.at("lib/rt.jar")) stalled_path = request_path;
  }
  ASSERT_FALSE(stalled_path.empty());
  // Shared between the test and the copies of the handler, so that clearing it later reaches the
  // server. It is atomic because the handler may read it on another thread.
  auto stall = std::make_shared<std::atomic<bool>>(true);
  mojang.server().route("*", [bodies = fake.bodies, stalled_path, stall](const RecordedRequest& request) {
    auto it = bodies.find(request.path);
    if (it == bodies.end()) return status_reply(404);
    Reply reply = status_reply(200, {}, it->second);
    // The reply begins but does not finish while the flag is set, so the file is neither done nor
    // failed and the group stays open.
    if (request.path == stalled_path && stall->load()) reply.stall_after = 4;
    return reply;
  });

  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = mojang.env();
  options.env["PATH"] = "/nonexistent";
  // Has to live to the end of the test, because the second run works in this driver's home.
  test::HostDriver first(options);
  const fs::path runtime = app_data(first.home()) / "runtime" / "java-8";
  auto answer = first.call("download_mojang_java", json::Value::object({{"version", "8"}}));
  ASSERT_TRUE(answer.ok) << compact(answer.value) << first.err_text();
  // Every other file in place: only the stalled one keeps the group open.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Compares contents and not mere presence, so a file that is still being written does not count
  // as in place.
  auto others_in_place = [&] {
    for (const auto& [path, content] : fake.files) {
      if (path == "lib/rt.jar") continue;
      auto written = utils::read_file(runtime / path);
      if (!written || *written != content) return false;
    }
    return true;
  };
  while (!others_in_place() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(others_in_place());
  // SIGKILL cannot be caught, so the launcher gets no chance to finish or tidy up its work.
  first.send_signal(SIGKILL);
  // The first process must be gone before the second one starts on the same home.
  ASSERT_TRUE(first.wait_exit().has_value());
  // Neither links nor marks exist yet, although bin/java is already complete. This is what shows
  // that the ones found later come from the second run.
  EXPECT_FALSE(fs::is_symlink(runtime / "man" / "ja"));
  EXPECT_EQ(fs::status(runtime / "bin" / "java").permissions() & fs::perms::owner_exec, fs::perms::none);

  // Cleared before the second launcher starts, otherwise the resumed download would hang again.
  stall->store(false);
  // The same home as the first run; the routing stays the test's.
  for (const auto& [name, value] : first.home().environment()) options.env.try_emplace(name, value);
  test::HostDriver second(options);
  std::optional<json::Value> completed;
  while (auto event = second.wait_event("task:group-update", 60s)) {
    if (event->find("payload")->find("event")->as_string() == "Completed") {
      completed = std::move(event);
      break;
    }
  }
  ASSERT_TRUE(completed) << second.err_text();
  EXPECT_TRUE(completed->find("payload")->find("taskGroup")->as_string().starts_with("mojang-java?8@"));
  const auto marks_deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::is_symlink(runtime / "man" / "ja") && std::chrono::steady_clock::now() < marks_deadline) {
    std::this_thread::sleep_for(50ms);
  }
  // The whole body must be there, not just the piece that arrived before the kill.
  EXPECT_EQ(*utils::read_file(runtime / "lib" / "rt.jar"), fake.files.at("lib/rt.jar"));
  EXPECT_EQ(fs::status(runtime / "bin" / "java").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  std::error_code ec;
  // The error_code form turns a missing link into a failed comparison with a message instead of an
  // exception.
  EXPECT_EQ(fs::read_symlink(runtime / "man" / "ja", ec), "ja_JP.UTF-8") << ec.message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "lib" / "out")));
  EXPECT_FALSE(fs::exists(runtime / ".olvex-pending-finish.json"));
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

TEST(JavaRuntimeDownloadTest, EachFailureAnswersItsTextAndLeavesNothingOnDisk) {
  const std::string list_text = test::read_data_file("mojang/java-runtime/java-runtime-all-2023-04.json");
  const std::string html = "<html>Not here</html>";
  struct Case {
    std::string name;
    std::string version;
    Reply official, mirror;
    Reply manifest;
    std::string error;
    std::vector<std::string> list_hosts;
  };
  // Valid but with nothing to download. It serves the cases whose error has to come from somewhere
  // other than the manifest.
  const Reply legacy_manifest = json_reply(R"({"files":{"bin":{"type":"directory"}}})");
  const std::string manifest_url =
      std::string("https://") + std::string(kOfficialHost) + std::string(kLegacyManifestPath);
  // Where only the official host is expected, the mirror holds a good list all the same. An
  // unwanted second try would therefore show up in list_hosts.
  const Case cases[] = {
      {"no source answers JSON", "8", status_reply(502, {}, html), json_reply(html), legacy_manifest,
       "Failed to fetch Mojang Java runtime manifest", {std::string(kOfficialHost), std::string(kMirrorHost)}},
      // A JSON body is taken whatever its status; the walk then decides.
      {"a 404 with JSON", "8", json_reply(R"({"linux":{}})", 404), json_reply(list_text), legacy_manifest,
       "Failed to parse manifest URL", {std::string(kOfficialHost)}},
      {"no such component in the list", "21", json_reply(list_text), json_reply(list_text), legacy_manifest,
       "Failed to parse manifest URL", {std::string(kOfficialHost)}},
      {"a manifest that is no JSON", "8", json_reply(list_text), json_reply(list_text), status_reply(200, {}, html),
       "error decoding response body for url (" + manifest_url + ")", {std::string(kOfficialHost)}},
      {"a manifest without files", "8", json_reply(list_text), json_reply(list_text),
       json_reply(R"({"files":["bin/java"]})"), "Invalid files data", {std::string(kOfficialHost)}},
      {"a version that leaves the folder", "8/../../x", json_reply(list_text), json_reply(list_text),
       legacy_manifest, "unsafe relative path: runtime/java-8/../../x", {std::string(kOfficialHost)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake and a fresh home for each case, so the request log starts empty and no files
    // carry over.
    FakeMojang mojang;
    mojang.server().route(std::string(kListPath), list_by_host(c.official, c.mirror));
    mojang.server().route(std::string(kLegacyManifestPath), c.manifest);
    // "8/../../x" is not the text "8", so it gets the gamma component and this address. Without
    // the route that case would fail on a 404 before the folder check it is about.
    mojang.server().route(std::string(kGammaManifestPath), c.manifest);
    test::TempHome home;
    const std::string payload = compact(json::Value::object({{"version", c.version}}));
    const test::ProcessResult ran = test::run_launcher({"invoke", "download_mojang_java", payload}, home, mojang.env());
    EXPECT_EQ(ran.exit_code, 1) << ran.out << ran.err;
    // The error goes to standard output as a JSON string with a newline after it, so quotes inside
    // the text are escaped.
    EXPECT_EQ(ran.out, compact(json::Value(c.error)) + "\n");
    EXPECT_EQ(mojang.list_hosts(), c.list_hosts);
    // Not even an empty runtime folder may be created before the failure.
    EXPECT_FALSE(fs::exists(app_data(home) / "runtime"));
  }
}

}  // namespace
}  // namespace olvex::launch::java
