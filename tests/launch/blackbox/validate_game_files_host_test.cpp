// validate_game_files through the running launcher, on fixture instances whose library and
// asset files are served by a loopback fake of Mojang's file hosts: the files the test made
// are re-pointed into the version files (their SHA-1 and size), so exactly what is missing or
// damaged must be requested; once the downloads are in, a second call answers null with the
// natives unpacked and the legacy asset copies in place.

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instance/version/client_info.hpp"
#include "launch/helpers/file_validator/file_checks.hpp"
#include "support/digest.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using test::http::TestCertificateAuthority;
using test::http::TestServer;

// The tests build a game folder whose version file and asset index carry the hashes and sizes of
// bytes made here, start the launcher with its connections sent to a local server, and compare
// what it requests with what it should lack. ServedFiles links the two sides: repoint_version and
// made_index fill it, the server answers from it, and the tests read the expected bytes back from
// it. InstalledGame::make has to run before the launcher starts, because it writes the launcher's
// configuration and registers the server's routes. After that start_launch creates the launching
// state, which validate_game_files then works on.
constexpr const char* kInstanceUuid = "4c1e2d3f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

// The assertion sits in a void helper, so a failed write marks the test as failed but returns only
// from here; the caller carries on.
void put_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, bytes));
}

// Builds a small ZIP with a manifest and one .so entry. The library path contains slashes, so its
// SHA-1 serves as the scratch file name, and the first eight hex digits of that hash name the .so,
// which keeps entries of different jars apart in one natives folder.
std::string native_jar_bytes(const fs::path& scratch, const std::string& library) {
  const fs::path path = scratch / (test::sha1_hex(library) + ".jar");
  fs::create_directories(scratch);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  static const std::string manifest = "Manifest-Version: 1.0\n";
  const std::string so = "native code of " + library;
  // libzip does not copy the buffers given to zip_source_buffer and reads them only in zip_close,
  // so manifest and so must both live until then.
  zip_file_add(archive, "META-INF/MANIFEST.MF", zip_source_buffer(archive, manifest.data(), manifest.size(), 0), 0);
  zip_file_add(archive, ("lib" + test::sha1_hex(library).substr(0, 8) + ".so").c_str(),
               zip_source_buffer(archive, so.data(), so.size(), 0), 0);
  // The archive reaches the disk only on closing, so the file can be read back only after this
  // line.
  EXPECT_EQ(zip_close(archive), 0);
  return *utils::read_file(path);
}

// Every file a version needs, by its path under the libraries or objects folder, with bytes.
struct ServedFiles {
  std::map<std::string, std::string> libraries;  // path under libraries -> bytes
  std::map<std::string, std::string> objects;    // "<xx>/<hash>" -> bytes
  // Holds the native jars of every system the version file names, not just those of Linux.
  std::map<std::string, std::string> natives;    // jar path -> the .so name it holds
};

// Re-points every archive of the version file at test-made bytes served by the fake.
std::string repoint_version(const std::string& text, const fs::path& scratch, ServedFiles& served) {
  json::Value doc = *json::parse(text);
  for (json::Value& library : doc.as_object()["libraries"].as_array()) {
    json::Value* downloads = library.find("downloads");
    // An entry without downloads has nothing to re-point and stays as the fixture has it.
    if (downloads == nullptr) continue;
    // Hash, size and served bytes must come from the same string, or the launcher would reject the
    // download. For the path a/b.jar the bytes are "library bytes of a/b.jar" and the size is 24.
    // The edits go through references into doc, so the text made at the end contains them.
    auto repoint = [&](json::Value& artifact, bool native) {
      const std::string path = artifact.find("path")->as_string();
      const std::string bytes = native ? native_jar_bytes(scratch, path) : "library bytes of " + path;
      artifact.as_object().insert_or_assign("sha1", json::Value(test::sha1_hex(bytes)));
      artifact.as_object().insert_or_assign("size", json::Value(static_cast<std::uint64_t>(bytes.size())));
      artifact.as_object().insert_or_assign("url", json::Value("https://libraries.minecraft.net/" + path));
      served.libraries[path] = bytes;
      // Has to follow the naming in native_jar_bytes, since the test looks for this file name
      // after unpacking.
      if (native) served.natives[path] = "lib" + test::sha1_hex(path).substr(0, 8) + ".so";
    };
    if (json::Value* artifact = downloads->find("artifact")) repoint(*artifact, false);
    if (json::Value* classifiers = downloads->find("classifiers")) {
      // Classifiers without the natives- prefix get plain text instead of a ZIP, because they are
      // not meant to be unpacked.
      for (auto& [key, artifact] : classifiers->as_object()) repoint(artifact, key.starts_with("natives-"));
    }
  }
  return json::to_compact_string(doc);
}

// The index names, each with test-made bytes; `names` picks the first of the fixture index's
// names, or made-up ones when there is no fixture.
std::string made_index(const std::vector<std::string>& names, ServedFiles& served) {
  // The bytes contain the asset's name, so two names never share an object. For sound/a.ogg they
  // are "asset bytes of sound/a.ogg", 26 bytes long, and the object is stored under the first two
  // hex digits of their hash.
  json::Value::Object objects;
  for (const std::string& name : names) {
    const std::string bytes = "asset bytes of " + name;
    const std::string hash = test::sha1_hex(bytes);
    objects.insert_or_assign(name, json::Value::object({{"hash", json::Value(hash)},
                                                        {"size", json::Value(static_cast<std::uint64_t>(bytes.size()))}}));
    served.objects[hash.substr(0, 2) + "/" + hash] = bytes;
  }
  return json::to_compact_string(json::Value::object({{"objects", json::Value(std::move(objects))}}));
}

// Takes the names in the order in which the parsed object is walked, and returns fewer than count
// when the index is shorter.
std::vector<std::string> fixture_names(std::size_t count) {
  auto index = json::parse(test::read_data_file("mojang/assets/indexes/1.12.json"));
  std::vector<std::string> names;
  for (const auto& [name, item] : index->find("objects")->as_object()) {
    if (names.size() == count) break;
    names.push_back(name);
  }
  return names;
}

// The server's options hold a pointer to ca, so ca must be declared first: it is then built before
// the server and destroyed after it.
struct MojangFilesFake {
  TestCertificateAuthority ca;
  // Port 0 lets the system pick a free port; env reads the real one from server.port().
  TestServer server{TestServer::Options{"127.0.0.1", 0, &ca,
                                        {"libraries.minecraft.net", "resources.download.minecraft.net"}}};

  // Routes are keyed by path alone, with the slash that a request path starts with and the map
  // keys lack.
  void serve(const ServedFiles& files) {
    for (const auto& [path, bytes] : files.libraries) server.route("/" + path, test::http::static_file(bytes));
    for (const auto& [path, bytes] : files.objects) server.route("/" + path, test::http::static_file(bytes));
  }

  // The leading slash is dropped so that the paths compare directly with the keys of ServedFiles.
  // Being a set, the result shows which paths were asked for, not how often.
  std::set<std::string> requested() const {
    std::set<std::string> paths;
    for (const auto& request : server.requests()) paths.insert(request.path.substr(1));
    return paths;
  }

  // Entries have the form host:port:target:port, as in curl's connect-to option, where an empty
  // host and port match everything. The last entry thus sends any other host to loopback port 1
  // instead of the network. The call also writes the test authority's certificate into folder, so
  // that the launcher can verify the server.
  std::map<std::string, std::string> env(const fs::path& folder) {
    const std::string port = std::to_string(server.port());
    return {{"OLVEX_CONNECT_TO", "libraries.minecraft.net:443:127.0.0.1:" + port +
                                     ",resources.download.minecraft.net:443:127.0.0.1:" + port + ",::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca.write_certificate(folder / "ca.pem").string()}};
  }
};

// One version to test. make writes the index file under index_id, with asset_names as its content.
// An empty legacy_folders is itself an expectation: the test then requires that assets/virtual
// does not exist.
struct GameCase {
  std::string version;
  std::string index_id;
  std::vector<std::string> asset_names;
  // Under the shared game root ("assets/..."), or, for "resources", under the game directory,
  // which for an isolated instance is its version folder.
  std::vector<std::string> legacy_folders;
};

class ValidateGameFilesHostTest : public ::testing::TestWithParam<std::string> {};

// The condition is checked before the clock, so it runs at least once, and a change during the
// last pause still counts because it is checked again after the sleep. A slow condition can
// overrun the limit.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Members are destroyed in reverse order, so the server stops before dir, declared first, goes
// away.
struct InstalledGame {
  test::TempDir dir;
  fs::path games;
  fs::path version_dir;
  fs::path data;
  ServedFiles served;
  MojangFilesFake fake;

  void make(const GameCase& c, const std::string& policy) {
    games = dir.path() / "games";
    version_dir = games / "versions" / c.version;
    // The version file must be re-pointed before it is written: the launcher and expected_fetches
    // both read the written copy.
    const std::string version_text =
        repoint_version(test::read_data_file("mojang/versions/" + c.version + ".json"), dir.path() / "jars", served);
    put_file(version_dir / (c.version + ".json"), version_text);
    put_file(version_dir / (c.version + ".jar"), "");
    // Paths are pasted into the JSON text without escaping, so the temporary folder's path must
    // contain no quotes or backslashes.
    put_file(version_dir / "olvexcfg.json",
             R"({"id":")" + std::string(kInstanceUuid) + R"(","name":")" + c.version + R"(","version":")" + c.version +
                 R"(","versionPath":")" + version_dir.string() +
                 R"(","modLoader":{"status":"Installed","loaderType":"Unknown","version":"","branch":null}})");
    put_file(games / "assets" / "indexes" / (c.index_id + ".json"), made_index(c.asset_names, served));
    const fs::path java = dir.path() / "jre-8" / "bin" / "java";
    put_file(java, "");
    // The java file beside it is empty and cannot report a version, so the version has to come
    // from this release file.
    put_file(dir.path() / "jre-8" / "release", "JAVA_VERSION=\"1.8.0_401\"\nIMPLEMENTOR=\"Test\"\n");
    data = dir.path() / "data";
    // Automatic Java choice is off and execPath names the test's own Java, so the result does not
    // depend on what the machine has installed. The official source keeps the downloads on the
    // hosts that the server answers for.
    put_file(data / "Olvex" / "olvex.conf.json",
             R"({"localGameDirectories":[{"name":"games","dir":")" + games.string() + R"("}],"extraJavaPaths":[")" +
                 java.string() + R"("],"download":{"source":{"strategy":"official"}},)" +
                 R"("globalGameConfig":{"gameJava":{"auto":false,"execPath":")" + java.string() +
                 R"("},"advanced":{"workaround":{"gameFileValidatePolicy":")" + policy + R"("}}}})");
    // Comes last because the routes are made from both maps, which the version file and the index
    // have filled by now.
    fake.serve(served);
  }
};

// Computes the paths the launcher should request: the libraries that apply to Linux plus all made
// objects, without the two given paths. The library list comes from client_library_items, so the
// applicable rules need no second copy here.
std::set<std::string> expected_fetches(const InstalledGame& setup, const std::string& kept_library,
                                       const std::string& kept_object) {
  // make names both the version folder and its JSON file after the version, so the folder name is
  // enough to find the file.
  const std::string name = setup.version_dir.filename().string();
  auto client = instance::version::read_client_info(*utils::read_file(setup.version_dir / (name + ".json")));
  EXPECT_TRUE(client);
  const RuleSystem linux_system{.profile = platform::linux_profile(), .os_version = "6.1.0"};
  std::set<std::string> expected;
  for (const auto& item : client_library_items(*client, linux_system)) {
    if (item.path != kept_library) expected.insert(item.path);
  }
  for (const auto& [path, bytes] : setup.served.objects) {
    if (path != kept_object) expected.insert(path);
  }
  return expected;
}

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Starts the launcher and makes the launch entry; answers the launching id.
std::uint64_t start_launch(test::HostDriver& host) {
  const json::Value args = json::Value::object({{"instanceId", kInstanceUuid}});
  // Launching ids are looked up as clock seconds, so the time is taken before the call that
  // creates the entry.
  const std::uint64_t before = now_seconds();
  test::HostDriver::Answer answer;
  // Retries only while the instance is still unknown to the launcher. Any other error ends the
  // wait at once and is reported by the check below, rather than after 20 seconds.
  EXPECT_TRUE(wait_until(
      [&] {
        answer = host.call("select_suitable_jre", args);
        return answer.ok || answer.value != json::Value("INSTANCE_NOT_FOUND_BY_ID");
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(answer.ok) << json::to_compact_string(answer.value) << host.err_text();
  // Tries every second from before the call up to one past the present. With before at 1000 and
  // the clock at 1003, ids 1000 to 1004 are tried, and the first one that has a state is the
  // answer.
  for (std::uint64_t id = before; id <= now_seconds() + 1; ++id) {
    auto state = host.call("retrieve_game_launching_state", json::Value::object({{"launchingId", id}}));
    if (state.ok) return id;
  }
  ADD_FAILURE() << "no launching state found";
  return 0;
}

// The three versions cover the asset layouts: no legacy copies, copies in the virtual folder, and
// copies in both the virtual and resources folders. Any name other than the first two gives the
// b1.7.3 case.
GameCase game_case(const std::string& version) {
  if (version == "1.12.2") return {"1.12.2", "1.12", fixture_names(25), {}};
  if (version == "1.6.4") return {"1.6.4", "legacy", {"sound/a.ogg", "lang/en_US.lang", "icons/x.png"}, {"assets/virtual/legacy"}};
  return {"b1.7.3", "pre-1.6", {"sound/a.ogg", "music/b.ogg"}, {"assets/virtual/legacy", "resources"}};
}

TEST_P(ValidateGameFilesHostTest, MissingFilesAreFetchedThenNativesAndLegacyCopiesAreMade) {
  const GameCase c = game_case(GetParam());
  InstalledGame setup;
  setup.make(c, "full");
  const fs::path libraries = setup.games / "libraries";
  const fs::path objects = setup.games / "assets" / "objects";

  // One library already right, one damaged with its size kept, one object already there.
  const RuleSystem linux_system{.profile = platform::linux_profile(), .os_version = "6.1.0"};
  auto client =
      instance::version::read_client_info(*utils::read_file(setup.version_dir / (c.version + ".json")));
  ASSERT_TRUE(client);
  const auto items = client_library_items(*client, linux_system);
  ASSERT_GE(items.size(), 2u);
  const std::string kept_library = items[0].path;
  put_file(libraries / kept_library, setup.served.libraries.at(kept_library));
  const std::string damaged_library = items[1].path;
  // The size is right and only the content differs, so a size check would accept this file; the
  // full policy has to compare the hash.
  put_file(libraries / damaged_library, std::string(setup.served.libraries.at(damaged_library).size(), 'x'));
  const std::string kept_object = setup.served.objects.begin()->first;
  put_file(objects / kept_object, setup.served.objects.begin()->second);

  test::HostDriver::Options options;
  options.background_tasks = true;
  // The environment must be complete before the host is constructed, since the options are handed
  // over there.
  options.env = setup.fake.env(setup.dir.path());
  options.env["XDG_DATA_HOME"] = setup.data.string();
  test::HostDriver host(options);
  const std::uint64_t id = start_launch(host);

  // The first call answers with an error without waiting for the files; the downloads go on in the
  // background, which is why the test polls for them below.
  auto first = host.call("validate_game_files");
  ASSERT_FALSE(first.ok);
  EXPECT_EQ(first.value, json::Value("GAME_FILES_INCOMPLETE")) << host.err_text();
  auto state = host.call("retrieve_game_launching_state", json::Value::object({{"launchingId", id}}));
  ASSERT_TRUE(state.ok);
  EXPECT_EQ(*state.value.find("currentStep"), json::Value(std::uint64_t{2}));
  EXPECT_TRUE(state.value.find("selectedPlayer")->is_null());

  // Every file of this system that is not right is fetched once, nothing else: the archives
  // the Linux launcher checks (natives of other systems and libraries of macOS are not).
  const std::set<std::string> expected = expected_fetches(setup, kept_library, kept_object);
  ASSERT_TRUE(expected.contains(damaged_library));
  // Compares whole contents rather than existence: the damaged library is already there, and a
  // partly written file must not count as finished.
  auto all_in_place = [&] {
    for (const std::string& path : expected) {
      const bool library = setup.served.libraries.contains(path);
      auto have = utils::read_file((library ? libraries : objects) / path);
      if (!have || *have != (library ? setup.served.libraries.at(path) : setup.served.objects.at(path))) return false;
    }
    return true;
  };
  ASSERT_TRUE(wait_until(all_in_place, std::chrono::seconds(60))) << host.err_text();
  // Set equality fails both on a file that was not requested and on one that should not have been.
  EXPECT_EQ(setup.fake.requested(), expected);

  auto second = host.call("validate_game_files");
  ASSERT_TRUE(second.ok) << json::to_compact_string(second.value) << host.err_text();
  EXPECT_TRUE(second.value.is_null());
  const fs::path natives = setup.version_dir / "natives-linux-x86_64";
  std::size_t unpacked = 0;
  // Counts instead of demanding each one, because the map also holds the natives of other systems,
  // which are not unpacked here.
  for (const auto& [jar, so] : setup.served.natives) unpacked += fs::exists(natives / so) ? 1 : 0;
  EXPECT_GT(unpacked, 0u) << "the natives folder holds the Linux natives";
  // Each native jar was given a META-INF entry precisely so that this check can show it is left
  // out.
  EXPECT_FALSE(fs::exists(natives / "META-INF"));
  for (const std::string& folder : c.legacy_folders) {
    for (const std::string& name : c.asset_names) {
      const fs::path base = folder == "resources" ? setup.version_dir : setup.games;
      auto copy = utils::read_file(base / folder / name);
      ASSERT_TRUE(copy) << folder << "/" << name;
      EXPECT_EQ(*copy, "asset bytes of " + name) << folder << "/" << name;
    }
  }
  if (c.legacy_folders.empty()) {
    EXPECT_FALSE(fs::exists(setup.games / "assets" / "virtual"));
  }
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, ValidateGameFilesHostTest, ::testing::Values("1.12.2", "1.6.4", "b1.7.3"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so 1.12.2 becomes 1_12_2.
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

TEST(ValidateGameFilesPoliciesHostTest, NormalKeepsASameSizedFileAndDisableChecksNothing) {
  const GameCase c = game_case("1.12.2");
  for (const std::string policy : {"normal", "disable"}) {
    SCOPED_TRACE(policy);
    // Each policy gets its own folder and server, so requests from the first round cannot show up
    // in the second.
    InstalledGame setup;
    setup.make(c, policy);
    const fs::path libraries = setup.games / "libraries";
    // A damaged archive of this system whose size is right.
    const RuleSystem linux_system{.profile = platform::linux_profile(), .os_version = "6.1.0"};
    auto client = instance::version::read_client_info(
        *utils::read_file(setup.version_dir / (c.version + ".json")));
    ASSERT_TRUE(client);
    const std::string damaged = client_library_items(*client, linux_system).front().path;
    put_file(libraries / damaged, std::string(setup.served.libraries.at(damaged).size(), 'x'));

    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = setup.fake.env(setup.dir.path());
    options.env["XDG_DATA_HOME"] = setup.data.string();
    test::HostDriver host(options);
    start_launch(host);
    auto answer = host.call("validate_game_files");
    ASSERT_FALSE(answer.ok);
    if (policy == "normal") {
      EXPECT_EQ(answer.value, json::Value("GAME_FILES_INCOMPLETE"));
      // The damaged library is passed as the kept one: under the normal policy its matching size
      // is enough, so it must not be fetched again.
      std::set<std::string> expected = expected_fetches(setup, damaged, "");
      // Waits for exact equality, so one request too many keeps the condition false and ends in a
      // timeout.
      ASSERT_TRUE(wait_until([&] { return setup.fake.requested() == expected; }, std::chrono::seconds(60)))
          << host.err_text();
    } else {
      // Nothing is checked or fetched; unpacking the natives then fails on the missing jars.
      EXPECT_NE(answer.value, json::Value("GAME_FILES_INCOMPLETE"));
      // That no request comes cannot be waited for, so a short pause gives a stray one time to
      // arrive before the check.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(setup.fake.requested().empty());
    }
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace olvex::launch
