// The local mod list on mods folders the tests build: which files are listed, how they are
// named, flagged and ordered, and which ones are left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/mods/local_mod_info.hpp"
#include "instance/helpers/mods/mod_jar_support.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::commands {
// Declared by hand, so it must be kept in step with the definition; changed parameters would show
// up only as a link error. It stands outside the unnamed namespace because inside it the name
// would be a different function with no definition.
boost::asio::awaitable<utils::Result<std::vector<helpers::mods::LocalModInfo>, utils::OlvexError>>
retrieve_local_mod_list(const shell::AppHandle& app, std::string instance_id);

namespace {

namespace fs = std::filesystem;
using helpers::mods::LocalModInfo;

// Name and version are pasted in without escaping, so a quote or a backslash in either would give
// broken JSON. fabric_json("A", "1") yields {"id":"x","version":"1","name":"A"}.
std::string fabric_json(const std::string& name, const std::string& version) {
  return R"({"id":"x","version":")" + version + R"(","name":")" + name + "\"}";
}

class LocalModListTest : public ::testing::Test {
 protected:
  // Both managed states have to be in place before the command runs. Isolation is turned off so
  // that the instance uses the mods folder shared under root_, which is where the jars are
  // written, and not one of its own under versions/Pack.
  LocalModListTest() {
    handle_.managed().emplace<ManagedInstanceMap>();
    handle_.managed().emplace<launcher_config::ManagedLauncherConfig>();
    (*handle_.state<launcher_config::ManagedLauncherConfig>().lock())->global_game_config.version_isolation = false;
    fs::create_directories(mods_);
  }

  // Assigns over an earlier entry, so a test can switch the loader of instance "i" again and again
  // while the jars stay as they are.
  void set_loader(ModLoaderType loader) {
    Instance made;
    made.id = "i";
    made.version_path = root_ / "versions" / "Pack";
    made.mod_loader.loader_type = loader;
    (*handle_.state<ManagedInstanceMap>().lock())->insert_or_assign("i", made);
  }

  // There are two layers of result: the outer one tells whether the coroutine ran to its end, the
  // inner one is the command's own answer and is returned unchecked so that tests can expect
  // errors. EXPECT is used because ASSERT works only in functions returning void.
  utils::Result<std::vector<LocalModInfo>, utils::OlvexError> list(const std::string& id = "i") {
    auto done = test_shell_.runtime->block_on(retrieve_local_mod_list(handle_, id));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }

  void jar(const std::string& file, const std::vector<test::ZipItem>& items) { test::write_zip(mods_ / file, items); }

  // Members are initialised in this order and each group builds on the one before: the shell makes
  // the app, the app gives the handle, and the temporary folder gives root_ and then mods_. The
  // constructor body relies on all of them.
  shell::test::TestShell test_shell_;
  shell::App app_ = test_shell_.build();
  shell::AppHandle handle_ = app_.handle();
  test::TempDir tmp_;
  fs::path root_ = tmp_.path() / ".minecraft";
  fs::path mods_ = root_ / "mods";
};

TEST_F(LocalModListTest, UnknownInstanceAndMissingFolders) {
  set_loader(ModLoaderType::Unknown);
  const auto unknown = list("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "INSTANCE_NOT_FOUND_BY_ID");
  // The folder exists but is empty here and is gone two lines later. Both answer an empty list, so
  // an instance without a mods folder is not an error, while an unknown id is.
  EXPECT_TRUE(list()->empty());
  fs::remove_all(mods_);
  EXPECT_TRUE(list()->empty());
}

TEST_F(LocalModListTest, NamesFlagsAndWhatIsLeftOut) {
  set_loader(ModLoaderType::Unknown);
  const std::vector<test::ZipItem> mod = {{"fabric.mod.json", fabric_json("A", "1")}};
  // All seven files hold the same valid metadata, so the name alone decides which are listed. The
  // endings are matched with their case: a.JAR and a.jar.DISABLED are left out.
  for (const std::string file : {"a.jar", "a.jar.disabled", "b.jar.disabled.disabled", "c.zip", "a.JAR", "a.jar.bak",
                                 "a.jar.DISABLED"}) {
    jar(file, mod);
  }
  fs::create_directories(mods_ / "dir.jar");
  std::ofstream(mods_ / "text.jar") << "not a zip";
  // A zip keeps its central directory at the end, so the first half of a good jar has lost it. The
  // whole jar is built first to get real bytes and is removed afterwards, or it would be listed
  // too.
  std::string cut = test::read_data_file("mods/fabric.mod.json/appleskin-1.0.8.fabric.mod.json");
  jar("whole.jar", {{"fabric.mod.json", cut}});
  const std::string whole = [&] {
    std::ifstream in(mods_ / "whole.jar", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::ofstream(mods_ / "short.jar", std::ios::binary) << whole.substr(0, whole.size() / 2);
  fs::remove(mods_ / "whole.jar");
  // A stored entry whose CRC no longer matches its bytes.
  jar("crc.jar", {test::ZipItem{"fabric.mod.json", fabric_json("Crc", "1"), {}, {}, true}});
  {
    // Opening for both reading and writing keeps the contents. The new text is as long as the old,
    // three bytes, so every offset and size in the zip still holds and the checksum is the one
    // thing that no longer fits.
    std::fstream f(mods_ / "crc.jar", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const auto at = bytes.find("Crc");
    f.seekp(static_cast<std::streamoff>(at));
    f << "Xrc";
  }

  const auto listed = list();
  ASSERT_TRUE(listed) << listed.error().message;
  std::map<std::string, std::pair<std::string, bool>> by_path;
  // Keyed by file name, so this comparison does not depend on the order of the list.
  for (const auto& info : *listed) by_path[info.file_path.filename().string()] = {info.file_name, info.enabled};
  // One ".disabled" comes off and then one extension: "b.jar.disabled.disabled" becomes
  // "b.jar.disabled" and then "b.jar", while "a.jar.disabled" ends as "a". The folder, the text
  // file, the cut jar and the jar with the wrong checksum are missing without making the whole
  // list fail.
  const std::map<std::string, std::pair<std::string, bool>> expected = {
      {"a.jar", {"a", true}},
      {"a.jar.disabled", {"a", false}},
      {"b.jar.disabled.disabled", {"b.jar", false}},
      {"c.zip", {"c", true}},
  };
  EXPECT_EQ(by_path, expected);
  for (const auto& info : *listed) EXPECT_EQ(info.file_path.parent_path(), mods_);
}

TEST_F(LocalModListTest, IncompatibilityFollowsTheInstanceLoaderExactly) {
  // One jar for each metadata format, each with a one-letter mod name that serves as its key in
  // the table below.
  jar("f.jar", {{"fabric.mod.json", fabric_json("F", "1")}});
  jar("q.jar", {{"quilt.mod.json", R"({"quilt_loader":{"version":"1","metadata":{"name":"Q"}}})"}});
  jar("o.jar", {{"META-INF/mods.toml", "[[mods]]\ndisplayName=\"O\"\n"}});
  jar("l.jar", {{"mcmod.info", R"([{"name":"L"}])"}});
  struct Case {
    ModLoaderType loader;
    std::map<std::string, bool> flagged;
  };
  // An instance without a known loader flags nothing. Otherwise the match is strict: Fabric flags
  // the Quilt mod, and LegacyForge flags the mods.toml mod that Forge accepts.
  const std::vector<Case> cases = {
      {ModLoaderType::Unknown, {{"F", false}, {"Q", false}, {"O", false}, {"L", false}}},
      {ModLoaderType::Fabric, {{"F", false}, {"Q", true}, {"O", true}, {"L", true}}},
      {ModLoaderType::Forge, {{"F", true}, {"Q", true}, {"O", false}, {"L", false}}},
      // mcmod.info mods are what a legacy Forge instance runs, though read as Forge.
      {ModLoaderType::LegacyForge, {{"F", true}, {"Q", true}, {"O", true}, {"L", false}}},
  };
  for (const Case& c : cases) {
    set_loader(c.loader);
    const auto listed = list();
    ASSERT_TRUE(listed);
    std::map<std::string, bool> flagged;
    for (const auto& info : *listed) flagged[info.name] = info.potential_incompatibility;
    EXPECT_EQ(flagged, c.flagged) << static_cast<int>(c.loader);
  }
}

TEST_F(LocalModListTest, SortedByLowerCasedNameThenVersionBytes) {
  set_loader(ModLoaderType::Unknown);
  jar("1.jar", {{"fabric.mod.json", fabric_json("beta", "1")}});
  jar("2.jar", {{"fabric.mod.json", fabric_json("Alpha", "1")}});
  // Versions compare as bytes, not as numbers: "1.10" and "1.9" first differ at their third
  // character, and '1' sorts before '9', so 1.10 comes first. The file names run the other way,
  // which rules them out as the sort key.
  jar("3.jar", {{"fabric.mod.json", fabric_json("Mod", "1.9")}});
  jar("4.jar", {{"fabric.mod.json", fabric_json("Mod", "1.10")}});
  jar("5.jar", {{"fabric.mod.json", fabric_json("\xC3\x89tude", "1")}});
  const auto listed = list();
  ASSERT_TRUE(listed);
  std::vector<std::string> order;
  for (const auto& info : *listed) order.push_back(info.name + "@" + info.version);
  // "beta" before "Mod" shows the lower-casing, since by plain bytes a capital M would come first.
  // The accented name goes last because its first byte, 0xC3, is above every ASCII letter.
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha@1", "beta@1", "Mod@1.10", "Mod@1.9", "\xC3\x89tude@1"}));
}

TEST_F(LocalModListTest, RecordsAreWrittenForThePages) {
  set_loader(ModLoaderType::Fabric);
  jar("a.jar", {{"fabric.mod.json", fabric_json("A", "1")}});
  const auto listed = list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // Compared as one string, so the key order and the choice between null and "" are fixed too: a
  // missing translation is null, a missing description or icon is an empty string. The path is
  // pasted in raw, so it must hold no character that JSON escapes.
  EXPECT_EQ(*codec::encode_compact(listed->front()),
            R"({"iconSrc":"","enabled":true,"name":"A","translatedName":null,"version":"1","loaderType":"Fabric",)"
            R"("fileName":"a","filePath":")" +
                (mods_ / "a.jar").string() +
                R"(","description":"","translatedDescription":null,"potentialIncompatibility":false})");
}

}  // namespace
}  // namespace olvex::instance::commands
