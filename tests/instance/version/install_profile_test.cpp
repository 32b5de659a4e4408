// Processor steps, the legacy Forge versionInfo and CurseForge file entries, read from text
// as the enclosing documents stream them.

#include <gtest/gtest.h>

#include "instance/version/install_profile.hpp"
#include "instance/version/libraries.hpp"
#include "support/test_data.hpp"
#include "utils/codec/record.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {

// The parts of the install profiles these records serve, as their readers see them.
struct ProfileProbe {
  // Both lists are marked Defaulted, so the tests below assert that they are filled before
  // trusting a comparison of them.
  std::vector<ProcessorsValue> processors;
  std::vector<LibrariesValue> libraries;
};
OLVEX_RECORD_DECLARE(ProfileProbe)
OLVEX_RECORD_DEFINE(ProfileProbe, "ProfileProbe", Lenient,
                    field("processors", &ProfileProbe::processors, Defaulted),
                    field("libraries", &ProfileProbe::libraries, Defaulted));

// Unlike the lists of ProfileProbe, the one member here is marked Required: the legacy test has
// nothing to look at without it.
struct LegacyProbe {
  VersionInfo version_info;
};
OLVEX_RECORD_DECLARE(LegacyProbe)
OLVEX_RECORD_DEFINE(LegacyProbe, "LegacyProbe", Lenient, field("versionInfo", &LegacyProbe::version_info, Required));

namespace {

using testing::matches;
using testing::reread;
using testing::RereadCase;

// The parameter is the profile's path, as read_data_file takes it.
class InstallProfileFixture : public ::testing::TestWithParam<const char*> {};

// Reads a real profile, then sends each processor alone and the whole probe through text and back.
// Values are compared, not bytes, because the probe covers two keys of a larger document.
TEST_P(InstallProfileFixture, ProcessorsAndLibrariesReadAndWriteBack) {
  ProfileProbe probe;
  auto read = codec::decode_text(test::read_data_file(GetParam()), probe);
  ASSERT_TRUE(read) << read.error().to_string();
  // Without these two checks, empty lists would pass the loop and the comparisons below with
  // nothing tested.
  ASSERT_FALSE(probe.processors.empty());
  ASSERT_FALSE(probe.libraries.empty());
  for (const ProcessorsValue& processor : probe.processors) {
    EXPECT_FALSE(processor.jar.empty());
    // A fresh target for each round, so values left from an earlier read cannot hide a member that
    // was not written.
    ProcessorsValue back;
    ASSERT_TRUE(codec::decode_text(codec::encode_pretty(processor).value(), back));
    EXPECT_EQ(back, processor);
  }
  ProfileProbe back;
  ASSERT_TRUE(codec::decode_text(codec::encode_pretty(probe).value(), back));
  // Compared member by member, since ProfileProbe declares no equality operator.
  EXPECT_EQ(back.processors, probe.processors);
  EXPECT_EQ(back.libraries, probe.libraries);
}

INSTANTIATE_TEST_SUITE_P(Profiles, InstallProfileFixture,
                         ::testing::Values("loaders/forge/1.20.1-47.3.0/install_profile.json",
                                           "loaders/neoforge/21.1.200/install_profile.json"));

TEST(InstallProfileTest, ForgeProcessorSidesAndOutputs) {
  ProfileProbe probe;
  ASSERT_TRUE(codec::decode_text(test::read_data_file("loaders/forge/1.20.1-47.3.0/install_profile.json"), probe));
  const ProcessorsValue& first = probe.processors.front();
  EXPECT_EQ(first.sides, std::vector<std::string>{"server"});
  EXPECT_EQ(first.jar, "net.minecraftforge:installertools:1.4.1");
  EXPECT_EQ(first.args.front(), "--task");
  // Not each step has to carry outputs, so the test looks for the first that does; the assertion
  // after it must come before the iterator is dereferenced.
  const auto with_outputs = std::find_if(probe.processors.begin(), probe.processors.end(),
                                         [](const ProcessorsValue& p) { return p.outputs.has_value(); });
  ASSERT_NE(with_outputs, probe.processors.end());
  EXPECT_FALSE(with_outputs->outputs->empty());
}

TEST(InstallProfileTest, ProcessorReadingRules) {
  // Missing and null "sides" or "outputs" are both written as null, while [] and {} come back as
  // they were, so absent and empty stay distinct. "args" has no such freedom: null or missing is
  // an error. Unknown keys such as "description" are dropped. The array form takes sides, jar,
  // classpath, args, outputs in that order and needs all five, with null standing for absent
  // sides.
  const std::vector<RereadCase> cases = {
      {R"({"jar":"j","classpath":[],"args":[]})", R"({"sides":null,"jar":"j","classpath":[],"args":[],"outputs":null})"},
      {R"({"sides":null,"jar":"j","classpath":[],"args":[],"outputs":null})",
       R"({"sides":null,"jar":"j","classpath":[],"args":[],"outputs":null})"},
      {R"({"sides":[],"jar":"j","classpath":["c"],"args":["{MINECRAFT_JAR}"],"outputs":{}})",
       R"({"sides":[],"jar":"j","classpath":["c"],"args":["{MINECRAFT_JAR}"],"outputs":{}})"},
      {R"({"jar":"j","classpath":[],"args":[],"description":"extra"})", R"({"sides":null,"jar":"j","classpath":[],"args":[],"outputs":null})"},
      {R"({"jar":"j","classpath":[]})", "error: missing field `args`"},
      {R"({"jar":"j","classpath":[],"args":null})", "error: invalid type: null, expected a sequence"},
      {R"({"classpath":[],"args":[]})", "error: missing field `jar`"},
      {R"({"jar":"a","jar":"b","classpath":[],"args":[]})", "error: duplicate field `jar`"},
      {R"({"jar":"j","classpath":[],"args":[],"outputs":{"k":1}})", "error: invalid type: integer `1`, expected a string"},
      {R"([["client"],"j",[],[],{"{A}":"{B}"}])", R"({"sides":["client"],"jar":"j","classpath":[],"args":[],"outputs":{"{A}":"{B}"}})"},
      {R"([null,"j",[]])", "error: invalid length 3, expected struct ProcessorsValue with 5 elements"},
      {R"("j")", "error: invalid type: string \"j\", expected struct ProcessorsValue"},
  };
  // reread turns the input into the record and back into text, or into a text starting with
  // "error: ", so good and bad inputs share one table.
  for (const auto& c : cases) {
    const std::string actual = reread<ProcessorsValue>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
  // One failing processor fails the whole list.
  EXPECT_TRUE(matches(reread<std::vector<ProcessorsValue>>(R"([{"jar":"j","classpath":[],"args":[]},{"jar":"j","classpath":[]}])"),
                      "error: missing field `args`"));
}

TEST(InstallProfileTest, LegacyVersionInfo) {
  LegacyProbe probe;
  // In this older profile the version sits under the "versionInfo" key, hence the probe around it.
  ASSERT_TRUE(codec::decode_text(test::read_data_file("loaders/forge/1.7.10-10.13.4.1614-1.7.10/install_profile.json"), probe));
  const VersionInfo& info = probe.version_info;
  EXPECT_EQ(info.id, "1.7.10-Forge10.13.4.1614-1.7.10");
  EXPECT_EQ(info.main_class, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(info.minimum_launcher_version, 14);
  EXPECT_EQ(info.inherits_from, "1.7.10");
  EXPECT_EQ(info.jar, "1.7.10");
  // Guards the front() call in the next check.
  ASSERT_FALSE(info.libraries.empty());
  EXPECT_TRUE(info.libraries.front().name.starts_with("net.minecraftforge:forge:"));
  // One library with a url is enough, since the member is optional.
  const bool has_url = std::any_of(info.libraries.begin(), info.libraries.end(),
                                   [](const LegacyLibrariesValue& l) { return l.url.has_value(); });
  EXPECT_TRUE(has_url);

  const std::vector<RereadCase> cases = {
      {R"({})", R"({"id":"","time":"","releaseTime":"","type":"","minecraftArguments":"","mainClass":"",)"
                R"("minimumLauncherVersion":0,"assets":"","inheritsFrom":"","jar":"","libraries":[]})"},
      {R"(["x","t"])", R"({"id":"x","time":"t","releaseTime":"","type":"","minecraftArguments":"","mainClass":"",)"
                       R"("minimumLauncherVersion":0,"assets":"","inheritsFrom":"","jar":"","libraries":[]})"},
      {R"({"mainClass":null})", "error: invalid type: null, expected a string"},
      {R"({"minimumLauncherVersion":-3,"libraries":[{"name":"a"},{"name":"b","url":null},{}]})",
       R"({"id":"","time":"","releaseTime":"","type":"","minecraftArguments":"","mainClass":"",)"
       R"("minimumLauncherVersion":-3,"assets":"","inheritsFrom":"","jar":"",)"
       R"("libraries":[{"name":"a","url":null},{"name":"b","url":null},{"name":"","url":null}]})"},
      {R"({"minimumLauncherVersion":2147483648})", "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"libraries":[{"name":"a","checksums":["x"],"serverreq":true,"url":"https://m/"}]})",
       R"({"id":"","time":"","releaseTime":"","type":"","minecraftArguments":"","mainClass":"",)"
       R"("minimumLauncherVersion":0,"assets":"","inheritsFrom":"","jar":"","libraries":[{"name":"a","url":"https://m/"}]})"},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<VersionInfo>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
}

TEST(InstallProfileTest, CurseForgeFileEntries) {
  // The ids are unsigned 64-bit: 18446744073709551615 is the largest and must survive exactly,
  // which a detour through a double would not allow. Numbers in quotes and fractions are refused,
  // not converted. Output follows the record's order whatever the input's order. Key names are
  // case-sensitive, so "projectid" counts as an unknown key and the error names the missing
  // "projectID".
  const std::vector<RereadCase> cases = {
      {R"({"projectID":238222,"fileID":4593548,"required":true})", R"({"projectID":238222,"fileID":4593548,"required":true})"},
      {R"({"fileID":18446744073709551615,"required":false,"projectID":1,"name":"x"})",
       R"({"projectID":1,"fileID":18446744073709551615,"required":false})"},
      {R"({"projectID":1,"fileID":2})", "error: missing field `required`"},
      {R"({"projectID":-1,"fileID":2,"required":true})", "error: invalid value: integer `-1`, expected u64"},
      {R"({"projectID":"123","fileID":2,"required":true})", "error: invalid type: string \"123\", expected u64"},
      {R"({"projectID":1.5,"fileID":2,"required":true})", "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"projectid":1,"fileID":2,"required":true})", "error: missing field `projectID`"},
      {R"([1,2])", "error: invalid length 2, expected struct CurseForgeFiles with 3 elements"},
      {R"([1,2,true])", R"({"projectID":1,"fileID":2,"required":true})"},
  };
  for (const auto& c : cases) {
    // The same round trip as for processors, so errors are compared as text here too.
    const std::string actual = reread<CurseForgeFiles>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
}

}  // namespace
}  // namespace olvex::instance::version
