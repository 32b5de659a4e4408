// The install profile of Forge and NeoForge installers: reading it, resolving it for the
// client (placeholders, library paths, the mappings download, the client filter), writing it
// into the version folder, and placing the installer jar's files under the libraries folder.

#include <gtest/gtest.h>

#include <algorithm>

#include "forge_test_support.hpp"
#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/installer_jar.hpp"
#include "instance/version/install_profile.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using namespace testing;
using version::InstallProfile;
using version::ProcessorsValue;

// Folds a read into one string, "ok" on success and the error text otherwise, so a case can search
// the message for a phrase or just compare with "ok".
std::string read_error(std::string_view text) {
  auto read = version::install_profile_from_slice(text);
  return read ? std::string("ok") : read.error().to_string();
}

// Left without its closing brace on purpose: each user appends "}" itself, or first adds another
// key or trailing text.
constexpr std::string_view kMinimal =
    R"({"spec":1,"profile":"forge","version":"v","minecraft":"1.20.1","data":{},"processors":[],"libraries":[],"json":"/version.json")";

TEST(InstallProfileReadTest, RequiredKeysDuplicatesAndForms) {
  EXPECT_EQ(read_error(std::string(kMinimal) + "}"), "ok");
  EXPECT_NE(read_error(R"({"profile":"forge","version":"v","minecraft":"m","data":{},"processors":[],"libraries":[],"json":"j"})")
                .find("missing field `spec`"),
            std::string::npos);
  // The second `spec` is refused outright, unlike a repeated name inside `data`, where the later
  // entry replaces the earlier one.
  EXPECT_NE(read_error(std::string(kMinimal) + R"(,"spec":2})").find("duplicate field `spec`"), std::string::npos);
  EXPECT_NE(read_error(std::string(kMinimal) + "} x").find("trailing characters"), std::string::npos);
  // Negative and fractional numbers are both refused for `spec`. Only the refusal is pinned here,
  // not the wording of the message.
  EXPECT_NE(read_error(R"({"spec":-1,"profile":"f","version":"v","minecraft":"m","data":{},"processors":[],"libraries":[],"json":"j"})"),
            "ok");
  EXPECT_NE(read_error(R"({"spec":1.5,"profile":"f","version":"v","minecraft":"m","data":{},"processors":[],"libraries":[],"json":"j"})"),
            "ok");
  // A data entry has to carry both sides, even though resolving for the client reads only one of
  // them.
  EXPECT_NE(read_error(R"({"spec":1,"profile":"f","version":"v","minecraft":"m","data":{"A":{"client":"c"}},"processors":[],"libraries":[],"json":"j"})")
                .find("missing field `server`"),
            std::string::npos);
  // The positional form of every record, and the last of a repeated data name.
  auto positional = version::install_profile_from_slice(
      R"([1,"forge","v",null,"1.20.1",{"A":["c1","s1"],"A":{"client":"c2","server":"s2"}},[[null,"g:a:1",[],["x"],null]],[],"j"])");
  // Positional slots run spec, profile, version, path, minecraft, data, processors, libraries,
  // json. A processor's run sides, jar, classpath, args, outputs, with null for an absent
  // optional.
  ASSERT_TRUE(positional) << positional.error().to_string();
  // "A" comes first as an array with "c1", then as an object with "c2". The later one wins, and
  // the two forms may be mixed within one map.
  EXPECT_EQ(positional->data.find("A")->client, "c2");
  EXPECT_EQ(positional->processors.at(0).jar, "g:a:1");
  EXPECT_FALSE(positional->path.has_value());
}

TEST(InstallProfileReadTest, WrittenFormKeepsKnownKeysOnly) {
  auto profile = version::install_profile_from_slice(test::read_data_file("loaders/forge/1.20.1-47.3.0/install_profile.json"));
  ASSERT_TRUE(profile) << profile.error().to_string();
  const std::string text = version::install_profile_to_pretty_json(*profile).value();
  EXPECT_EQ(text.find("serverJarPath"), std::string::npos);
  EXPECT_EQ(text.find("\"icon\""), std::string::npos);
  // Pins the layout as well as the content: two-space indent, with `spec` and `profile` as the
  // first keys. The next check pins that no newline ends the text.
  EXPECT_TRUE(text.starts_with("{\n  \"spec\": 1,\n  \"profile\": \"forge\","));
  EXPECT_FALSE(text.ends_with("\n"));
  auto again = version::install_profile_from_slice(text);
  ASSERT_TRUE(again);
  // Equality is between the parsed records, so keys dropped on writing do not matter, but a known
  // field lost or altered on the way would fail here.
  EXPECT_EQ(*again, *profile);

  auto without_path = version::install_profile_from_slice(std::string(kMinimal) + "}").value();
  // An absent path is written as an explicit null instead of being left out.
  EXPECT_NE(version::install_profile_to_pretty_json(without_path).value().find("\"path\": null"), std::string::npos);
}

version::DownloadsValue mappings_entry(std::string sha1, std::string url) {
  version::DownloadsValue value;
  value.sha1 = std::move(sha1);
  value.url = std::move(url);
  return value;
}

// Gives each test its own game folder, instance and paths. The version info starts without a
// "client_mappings" download, so a test that expects a mappings result has to insert one first.
class ForgeProfileResolveTest : public ::testing::Test {
 protected:
  // Must stay the first member: `instance` and `paths` are initialised from it, and members are
  // initialised in declaration order.
  GameFolder game;
  Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  ProfilePaths paths{game.libraries(), game.root(), game.libraries() / "installer.jar", game.libraries() / "client.lzma"};
  version::McClientInfo client;

  std::string lib(std::string_view relative) const { return (game.libraries() / relative).string(); }

  // Takes the bare contents of the `data` object and the `processors` array, without the outer
  // braces or brackets, so two empty strings give an empty map and an empty list.
  InstallProfile profile_with(std::string data, std::string processors) const {
    auto read = version::install_profile_from_slice(
        R"({"spec":1,"profile":"forge","version":"v","minecraft":"1.20.1","json":"j","libraries":[],"data":{)" + data +
        R"(},"processors":[)" + processors + "]}");
    // An ASSERT macro cannot be used in a function that returns a value, so a failed read is
    // recorded here and an empty profile is handed back.
    EXPECT_TRUE(read) << read.error().to_string();
    return read ? *read : InstallProfile{};
  }
};

TEST_F(ForgeProfileResolveTest, RealForgeProfileResolvesForTheClient) {
  auto profile = version::install_profile_from_slice(test::read_data_file("loaders/forge/1.20.1-47.3.0/install_profile.json")).value();
  client.downloads.insert_or_assign("client_mappings", mappings_entry("0123456789abcdef0123456789abcdef01234567",
                                                                      "https://piston-data.mojang.com/v1/objects/x/client.txt"));
  // Rewrites `profile` in place and returns a result holding an optional. The outer check below
  // means resolving succeeded, the inner one that there is a mappings file to download.
  auto resolved = resolve_install_profile(profile, instance, paths, client);
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_TRUE(resolved->has_value());
  const MappingsDownload& mappings = **resolved;
  EXPECT_EQ(mappings.url.text(), "https://piston-data.mojang.com/v1/objects/x/client.txt");
  EXPECT_EQ(mappings.sha1, "0123456789abcdef0123456789abcdef01234567");
  // Maven layout: the dots of the group become folders, then come artifact and version folders,
  // then artifact-version-classifier with the extension.
  EXPECT_EQ(mappings.dest.string(), lib("net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-mappings.txt"));

  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(profile.processors.empty());
  for (const ProcessorsValue& p : profile.processors) {
    EXPECT_TRUE(p.jar.starts_with(game.libraries().string())) << p.jar;
    for (const std::string& entry : p.classpath) EXPECT_TRUE(entry.starts_with(game.libraries().string())) << entry;
    for (const std::string& arg : p.args) {
      EXPECT_EQ(arg.find("{MINECRAFT_JAR}"), std::string::npos);
      EXPECT_EQ(arg.find("{SIDE}"), std::string::npos);
      EXPECT_NE(arg, "DOWNLOAD_MOJMAPS");
      // An argument still starting with a bracket would be a library coordinate that was never
      // turned into a path.
      EXPECT_FALSE(arg.starts_with("[")) << arg;
    }
    // Processors without `sides` run everywhere and so are kept. Where the list exists, the client
    // filter must have left only those naming "client".
    if (p.sides) {
      EXPECT_NE(std::find(p.sides->begin(), p.sides->end(), "client"), p.sides->end());
    }
  }
  // The file in the version folder is what the post-download install reads.
  auto written = version::install_profile_from_slice(read_file(game.version_dir() / "install_profile.json"));
  ASSERT_TRUE(written) << written.error().to_string();
  // Compared with the profile after resolving, so the file must hold the resolved paths and the
  // filtered processors, not the installer's original text.
  EXPECT_EQ(*written, profile);
}

TEST_F(ForgeProfileResolveTest, PlaceholdersBracketsAndBuiltIns) {
  auto profile = profile_with(
      R"("SIDE":{"client":"server","server":"s"},"QUOTED":{"client":"'q v'","server":"s"},"LIB":{"client":"[g.h:a:1:extra@txt]","server":"s"})",
      R"({"jar":"g:p:1","classpath":["g:c:2"],"args":["--side","{SIDE}","x{SIDE}y","{QUOTED}","{LIB}","[g:b:3]","pre[g:b:3]","{UNKNOWN}","{MINECRAFT_JAR}","{ROOT}","{BINPATCH}","{INSTALLER}"],"outputs":{"{LIB}":"'abc'"}})");
  // The profile's own SIDE entry says "server" for the client, yet the arguments below expect
  // "client": built-in names win over data entries of the same name.
  ASSERT_TRUE(resolve_install_profile(profile, instance, paths, client));
  ASSERT_EQ(profile.processors.size(), 1u);
  const ProcessorsValue& p = profile.processors[0];
  EXPECT_EQ(p.jar, lib("g/p/1/p-1.jar"));
  EXPECT_EQ(p.classpath, std::vector<std::string>{lib("g/c/2/c-2.jar")});
  // Placeholders are replaced inside longer text, so "x{SIDE}y" becomes "xclienty", but a bracket
  // counts only when it spans the whole argument, so "pre[g:b:3]" stays. "{LIB}" takes two steps,
  // first to its coordinate and then to a path. Unknown names and single quotes pass through
  // unchanged.
  const std::vector<std::string> expected{"--side",
                                          "client",
                                          "xclienty",
                                          "'q v'",
                                          lib("g/h/a/1/a-1-extra.txt"),
                                          lib("g/b/3/b-3.jar"),
                                          "pre[g:b:3]",
                                          "{UNKNOWN}",
                                          (game.version_dir() / "Inst.jar").string(),
                                          game.root().string(),
                                          paths.binpatch.string(),
                                          paths.installer.string()};
  EXPECT_EQ(p.args, expected);
  // Outputs travel unresolved.
  EXPECT_EQ(p.outputs->find("{LIB}")->c_str(), std::string("'abc'"));
}

TEST_F(ForgeProfileResolveTest, ClientFilterAndMappingsProcessor) {
  struct Case {
    std::string processor;
    bool kept;
  };
  // An absent `sides` means every side, while an empty list means none. A processor without
  // arguments is dropped too, and the mappings task is recognised only by an exact argument, so
  // "NOT_DOWNLOAD_MOJMAPS" stays.
  const std::vector<Case> cases{
      {R"({"jar":"g:a:1","classpath":[],"args":["x"]})", true},
      {R"({"jar":"g:a:1","classpath":[],"args":[]})", false},
      {R"({"sides":[],"jar":"g:a:1","classpath":[],"args":["x"]})", false},
      {R"({"sides":["server"],"jar":"g:a:1","classpath":[],"args":["x"]})", false},
      {R"({"sides":["server","client"],"jar":"g:a:1","classpath":[],"args":["x"]})", true},
      {R"({"jar":"g:a:1","classpath":[],"args":["--task","DOWNLOAD_MOJMAPS"]})", false},
      {R"({"jar":"g:a:1","classpath":[],"args":["NOT_DOWNLOAD_MOJMAPS"]})", true},
  };
  for (const Case& c : cases) {
    // Built anew for each case because resolving edits the profile it is given.
    auto profile = profile_with("", c.processor);
    ASSERT_TRUE(resolve_install_profile(profile, instance, paths, client)) << c.processor;
    EXPECT_EQ(profile.processors.size(), c.kept ? 1u : 0u) << c.processor;
  }
  // A mappings processor that names client keeps its jar as read and loses its arguments.
  auto profile = profile_with(R"("MOJMAPS":{"client":"[net.minecraft:client:1:mappings@txt]","server":"s"})",
                              R"({"sides":["client"],"jar":"g:a:1","classpath":[],"args":["DOWNLOAD_MOJMAPS"]})");
  auto resolved = resolve_install_profile(profile, instance, paths, client);
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(resolved->has_value());  // no "client_mappings" in the version JSON
  ASSERT_EQ(profile.processors.size(), 1u);
  EXPECT_EQ(profile.processors[0].jar, "g:a:1");
  EXPECT_TRUE(profile.processors[0].args.empty());
}

TEST_F(ForgeProfileResolveTest, RefusedNamesWriteNothing) {
  // A valid URL is supplied so that the mappings cases below can fail only because of their
  // destination.
  client.downloads.insert_or_assign("client_mappings", mappings_entry("", "https://example.invalid/m.txt"));
  const std::string mojmaps_processor = R"({"jar":"g:a:1","classpath":[],"args":["DOWNLOAD_MOJMAPS"]})";
  struct Case {
    std::string data;
    std::string processor;
    std::string error;
  };
  // The destination cases cover an absolute path, a plain climb and a climb spelled with
  // backslashes, which must count as separators on every platform.
  const std::vector<Case> cases{
      // Malformed coordinates, even where nothing uses them or only the server runs them.
      {R"("X":{"client":"[g:a]","server":"s"})", "", "INVALID_SOURCE_PATH"},
      {"", R"({"sides":["server"],"jar":"g:a","classpath":[],"args":["x"]})", "INVALID_SOURCE_PATH"},
      {"", R"({"jar":"g:a:1","classpath":["g:../..:1"],"args":["x"]})", "INVALID_SOURCE_PATH"},
      {"", R"({"jar":"g:a:1","classpath":[],"args":["[g:a:..]"]})", "INVALID_SOURCE_PATH"},
      // The mappings go under the libraries folder or nowhere.
      {R"("MOJMAPS":{"client":"/etc/mappings.txt","server":"s"})", mojmaps_processor, "INVALID_SOURCE_PATH"},
      {R"("MOJMAPS":{"client":"../mappings.txt","server":"s"})", mojmaps_processor, "INVALID_SOURCE_PATH"},
      {R"("MOJMAPS":{"client":"a\\..\\..\\m.txt","server":"s"})", mojmaps_processor, "INVALID_SOURCE_PATH"},
  };
  for (const Case& c : cases) {
    auto profile = profile_with(c.data, c.processor);
    auto resolved = resolve_install_profile(profile, instance, paths, client);
    ASSERT_FALSE(resolved) << c.data << c.processor;
    EXPECT_EQ(resolved.error().message, c.error) << c.data << c.processor;
    // The refusal has to come before the write. The folder is new for this test and nothing in the
    // loop succeeds, so any file found here was left by a refused profile.
    EXPECT_FALSE(fs::exists(game.version_dir() / "install_profile.json"));
  }
  // The counterpart to the refusals: the same processor with a relative path inside the libraries
  // folder resolves. It runs after the loop because success writes the profile file.
  auto profile = profile_with(R"("MOJMAPS":{"client":"net/m.txt","server":"s"})", mojmaps_processor);
  auto resolved = resolve_install_profile(profile, instance, paths, client);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ((*resolved)->dest, game.libraries() / "net/m.txt");

  // Replaces the entry from the start of the test. The destination is now fine, so the refusal
  // comes from the URL, and it fails the whole resolve instead of merely skipping the download.
  client.downloads.insert_or_assign("client_mappings", mappings_entry("", "not a url"));
  profile = profile_with(R"("MOJMAPS":{"client":"net/m.txt","server":"s"})", mojmaps_processor);
  EXPECT_FALSE(resolve_install_profile(profile, instance, paths, client));
}

TEST_F(ForgeProfileResolveTest, FailedWriteLeavesTheOldFileOrTheWholeNewOne) {
  {
    std::ofstream(game.version_dir() / "install_profile.json") << "old";
  }
  auto profile = profile_with("", R"({"jar":"g:a:1","classpath":[],"args":["x"]})");
  std::vector<std::string> seen;
  // Fails the first file operation, then the second, and so on. The loop ends when the fault lies
  // beyond the last operation and the resolve succeeds, so every step has been tried as the point
  // of failure.
  for (std::size_t step = 1;; ++step) {
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Fail);
    // Each attempt needs the unresolved profile, and resolving changes its argument.
    auto copy = profile;
    if (resolve_install_profile(copy, instance, paths, client, ops)) break;
    seen.push_back(read_file(game.version_dir() / "install_profile.json"));
  }
  ASSERT_FALSE(seen.empty());
  // Read after the one successful run, so this is the complete new content that the earlier
  // snapshots are measured against.
  const std::string whole = read_file(game.version_dir() / "install_profile.json");
  // A failure may also come after the new file is in place, so both contents are allowed. A
  // missing, empty or partial file is not.
  for (const std::string& text : seen) EXPECT_TRUE(text == "old" || text == whole) << text;
}

TEST(LoaderDownloadDedupeTest, FirstOfEachDestinationStays) {
  auto download = [](std::string src, std::string dest) {
    tasks::net::DownloadParam param;
    param.src = utils::url::Url::parse(src).value();
    param.dest = dest;
    return tasks::PTaskParam::of(tasks::DownloadParam(param));
  };
  std::vector<tasks::PTaskParam> list{download("https://a/1", "/l/x"), download("https://a/2", "/l/y"),
                                      download("https://a/3", "/l/x"), download("https://a/4", "/l/z")};
  dedupe_downloads_by_destination(list);
  ASSERT_EQ(list.size(), 3u);
  // Destinations x, y, x, z reduce to x, y, z: the first source for x stays, a/3 is dropped, and
  // the remaining order is unchanged.
  EXPECT_EQ(list[0].download()->src(), "https://a/1");
  EXPECT_EQ(list[2].download()->dest(), "/l/z");
}

class InstallerJarUnpackTest : public ::testing::Test {
 protected:
  GameFolder game;
  fs::path jar_path = game.root() / "installer.jar";
  fs::path binpatch = game.libraries() / "net/minecraftforge/forge/1/forge-1-clientdata.lzma";

  // Writes the jar again at the same path on each call, while the libraries folder keeps what
  // earlier calls in the same test placed there.
  utils::Result<void, JarFailure> unpack(const std::vector<JarEntry>& entries,
                                         InstallerJar::DirectoryEntries directories) {
    write_jar(jar_path, entries);
    auto jar = InstallerJar::open(jar_path);
    EXPECT_TRUE(jar);
    return jar->unpack(game.libraries(), binpatch, directories, utils::system_file_ops());
  }
};

TEST_F(InstallerJarUnpackTest, PlacesMavenFilesAndTheClientPatch) {
  auto done = unpack({{"maven/net/x/y.jar", "Y"},
                      {"data/client.lzma", "PATCH"},
                      {"data/server.lzma", "S"},
                      {"install_profile.json", "{}"},
                      {"maven/net/empty/", ""},
                      {"maven/net/link.jar", "/etc/passwd", true},
                      {"mavenx/z.jar", "Z"},
                      {"/maven/abs.jar", "A"}},
                     InstallerJar::DirectoryEntries::Skip);
  ASSERT_TRUE(done) << done.error().error.message;
  EXPECT_EQ(read_file(game.libraries() / "net/x/y.jar"), "Y");
  EXPECT_EQ(read_file(binpatch), "PATCH");
  EXPECT_FALSE(fs::exists(game.libraries() / "net/empty"));
  // Looks at the link itself. A plain exists() would follow it and answer for the target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(game.libraries() / "net/link.jar")));
  // "mavenx/" merely shares its first letters with the "maven" folder, and the next entry starts
  // with a slash. Neither counts as lying under "maven/".
  EXPECT_FALSE(fs::exists(game.libraries() / "z.jar"));
  EXPECT_FALSE(fs::exists(game.libraries() / "abs.jar"));

  // Directory entries are made when asked; backslash names of the patch match too.
  ASSERT_TRUE(unpack({{"maven/net/empty/", ""}, {"data\\client.lzma", "P2"}}, InstallerJar::DirectoryEntries::Create));
  EXPECT_TRUE(fs::is_directory(game.libraries() / "net/empty"));
  // The second unpack replaces the "PATCH" written by the first.
  EXPECT_EQ(read_file(binpatch), "P2");
}

TEST_F(InstallerJarUnpackTest, NamesLeavingTheLibrariesFolderRefuseTheJar) {
  // One entry per jar, so each name must be refused by itself. After "maven/" is removed,
  // "net/../../x.jar" ends one level above the libraries folder. "C:" is a drive and "con" a
  // reserved device name on Windows.
  for (const std::string name : {"maven/../x.jar", "maven/net/../../x.jar", "maven/C:/x.jar", "maven\\..\\x.jar",
                                 "maven/net\\..\\..\\x.jar", "maven/con/x.jar"}) {
    auto done = unpack({{name, "X"}}, InstallerJar::DirectoryEntries::Skip);
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error().error.message, "INVALID_SOURCE_PATH") << name;
  }
  EXPECT_FALSE(fs::exists(game.root() / "x.jar"));
  EXPECT_FALSE(fs::exists(game.libraries() / "x.jar"));
  // A folder link that already points out of the libraries folder is not written through.
  fs::create_directories(game.root() / "outside");
  fs::create_directories(game.libraries());
  // The entry "maven/out/x.jar" has nothing wrong in its name, so this case is caught only by
  // looking at what is already on disk.
  fs::create_directory_symlink(game.root() / "outside", game.libraries() / "out");
  auto done = unpack({{"maven/out/x.jar", "X"}}, InstallerJar::DirectoryEntries::Skip);
  ASSERT_FALSE(done);
  EXPECT_FALSE(fs::exists(game.root() / "outside/x.jar"));
}

TEST(ClientBinpatchEntryTest, ComparesByComponents) {
  // Doubled and trailing slashes add no component, and a backslash separates like a slash, so all
  // four spell the same two components.
  for (const auto name : {"data/client.lzma", "data//client.lzma", "data/client.lzma/", "data\\client.lzma"}) {
    EXPECT_TRUE(is_client_binpatch_entry(name)) << name;
  }
  // Near misses: a longer file name, an extra leading folder, a different letter case and a
  // missing folder. Matching by prefix, by suffix or without regard to case would let one of them
  // through.
  for (const auto name : {"data/client.lzma.bak", "x/data/client.lzma", "data/Client.lzma", "client.lzma"}) {
    EXPECT_FALSE(is_client_binpatch_entry(name)) << name;
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
