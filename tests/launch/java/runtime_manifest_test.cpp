// Reading Mojang's runtime list and file manifests, on the published documents themselves.

#include "launch/java/runtime_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch::java {
namespace {

namespace fs = std::filesystem;

// Follows the way from a Java version to a finished runtime one step at a time. The system and the
// version give two keys, the keys find a manifest address in the list, the manifest becomes
// downloads, executables and links, and finish_runtime_files applies the last two to the disk. The
// tests before the last one compare values computed from JSON, while the last one works in a
// temporary folder. The JSON helpers record a failed parse and go on with a default value, so the
// checks after them still run.
json::Value data_json(const std::string& relative) {
  auto parsed = json::parse(test::read_data_file(relative));
  EXPECT_TRUE(parsed) << relative;
  return parsed ? std::move(*parsed) : json::Value();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one.
json::Value parse(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : json::Value();
}

TEST(JavaRuntimeKeysTest, PlatformAndComponentFollowTheExactTexts) {
  struct PlatformCase {
    std::string_view os, arch, key;
  };
  // Upper and lower case count, and a pair without a key of its own falls back to linux-i386. That
  // covers "Linux", linux on aarch64 and empty texts.
  const PlatformCase platforms[] = {
      {"windows", "x86_64", "windows-x64"}, {"windows", "aarch64", "windows-arm64"},
      {"windows", "x86", "windows-x86"},    {"macos", "aarch64", "mac-os-arm64"},
      {"macos", "x86_64", "mac-os"},        {"linux", "x86_64", "linux"},
      {"linux", "aarch64", "linux-i386"},   {"Linux", "x86_64", "linux-i386"},
      {"freebsd", "x86_64", "linux-i386"},  {"", "", "linux-i386"},
  };
  for (const PlatformCase& c : platforms) {
    EXPECT_EQ(java_runtime_platform_key(c.os, c.arch), c.key) << c.os << "/" << c.arch;
  }
  struct ComponentCase {
    std::string_view version, component;
  };
  // The version is compared as text and not as a number: "08" and " 8" are not "8" and get the
  // gamma component, just as "16" and the empty text do.
  const ComponentCase components[] = {
      {"8", "jre-legacy"},           {"21", "java-runtime-delta"}, {"25", "java-runtime-epsilon"},
      {"17", "java-runtime-gamma"},  {"16", "java-runtime-gamma"}, {"08", "java-runtime-gamma"},
      {" 8", "java-runtime-gamma"},  {"", "java-runtime-gamma"},
  };
  for (const ComponentCase& c : components) EXPECT_EQ(java_runtime_component(c.version), c.component) << c.version;
}

TEST(JavaRuntimeListTest, TheManifestAddressIsTheFirstEntrysOrNothing) {
  const json::Value list = data_json("mojang/java-runtime/java-runtime-all-2023-04.json");
  EXPECT_EQ(java_runtime_manifest_url(list, "linux", "jre-legacy"),
            "https://launchermeta.mojang.com/v1/packages/a1c15cc788f8893fba7e988eb27404772f699a84/manifest.json");
  EXPECT_EQ(java_runtime_manifest_url(list, "linux", "java-runtime-gamma"),
            "https://piston-meta.mojang.com/v1/packages/7be0784f0c88afe4c5e5da54906f4da127ad5bfb/manifest.json");
  // Published empty, and not published at all in this list.
  EXPECT_EQ(java_runtime_manifest_url(list, "linux-i386", "java-runtime-gamma"), std::nullopt);
  EXPECT_EQ(java_runtime_manifest_url(list, "linux", "java-runtime-delta"), std::nullopt);
  EXPECT_EQ(java_runtime_manifest_url(list, "windows-arm64", "java-runtime-gamma"), std::nullopt);

  // Each text breaks the walk at a different level: an object where the array of entries belongs,
  // a number as url, a string as manifest, an array as platform, and an array as the whole
  // document. The answer is nothing in each case, not an exception.
  for (std::string_view text : {R"({"linux":{"jre-legacy":{"manifest":{"url":"u"}}}})",
                                R"({"linux":{"jre-legacy":[{"manifest":{"url":7}}]}})",
                                R"({"linux":{"jre-legacy":[{"manifest":"u"}]}})", R"({"linux":[]})", R"([])"}) {
    EXPECT_EQ(java_runtime_manifest_url(parse(text), "linux", "jre-legacy"), std::nullopt) << text;
  }
  // Only the first entry counts, even when a later one would do.
  EXPECT_EQ(java_runtime_manifest_url(parse(R"({"linux":{"jre-legacy":[{},{"manifest":{"url":"u"}}]}})"), "linux",
                                      "jre-legacy"),
            std::nullopt);
}

TEST(JavaRuntimeFilesTest, ThePublishedManifestGivesItsFilesInByteOrderWithTheirMarksAndLinks) {
  const json::Value manifest = data_json("mojang/java-runtime/jre-legacy-linux-8u202-manifest.json");
  const fs::path root = "/data/runtime/java-8";
  auto files = runtime_files_from_manifest(manifest, root);
  ASSERT_TRUE(files) << files.error();

  // 300 files, 88 folders and 3 links in the manifest.
  ASSERT_EQ(files->downloads.size(), 300u);
  // The strings are compared because fs::path orders by component. As text "a-b/x" comes before
  // "a/b", since '-' is less than '/', but as paths "a" comes before "a-b" and the order turns
  // round.
  EXPECT_TRUE(std::is_sorted(files->downloads.begin(), files->downloads.end(),
                             [](const auto& a, const auto& b) { return a.dest.string() < b.dest.string(); }));
  EXPECT_EQ(files->downloads.front().dest, root / "COPYRIGHT");
  const auto java = std::find_if(files->downloads.begin(), files->downloads.end(),
                                 [&](const auto& d) { return d.dest == root / "bin/java"; });
  ASSERT_NE(java, files->downloads.end());
  // The raw form, never the lzma one; nothing else set.
  EXPECT_EQ(java->src.text(), "https://launcher.mojang.com/v1/objects/3d20560fb5d1a49cb689c2226972e92e06d27ba6/java");
  EXPECT_EQ(java->sha1, "3d20560fb5d1a49cb689c2226972e92e06d27ba6");
  EXPECT_EQ(java->filename, std::nullopt);
  EXPECT_EQ(java->custom_headers, std::nullopt);
  EXPECT_EQ(java->transfer_options, tasks::net::DownloadTransferOptions{});

  // Executables are listed in addition to the downloads, not instead of them: bin/java is in both.
  EXPECT_EQ(files->executables.size(), 79u);
  EXPECT_NE(std::find(files->executables.begin(), files->executables.end(), root / "bin/java"),
            files->executables.end());
  // The targets keep their published relative text. "../libjsig.so" seen from lib/amd64/server is
  // lib/amd64/libjsig.so, which is still inside the root.
  EXPECT_EQ(files->links, (std::vector<RuntimeLink>{{root / "bin/ControlPanel", "jcontrol"},
                                                    {root / "lib/amd64/server/libjsig.so", "../libjsig.so"},
                                                    {root / "man/ja", "ja_JP.UTF-8"}}));
}

TEST(JavaRuntimeFilesTest, UnusableOrEscapingEntriesAreLeftOutAndOnlyABadFilesValueFails) {
  const fs::path root = "/data/runtime/java-17";
  // Two files and one link are usable here. The other files lack a raw form, a text checksum or an
  // absolute address, or have a path outside the root. From lib, the four steps up of lib/out
  // reach "/", while "../bin/java" stays inside the root and is kept although this manifest has no
  // bin/java.
  const json::Value manifest = parse(R"({"files":{
    "b/ok": {"type":"file","executable":true,"downloads":{"raw":{"url":"https://h.example/b","sha1":"ab"}}},
    "a/no-sha1": {"type":"file","downloads":{"raw":{"url":"https://h.example/a"}}},
    "a/lzma-only": {"type":"file","downloads":{"lzma":{"url":"https://h.example/a","sha1":"cd"}}},
    "a/relative-url": {"type":"file","downloads":{"raw":{"url":"/objects/x","sha1":"cd"}}},
    "a/number-sha1": {"type":"file","downloads":{"raw":{"url":"https://h.example/a","sha1":5}}},
    "a/flag-text": {"type":"file","executable":"true","downloads":{"raw":{"url":"https://h.example/f","sha1":"ef"}}},
    "../escape": {"type":"file","downloads":{"raw":{"url":"https://h.example/e","sha1":"ef"}}},
    "/etc/cron.d/x": {"type":"file","downloads":{"raw":{"url":"https://h.example/e","sha1":"ef"}}},
    "lib": {"type":"directory"},
    "lib/out": {"type":"link","target":"../../../../etc/passwd"},
    "lib/abs": {"type":"link","target":"/etc/passwd"},
    "lib/up": {"type":"link","target":"../bin/java"},
    "lib/none": {"type":"link"}
  }})");
  auto files = runtime_files_from_manifest(manifest, root);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> dests;
  for (const auto& download : files->downloads) dests.push_back(download.dest.string());
  // a/flag-text comes first although the manifest names b/ok before it, so the order is that of
  // the paths.
  EXPECT_EQ(dests, (std::vector<std::string>{(root / "a/flag-text").string(), (root / "b/ok").string()}));
  // The text "true" is not the boolean true: a/flag-text is downloaded but gets no executable
  // mark.
  EXPECT_EQ(files->executables, (std::vector<fs::path>{root / "b/ok"}));
  EXPECT_EQ(files->links, (std::vector<RuntimeLink>{{root / "lib/up", "../bin/java"}}));

  // No files at all is a valid result. What counts is that "files" is an object.
  auto only_folders = runtime_files_from_manifest(parse(R"({"files":{"bin":{"type":"directory"}}})"), root);
  ASSERT_TRUE(only_folders);
  EXPECT_TRUE(only_folders->downloads.empty());
  // A missing "files", an array, a null and a document that is no object are refused with the same
  // text.
  for (std::string_view text : {R"({})", R"({"files":[]})", R"({"files":null})", R"([1])"}) {
    auto refused = runtime_files_from_manifest(parse(text), root);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), "Invalid files data");
  }
}

TEST(JavaRuntimeFilesTest, FinishingMakesTheLinksAndMarksTheExecutables) {
  // mkdtemp writes the generated name over the X characters in this buffer, so it needs a mutable
  // string, and root can be taken from it only after the call.
  std::string pattern = (fs::temp_directory_path() / "olvex-runtime-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "bin");
  std::ofstream(root / "bin" / "java") << "binary";
  // An ordinary file in the place where a link is wanted. It must survive.
  std::ofstream(root / "kept") << "a user's file";
  // A link left with an outdated target, which finishing has to replace.
  fs::create_symlink("old-target", root / "bin" / "jcontrol");

  RuntimeFiles files;
  // bin/missing is not on disk: it must be passed over without an error and must not be created by
  // the marking.
  files.executables = {root / "bin/java", root / "bin/missing"};
  // ControlPanel points to jcontrol, itself a link that is replaced in the same run. The man
  // folder does not exist yet, so its link also needs the parent folder made.
  files.links = {{root / "bin/ControlPanel", "jcontrol"}, {root / "bin/jcontrol", "java"},
                 {root / "kept", "bin/java"}, {root / "man/ja", "ja_JP.UTF-8"}};
  finish_runtime_files(files);

  EXPECT_EQ(fs::status(root / "bin/java").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_FALSE(fs::exists(root / "bin/missing"));
  EXPECT_EQ(fs::read_symlink(root / "bin/ControlPanel"), "jcontrol");
  EXPECT_EQ(fs::read_symlink(root / "bin/jcontrol"), "java");
  EXPECT_FALSE(fs::is_symlink(root / "kept"));
  // The target ja_JP.UTF-8 does not exist here: a link is made whether or not it leads anywhere.
  EXPECT_EQ(fs::read_symlink(root / "man/ja"), "ja_JP.UTF-8");
  fs::remove_all(root);
}

}  // namespace
}  // namespace olvex::launch::java
