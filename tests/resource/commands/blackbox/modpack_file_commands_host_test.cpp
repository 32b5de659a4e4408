// The modpack file commands through the running launcher: the export listing of a fixture
// instance and the optional files of local archives through `olvex invoke`, and the optional
// files of an archive on a loopback TLS object store through `olvex host`, read by ranges and,
// with ranges refused, downloaded whole.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/digest.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// The default content serves the listing test, where only the paths matter.
void put(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Building the object through the JSON type escapes the value, so paths can be passed as they are.
std::string args(const std::string& key, const std::string& value) {
  return json::to_compact_string(json::Value::object({{key, json::Value(value)}}));
}

// Takes a stored index and marks its second file as optional for the client. That file is the one
// described by kSodiumAnswer, so the stored index and the constant have to change together.
std::string optional_index() {
  auto index = json::parse(test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"));
  EXPECT_TRUE(index);
  *index->find("files")->as_array()[1].find("env")->find("client") = json::Value("optional");
  return json::to_compact_string(*index);
}

// The name is the last part of the path. The answer is compared as text, so the order of the
// fields matters too.
constexpr const char* kSodiumAnswer =
    R"([{"key":"modrinth:AANobbMI","path":"mods/sodium-fabric-0.5.8+mc1.20.4.jar","name":"sodium-fabric-0.5.8+mc1.20.4.jar"}])";

TEST(ModpackFileCommandsInvokeTest, TheExportListingOfAFixtureInstance) {
  test::TempHome home;
  const fs::path game_dir = test::make_fixture_game_dir(home.root() / "games");
  test::write_launcher_config(home.environment().at("XDG_DATA_HOME"), {{"Fixture", game_dir}});
  const fs::path dir = test::fixture_version_path(game_dir, test::kFixtureFabric);
  const std::string name(test::kFixtureFabric.folder);
  // Near misses are mixed in: "Saves" differs from "saves" only in case, and two files carry the
  // instance's folder name. The one with the leading dot must be listed, the one named after the
  // folder with ".txt" must not.
  for (const std::string& file : std::vector<std::string>{"saves/World1/level.dat", "saves/World1/region/r.0.0.mca", "Saves/old/level.dat",
                                 "." + name, name + ".txt", "mods/sodium.jar", "options.txt", "logs/latest.log"}) {
    put(dir / file);
  }
  fs::create_symlink(dir / "options.txt", dir / "options-link.txt");
  // This link points back to the instance itself, so a listing that followed it would descend into
  // the same folder again and again. Neither link may appear in the output.
  fs::create_directory_symlink(dir, dir / "mods" / "loop");

  const auto listed = test::run_launcher({"invoke", "list_modpack_files", args("instanceId", std::string(test::kFixtureFabric.id))}, home);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The fixture's own "olvexcfg.json" and version JSON, the client jar and the logs are left out.
  EXPECT_EQ(listed.out, R"({"all":[")" + ("." + name) +
                            R"(","Saves/old/level.dat","mods/sodium.jar","options.txt","saves/World1/level.dat",)"
                            R"("saves/World1/region/r.0.0.mca"],"unchecked":["options.txt","saves/World1/level.dat",)"
                            R"("saves/World1/region/r.0.0.mca"],"suggested":[{"path":"options.txt","kind":"file"},)"
                            R"({"path":"saves","kind":"dir"}]})"
                            "\n");

  const auto unknown = test::run_launcher({"invoke", "list_modpack_files", args("instanceId", "no-such-id")}, home);
  // A failed command still answers on standard output, with its error code as a JSON string, and
  // is told apart by exit code 1.
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "\"INSTANCE_NOT_FOUND_BY_ID\"\n");
}

TEST(ModpackFileCommandsInvokeTest, OptionalFilesOfLocalArchives) {
  test::TempHome home;
  const fs::path packs = home.root() / "packs";
  test::write_zip(packs / "optional.mrpack", {{"modrinth.index.json", optional_index()}});
  // A readable archive without a manifest, so the failure comes from the content and not from
  // opening the file.
  test::write_zip(packs / "none.zip", {{"readme.txt", "x"}});
  struct Case {
    const char* name;
    int exit_code;
    std::string out;
  };
  // The last case uses the delimiter x because its text contains a parenthesis followed by a
  // quote, which would end an ordinary raw string. It also shows that a missing file answers with
  // the system's message and not with a code.
  for (const Case& c : std::vector<Case>{{"optional.mrpack", 0, kSodiumAnswer},
                                         {"none.zip", 1, R"("MODPACK_MANIFEST_PARSE_ERROR")"},
                                         {"missing.zip", 1, R"x("No such file or directory (os error 2)")x"}}) {
    const auto result =
        test::run_launcher({"invoke", "list_local_modpack_optional_files", args("path", (packs / c.name).string())}, home);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << result.err;
    EXPECT_EQ(result.out, c.out + "\n") << c.name;
  }
}

TEST(ModpackFileCommandsHostTest, OptionalFilesOfARemoteArchiveByRangesOrWhole) {
  TestCertificateAuthority ca;
  // Port 0 lets the system choose, and the real number is read from server.port() for the routing
  // below. The certificate has to name files.example.org, the host in the URLs.
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {"files.example.org"}});
  test::TempDir folder("olvex-optional-host");
  // The archive is read back into memory so that the served bytes and the SHA-1 sent with the
  // request come from the same data. The file itself stays in the folder and is expected there at
  // the end.
  const std::string pack =
      [&] {
        const fs::path zip = test::write_zip(folder / "p.mrpack", {{"modrinth.index.json", optional_index()}});
        std::ifstream in(zip, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }();
  // Both routes serve the same bytes; only the second ignores the Range header and answers with
  // the whole file.
  server.route("/ranged.mrpack", static_file(pack));
  server.route("/whole.mrpack", static_file(pack, RangeMode::Ignore));

  // TMPDIR points into the test's folder so that any temporary download left behind would show up
  // in the listing at the end.
  test::HostDriver::Options options;
  // Every other host goes to a closed port: nothing leaves the machine.
  options.env = {{"OLVEX_CONNECT_TO", "files.example.org:443:127.0.0.1:" + std::to_string(server.port()) +
                                          ",::127.0.0.1:1"},
                 {"OLVEX_CA_FILE", ca.write_certificate(folder / "ca.pem").string()},
                 {"TMPDIR", folder.path().string()}};
  test::HostDriver host(options);
  for (const std::string& path : {std::string("/ranged.mrpack"), std::string("/whole.mrpack")}) {
    SCOPED_TRACE(path);
    // Requests of the previous path are dropped, so the count below belongs to this path alone.
    server.clear_requests();
    auto listed = host.call("list_modpack_optional_files",
                            json::Value::object({{"url", json::Value("https://files.example.org" + path)},
                                                 {"sha1", json::Value(test::sha1_hex(pack))}}));
    ASSERT_TRUE(listed.ok) << json::to_compact_string(listed.value) << host.err_text();
    EXPECT_EQ(json::to_compact_string(listed.value), kSodiumAnswer);
    // Counts requests without a Range header. Where ranges work there must be none, so the archive
    // was not fetched whole; where they are ignored there must be exactly one.
    std::size_t unranged = 0;
    for (const auto& request : server.requests()) unranged += request.header("Range") ? 0 : 1;
    EXPECT_EQ(unranged, path == "/ranged.mrpack" ? 0U : 1U) << host.err_text();
  }
  // The host is still running here, so temporary files must be gone when the command ends and not
  // just at exit. The names are sorted because directory order is unspecified.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ca.pem", "p.mrpack"}));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::resource::commands
