// A Forge-style install through the running launcher, from "NotDownloaded" to "Installed": the
// start-up refresh queues the installer jar, which a loopback fake of the Forge Maven serves;
// prepare_mod_loader_install unpacks it and queues its libraries (javac-built processor
// stand-ins among them), and finish_mod_loader_install runs the processors with real Java.
// The stand-ins record their arguments, which must be the resolved ones.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "instance/helpers/blackbox/../loader/java_standins.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using namespace testing;
using test::http::TestCertificateAuthority;
using test::http::TestServer;

// The same id goes into the instance record, the command parameters and the task group names that
// group_completed looks for.
constexpr const char* kId = "7d0b6b55-2f4e-4a59-9c53-8c7b0f3a1e21";
// Library URLs start with this host, for which the fake server's certificate is issued and to
// which the connection override below applies.
constexpr const char* kMaven = "https://maven.minecraftforge.net/";

// A failed assertion leaves just this helper: the test is marked as failed, but its body carries
// on.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, bytes));
}

// The library entry of a served jar: its Maven URL and checksum.
std::string library_json(const std::string& name, const std::string& path, const std::string& bytes) {
  // Checksum and size are computed from the same bytes that the fake server hands out, so a
  // download that verifies them can succeed.
  return R"({"name":")" + name + R"(","downloads":{"artifact":{"path":")" + path + R"(","url":")" + kMaven + path +
         R"(","sha1":")" + test::sha1_hex(bytes) + R"(","size":)" + std::to_string(bytes.size()) + "}}}";
}

// Waits for the end of the instance's group of that kind; true when it completed.
bool group_completed(test::HostDriver& host, const std::string& kind) {
  // Group names look like "forge-libraries?<id>@..."; what follows the "@" is left out of the
  // comparison.
  const std::string prefix = kind + "?" + kId + "@";
  for (;;) {
    // The 120 seconds apply to each wait for an event, not to the whole loop. Running out of
    // events counts as not completed.
    auto event = host.wait_event("task:group-update", std::chrono::seconds(120));
    if (!event) return false;
    const json::Value* payload = event->find("payload");
    if (payload == nullptr) continue;
    const json::Value* group = payload->find("taskGroup");
    const json::Value* status = payload->find("event");
    if (group == nullptr || !group->is_string() || !group->as_string().starts_with(prefix)) continue;
    // The status comes either as an object with a "status" string or as a bare string. Any state
    // other than the three below keeps the loop waiting.
    const std::string state = status && status->is_object() && status->find("status")
                                  ? status->find("status")->as_string()
                                  : (status && status->is_string() ? status->as_string() : "");
    if (state == "Completed") return true;
    if (state == "Failed" || state == "Cancelled") return false;
  }
}

TEST(ForgeInstallHostTest, NotDownloadedToInstalledWithRealJava) {
  const auto& standins = java_standins();
  if (!standins) GTEST_SKIP() << "no JDK to build the processor stand-ins";
  test::TempDir tmp("olvex-forge-host");
  const fs::path game_dir = tmp / "games";
  const fs::path version_dir = game_dir / "versions" / "Inst";
  const fs::path libraries = game_dir / "libraries";
  const fs::path scratch = tmp / "scratch";

  // The processors and their class path, as the Maven serves them.
  write_processor_jar(scratch / "proc.jar", *standins);
  // Both processors share these bytes, so their runs are told apart by the path of the jar they
  // were started from.
  const std::string processor = read_file(scratch / "proc.jar");
  const std::string helper = "helper library";
  const std::string runtime = "runtime library";
  const std::string proc_a = "net/example/proc-a/1/proc-a-1.jar";
  const std::string proc_b = "net/example/proc-b/1/proc-b-1.jar";
  const std::string proc_lib = "net/example/proc-lib/1/proc-lib-1.jar";
  const std::string runtime_path = "net/example/runtime/1/runtime-1.jar";

  // The data and arguments cover the kinds of value to resolve: a Maven coordinate in brackets, a
  // quoted literal, and names in braces. The third processor is for the server side and must be
  // passed over in a client install.
  const std::string profile = R"({"spec":1,"profile":"forge","version":"1.20.1-forge-47.3.0","path":null,
    "minecraft":"1.20.1","json":"/version.json",
    "data":{"PATCHED":{"client":"[net.minecraftforge:forge:1.20.1-47.3.0:client]","server":"-"},
            "SIDE_NOTE":{"client":"'quoted'","server":"-"}},
    "processors":[
      {"jar":"net.example:proc-a:1","classpath":["net.example:proc-lib:1"],
       "args":["--input","{MINECRAFT_JAR}","--output","{PATCHED}","--side","{SIDE}","{SIDE_NOTE}"]},
      {"sides":["client"],"jar":"net.example:proc-b:1","classpath":[],"args":["--apply","{BINPATCH}","--root","{ROOT}"]},
      {"sides":["server"],"jar":"net.example:proc-b:1","classpath":[],"args":["--server"]}],
    "libraries":[)" + library_json("net.example:proc-a:1", proc_a, processor) + "," +
                              library_json("net.example:proc-b:1", proc_b, processor) + "," +
                              library_json("net.example:proc-lib:1", proc_lib, helper) + "]}";
  // The forge client library has an empty URL because it is not downloaded: it is the same
  // coordinate as PATCHED, the jar that the first processor writes.
  const std::string version = R"({"id":"1.20.1-forge-47.3.0","inheritsFrom":"1.20.1","type":"release",
    "mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher",
    "arguments":{"game":["--launchTarget","forgeclient"],"jvm":["-DlibraryDirectory=${library_directory}"]},
    "libraries":[)" + library_json("net.example:runtime:1", runtime_path, runtime) +
                              R"(,{"name":"net.minecraftforge:forge:1.20.1-47.3.0:client","downloads":{"artifact":{"path":"p","url":"","sha1":"","size":0}}}]})";
  write_jar(scratch / "installer.jar", {{"maven/net/minecraftforge/forge/47.3.0/forge-47.3.0-universal.jar", "U"},
                                        {"data/client.lzma", "BINPATCH"},
                                        {"install_profile.json", profile},
                                        {"version.json", version}});

  TestCertificateAuthority ca;
  // Port 0 lets the system pick a free port, which is read back through maven.port() for the
  // connection override.
  TestServer maven{TestServer::Options{"127.0.0.1", 0, &ca, {"maven.minecraftforge.net"}}};
  maven.route("/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar",
              test::http::static_file(read_file(scratch / "installer.jar")));
  // These routes match the URLs made by library_json, which are the host followed by the same
  // paths.
  maven.route("/" + proc_a, test::http::static_file(processor));
  maven.route("/" + proc_b, test::http::static_file(processor));
  maven.route("/" + proc_lib, test::http::static_file(helper));
  maven.route("/" + runtime_path, test::http::static_file(runtime));

  // The instance: the game's own version JSON (without the mappings download) and a record
  // whose Forge is not downloaded yet.
  auto game = version::read_client_info(test::read_data_file("mojang/versions/1.20.1.json")).value();
  game.downloads = {};
  version::McClientInfo client = game;
  // The id agrees with the folder and file names. The start-up refresh renames folders after their
  // version JSON, and the later checks rely on version_dir staying where it is.
  client.id = "Inst";
  // The game becomes the first patch, so the loader installed later is expected at index 1.
  client.patches = {game};
  put(version_dir / "Inst.json", version::write_client_info_pretty(client));
  put(version_dir / "Inst.jar", "client jar bytes");
  Instance record;
  record.id = kId;
  record.name = "Inst";
  record.version = "1.20.1";
  record.version_path = version_dir;
  // NotDownloaded is the state from which the start-up refresh queues the installer.
  record.mod_loader = ModLoader{ModLoaderStatus::NotDownloaded, ModLoaderType::Forge, "47.3.0", std::nullopt};
  put(version_dir / "olvexcfg.json", codec::encode_pretty(record).value());

  const fs::path data_home = tmp / "data";
  // The official download source goes with the fake server, which answers for the Forge host.
  const json::Value config = json::Value::object(
      {{"localGameDirectories",
        json::Value::array({json::Value::object({{"name", json::Value("Test")}, {"dir", json::Value(game_dir.string())}})})},
       {"download", json::Value::object({{"source", json::Value::object({{"strategy", json::Value("official")}})}})}});
  put(data_home / "Olvex" / "olvex.conf.json", json::to_compact_string(config));

  test::HostDriver::Options options;
  options.background_tasks = true;
  // The override follows curl's connect-to form. Its first entry sends the Forge host to the fake
  // server; the second has an empty host and port, so it catches other connections and sends them
  // to loopback port 1, keeping the test off the network. The CA file lets the launcher accept the
  // fake server's certificate.
  options.env = {{"XDG_DATA_HOME", data_home.string()},
                 {"OLVEX_CONNECT_TO", "maven.minecraftforge.net:443:127.0.0.1:" + std::to_string(maven.port()) +
                                          ",::127.0.0.1:1"},
                 {"OLVEX_CA_FILE", ca.write_certificate(tmp / "ca.pem").string()}};
  // The refresh begins with the launcher, so the routes, configuration and instance files have to
  // be in place before this line.
  test::HostDriver host(options);

  // The start-up refresh moves Forge to Downloading and fetches the installer jar.
  ASSERT_TRUE(group_completed(host, "loader-installer")) << host.err_text();
  // The local path differs from the served one: the URL uses 1.20.1-47.3.0, while the file is kept
  // under the loader version 47.3.0 with "-installer".
  EXPECT_TRUE(fs::exists(libraries / "net/minecraftforge/forge/47.3.0-installer/forge-47.3.0-installer.jar"));

  // Needs the installer jar on disk, hence the wait for its group above. It queues the libraries,
  // whose group must complete in turn before the install can be finished.
  auto prepared = host.call("prepare_mod_loader_install",
                            json::Value::object({{"instanceId", json::Value(kId)}, {"component", json::Value("modLoader")}}));
  ASSERT_TRUE(prepared.ok) << json::to_compact_string(prepared.value) << host.err_text();
  EXPECT_EQ(prepared.value, json::Value(true));
  ASSERT_TRUE(group_completed(host, "forge-libraries")) << host.err_text();
  // This library is named in version.json and not in the install profile, so its presence shows
  // that both lists were fetched.
  EXPECT_EQ(read_file(libraries / runtime_path), runtime);

  auto finished = host.call("finish_mod_loader_install", json::Value::object({{"instanceId", json::Value(kId)}}));
  ASSERT_TRUE(finished.ok) << json::to_compact_string(finished.value) << host.err_text();
  EXPECT_EQ(finished.value, json::Value(true));

  // Both client processors ran, from the jars of their class paths, with the resolved text.
  const auto runs_a = recorded_runs(libraries / proc_a);
  const auto runs_b = recorded_runs(libraries / proc_b);
  ASSERT_EQ(runs_a.size(), 1u);
  // The profile names proc-b twice, for client and for server; a second run would mean that the
  // server processor was started too.
  ASSERT_EQ(runs_b.size(), 1u);
  // The coordinate group:artifact:version:client becomes the group's folders, artifact, version,
  // and then a file named artifact-version-client.jar.
  const fs::path patched = libraries / "net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar";
  // {MINECRAFT_JAR} becomes the instance's jar, {PATCHED} the path above and {SIDE} "client". The
  // literal from SIDE_NOTE is passed with its quotes still on.
  EXPECT_EQ(runs_a[0], (std::vector<std::string>{"--input", (version_dir / "Inst.jar").string(), "--output",
                                                 patched.string(), "--side", "client", "'quoted'"}));
  // BINPATCH is not among the profile's data entries: it resolves to the installer's
  // data/client.lzma, unpacked among the libraries under another name.
  EXPECT_EQ(runs_b[0],
            (std::vector<std::string>{"--apply",
                                      (libraries / "net/minecraftforge/forge/47.3.0/forge-47.3.0-clientdata.lzma").string(),
                                      // Versions are isolated by default: the Root is the version folder.
                                      "--root", version_dir.string()}));
  EXPECT_EQ(read_file(patched), "processed");

  auto stored = version::read_client_info(read_file(version_dir / "Inst.json")).value();
  ASSERT_EQ(stored.patches.size(), 2u);
  EXPECT_EQ(stored.patches[1].id, "forge");
  EXPECT_EQ(stored.main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  // Polled, since the record may reach the disk after the command has answered.
  EXPECT_TRUE(test::eventually([&] {
    return read_file(version_dir / "olvexcfg.json").find("\"Installed\"") != std::string::npos;
  }));
  // Closing its input is what lets the launcher end by itself; the exit code then shows an orderly
  // stop.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
