// A resolved install profile runs as written: javac-built processor stand-ins, placed at their
// coordinates under the libraries folder, are started with the resolved class path and
// arguments and record exactly those arguments.

#include <gtest/gtest.h>

#include "forge_test_support.hpp"
#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/installer_jar.hpp"
#include "java_standins.hpp"
#include "platform/captured_process.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using namespace testing;

// Finds the class to start from the jar's manifest, because a launch with "-cp" needs the class
// named, unlike one with "-jar".
std::string main_class_of(const std::string& jar) {
  auto opened = InstallerJar::open(jar);
  EXPECT_TRUE(opened);
  const std::string manifest = opened->read_entry("META-INF/MANIFEST.MF").value().value_or("");
  const std::size_t at = manifest.find("Main-Class:");
  // "Main-Class:" is 11 characters, so the value starts at + 11 and ends before the newline. For
  // "Main-Class: Processor\r\n" this cuts out " Processor\r", which the two loops trim to
  // "Processor".
  std::string line = manifest.substr(at + 11, manifest.find('\n', at) - at - 11);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(line.begin());
  return line;
}

TEST(ProcessorStandInTest, ResolvedProcessorsRunWithTheirArguments) {
  const auto& standins = java_standins();
  // Without a JDK there are no jars to start, so the test is skipped and does not fail.
  if (!standins) GTEST_SKIP() << "no JDK to build the processor stand-ins";
  GameFolder game;
  const Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  const fs::path first = game.libraries() / "net/example/proc/1/proc-1.jar";
  const fs::path second = game.libraries() / "net/example/proc2/1/proc2-1.jar";
  // The jars must lie at the paths their coordinates resolve to, since the resolved profile names
  // them only by those paths.
  write_processor_jar(first, *standins);
  write_processor_jar(second, *standins);
  // The third processor is for the server alone and must disappear. "{OUT}" reaches its file
  // through the client value in "data", while the second processor names the same coordinate
  // directly in its arguments.
  auto profile = version::install_profile_from_slice(R"({"spec":1,"profile":"forge","version":"v","minecraft":"1.20.1",
    "json":"j","libraries":[],"data":{"OUT":{"client":"[net.example:out:1@txt]","server":"-"}},
    "processors":[
      {"jar":"net.example:proc:1","classpath":["net.example:proc2:1"],
       "args":["--side","{SIDE}","--output","{OUT}","--jar","{MINECRAFT_JAR}","with space"]},
      {"sides":["client"],"jar":"net.example:proc2:1","classpath":[],"args":["[net.example:out:1@txt]","{ROOT}"]},
      {"sides":["server"],"jar":"net.example:proc:1","classpath":[],"args":["server only"]}]})")
                     .value();
  const ProfilePaths paths{game.libraries(), game.root(), game.libraries() / "installer.jar",
                           game.libraries() / "client.lzma"};
  ASSERT_TRUE(resolve_install_profile(profile, instance, paths, version::McClientInfo{}));
  ASSERT_EQ(profile.processors.size(), 2u);

  for (const version::ProcessorsValue& processor : profile.processors) {
    // The listed entries go before the processor's own jar, and Java takes a class from the first
    // entry that has it.
    std::string classpath;
    for (const std::string& entry : processor.classpath) classpath += entry + ":";
    classpath += processor.jar;
    std::vector<std::string> argv{standins->java.string(), "-cp", classpath, main_class_of(processor.jar)};
    // Each argument stays its own element with no shell between, so "with space" arrives as one
    // argument.
    argv.insert(argv.end(), processor.args.begin(), processor.args.end());
    auto ran = platform::run_captured(argv, {std::chrono::seconds(60), std::size_t{1} << 20});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, 0) << ran->err;
  }
  const fs::path out = game.libraries() / "net/example/out/1/out-1.txt";
  EXPECT_EQ(read_file(out), "processed");
  // Both ran from the first jar on their class path.
  const auto runs = recorded_runs(second);
  // The first processor's class path is proc2 followed by proc, and the second's is proc2 alone,
  // so both runs are recorded for the proc2 jar, in profile order.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], profile.processors[0].args);
  EXPECT_EQ(runs[1], (std::vector<std::string>{out.string(), game.root().string()}));
  // Counting from "--side" at 0, index 5 is the value after "--jar", which pins "{MINECRAFT_JAR}"
  // to the instance's own jar.
  EXPECT_EQ(runs[0].at(5), (game.version_dir() / "Inst.jar").string());

  // Set only after the loop, whose runs must exit with 0.
  tell_exit(second, "3");
  auto failed = platform::run_captured({standins->java.string(), "-cp", second.string(), "Processor"},
                                       {std::chrono::seconds(60), std::size_t{1} << 20});
  // A non-zero exit is still a successful capture: the result holds a value, and the failure shows
  // only in exit_code.
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exit_code, 3);
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
