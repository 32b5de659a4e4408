// Libraries, the version's downloads and its logging entry.

#include <gtest/gtest.h>

#include "instance/version/client_info.hpp"
#include "instance/version/libraries.hpp"
#include "platform/platform_profile.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;
using testing::RereadCase;

TEST(LibrariesTest, LibraryReadBackAsWritten) {
  // Keys are written back in the order they came, and unknown ones such as "url" are kept; a
  // missing "name" is still written, as an empty string. Empty "rules" vanish, but empty
  // "downloads", "natives" and "exclude" stay. Null counts as absent for downloads, natives,
  // extract and exclude, and is an error for name and rules.
  const std::vector<RereadCase> cases = {
      {R"({"name":"net.fabricmc:fabric-loader:0.14.21","url":"https://maven.fabricmc.net/"})",
       R"({"name":"net.fabricmc:fabric-loader:0.14.21","url":"https://maven.fabricmc.net/"})"},
      {R"({})", R"({"name":""})"},
      {R"(["a:b:1"])", R"({"name":"a:b:1"})"},
      {R"({"name":"a:b:1","rules":[]})", R"({"name":"a:b:1"})"},
      {R"({"name":"a:b:1","rules":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"a:b:1","downloads":{}})", R"({"name":"a:b:1","downloads":{}})"},
      {R"({"name":"a:b:1","downloads":null,"natives":null,"extract":null})", R"({"name":"a:b:1"})"},
      {R"({"name":"a:b:1","extract":{"exclude":null}})", R"({"name":"a:b:1","extract":{}})"},
      {R"({"name":"a:b:1","extract":{"exclude":[]}})", R"({"name":"a:b:1","extract":{"exclude":[]}})"},
      {R"({"name":"a:b:1","natives":{}})", R"({"name":"a:b:1","natives":{}})"},
      {R"({"name":"a:b:1","natives":{"linux":5}})", "error: invalid type: integer `5`, expected a string"},
      {R"({"name":"a:b:1","downloads":{"classifiers":{}}})", R"({"name":"a:b:1","downloads":{"classifiers":{}}})"},
      {R"({"rules":[{"action":"allow"}],"natives":{"osx":"natives-osx","windows":"natives-windows-${arch}"},"name":"x:y:2"})",
       R"({"rules":[{"action":"allow"}],"natives":{"osx":"natives-osx","windows":"natives-windows-${arch}"},"name":"x:y:2"})"},
      {R"({"name":"a","name":"b"})", "error: duplicate field `name`"},
      {R"(["a",null,null,null,[],5])", "error: "},
  };
  // The last case expects no more than "error: ", which leaves open how the extra array element is
  // reported.
  for (const auto& c : cases) {
    const std::string actual = reread<LibrariesValue>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual << "\n  want: " << c.expected;
  }
}

TEST(LibrariesTest, ArtifactAndDownloadValues) {
  // Members the input lacks are added after those it has, in the order path, url, sha1, size:
  // {"size":-1} is written with size first and the other three behind it. Sizes are signed 64-bit,
  // with both limits accepted and one above the maximum refused. 1e3 is a whole number, but its
  // notation makes it floating point, so it fails as well.
  const std::vector<RereadCase> artifacts = {
      {R"({"size":-1})", R"({"size":-1,"path":"","url":"","sha1":""})"},
      {R"({"sha1":"ab","path":"p","size":9223372036854775807,"url":"u"})",
       R"({"sha1":"ab","path":"p","size":9223372036854775807,"url":"u"})"},
      {R"({"size":-9223372036854775808})", R"({"size":-9223372036854775808,"path":"","url":"","sha1":""})"},
      {R"({"size":9223372036854775808})", "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"size":1.5})", "error: invalid type: floating point `1.5`, expected i64"},
      {R"({"size":1e3})", "error: invalid type: floating point"},
      {R"({"size":null})", "error: invalid type: null, expected i64"},
      {R"({"sha1":"a","sha1":"b"})", "error: duplicate field `sha1`"},
      {R"(["p","u"])", R"({"path":"p","url":"u","sha1":"","size":0})"},
  };
  for (const auto& c : artifacts) {
    const std::string actual = reread<DownloadsArtifact>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
  // The array order is sha1, size, url here, not the path, url, sha1, size of an artifact, so
  // positional forms of the two cannot be exchanged. A fourth element is refused.
  const std::vector<RereadCase> values = {
      {R"({"url":"u","size":3,"sha1":"s"})", R"({"url":"u","size":3,"sha1":"s"})"},
      {R"(["s",3,"u"])", R"({"sha1":"s","size":3,"url":"u"})"},
      {R"(["s",3,"u",4])", "error: "},
      {R"({"url":null})", "error: invalid type: null, expected a string"},
  };
  for (const auto& c : values) {
    const std::string actual = reread<DownloadsValue>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
}

TEST(LibrariesTest, RepeatedMapKeysKeepTheLaterValue) {
  // Maps differ from records here: a repeated record field is an error, while a repeated map key
  // takes the later value and keeps the earlier place. "a" therefore ends with path 2 and still
  // comes before "b".
  EXPECT_EQ(reread<LibrariesDownloads>(R"({"classifiers":{"a":{"path":"1"},"b":{},"a":{"path":"2"}}})"),
            R"({"classifiers":{"a":{"path":"2","url":"","sha1":"","size":0},"b":{"path":"","url":"","sha1":"","size":0}}})");
  EXPECT_EQ(reread<LibrariesValue>(R"({"natives":{"linux":"a","linux":"b"}})"), R"({"natives":{"linux":"b"},"name":""})");
}

TEST(LibrariesTest, LoggingEntry) {
  // A missing client is written out in full with empty defaults, but an explicit null for client
  // or file is refused. The unknown "server" member keeps its value and its place in front. The
  // file's array form runs id, url, sha1, size, and the absent "argument" is added behind the
  // members that were given.
  const std::vector<RereadCase> cases = {
      {R"({})", R"({"client":{"argument":"","file":{"id":"","url":"","sha1":"","size":0},"type":""}})"},
      {R"({"server":{"x":1},"client":{"type":"log4j2-xml","file":["client-1.12.xml","u","s",877]}})",
       R"({"server":{"x":1},"client":{"type":"log4j2-xml","file":{"id":"client-1.12.xml","url":"u","sha1":"s","size":877},"argument":""}})"},
      {R"({"client":null})", "error: invalid type: null, expected struct LoggingClient"},
      {R"({"client":{"file":null}})", "error: invalid type: null, expected struct LoggingFile"},
      {R"(null)", "error: invalid type: null, expected struct Logging"},
      {R"({"client":{},"client":{}})", "error: duplicate field `client`"},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<Logging>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
}

TEST(LibrariesTest, ListAndMapShapesInsideTheVersion) {
  // Each document holds one member of the wrong shape, and the expected text shows that this is
  // what gets reported, not the members it leaves out.
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"libraries":{}})"), "error: invalid type: map, expected a sequence"));
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"libraries":null})"), "error: invalid type: null, expected a sequence"));
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"downloads":[]})"), "error: invalid type: sequence, expected a map"));
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"downloads":null})"), "error: invalid type: null, expected a map"));
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"logging":null})"), "error: invalid type: null, expected struct Logging"));
  McClientInfo info;
  ASSERT_TRUE(codec::decode_text(R"({"downloads":{"client":{"url":"a"},"server":{},"client":{"url":"b"}}})", info));
  // Three entries with "client" repeated make two. The assertion stops the test before a failed
  // find would be dereferenced below.
  ASSERT_EQ(info.downloads.size(), 2u);
  EXPECT_EQ(info.downloads.find("client")->url, "b");
}

TEST(LibrariesTest, NativeClassifierOfTheProfile) {
  LibrariesValue library;
  // The classifiers hold a key with 64 already filled in, while the Windows natives entry still
  // has its ${arch} placeholder; the lookup works only once that is replaced.
  ASSERT_TRUE(codec::decode_text(
      R"({"name":"tv.twitch:twitch-platform:6.5","natives":{"linux":"natives-linux","windows":"natives-windows-${arch}"},)"
      R"("downloads":{"classifiers":{"natives-windows-64":{"path":"w64.jar"},"natives-linux":{"path":"l.jar"}}}})",
      library));
  const auto windows = platform::windows_profile();
  // For this profile ${arch} becomes 64, giving natives-windows-64, and native_artifact finds
  // w64.jar under that key. The Linux name has no placeholder and is returned unchanged.
  EXPECT_EQ(native_classifier(library, windows), "natives-windows-64");
  ASSERT_NE(native_artifact(library, windows), nullptr);
  EXPECT_EQ(native_artifact(library, windows)->path, "w64.jar");
  EXPECT_EQ(native_classifier(library, platform::linux_profile()), "natives-linux");

  // A library without natives has no classifier and a null artifact, so callers must test the
  // pointer before using it.
  LibrariesValue plain;
  plain.name = "a:b:1";
  EXPECT_EQ(native_classifier(plain, windows), std::nullopt);
  EXPECT_EQ(native_artifact(plain, windows), nullptr);
}

}  // namespace
}  // namespace olvex::instance::version
