// The Java list commands through the running launcher: runtimes in the places a user keeps
// them, the configured extra paths, and the global Java path that a refresh finds gone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::launcher_config::java {
namespace {

namespace fs = std::filesystem;

// Drives the launcher as a separate process against fake runtimes made of shell scripts and
// compares its JSON answers. The helpers lay down two kinds of runtime, one described by a release
// file and one that has to be run, and return the path of its bin/java. The two list tests keep
// one host open for several commands, while the validation test runs a new process for each call
// over one temporary home. A runtime must be on disk before the command that looks for it.
void write(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

// A runtime known by its "release" file alone: it is never run.
fs::path released_runtime(const fs::path& home, const std::string& version) {
  write(home / "release", "IMPLEMENTOR=\"Fake Vendor\"\nJAVA_VERSION=\"" + version + "\"\n");
  // The script prints nothing and fails, so a launcher that ran it would learn no version from it.
  write(home / "bin" / "java", "#!/bin/sh\nexit 1\n", true);
  // An empty javac beside java is enough for the name to begin with JDK. The probed runtime has
  // none and is listed as a JRE.
  write(home / "bin" / "javac", "");
  return home / "bin" / "java";
}

// A runtime without "release" file, learnt by running it.
fs::path probed_runtime(const fs::path& home, const std::string& version) {
  // The property lines go to standard error, which is where the probe has to look for them.
  write(home / "bin" / "java",
        "#!/bin/sh\necho '    java.vendor = Probed Vendor' >&2\necho '    java.version = " + version + "' >&2\n",
        true);
  return home / "bin" / "java";
}

const json::Value* entry_for(const json::Value& list, const std::string& exec_path) {
  for (const json::Value& entry : list.as_array()) {
    // Paths are compared as exact text, so the caller must spell them as the list does. The
    // pointer returned leads into the list, which has to outlive it.
    if (entry.find("execPath")->as_string() == exec_path) return &entry;
  }
  return nullptr;
}

std::string compact(const json::Value& value) { return json::to_compact_string(value); }

json::Value string_list(const std::vector<std::string>& items) {
  json::Value::Array array;
  for (const std::string& item : items) array.emplace_back(item);
  return json::Value(std::move(array));
}

TEST(JavaCommandsTest, TheListHoldsTheUsersRuntimesSortedWithExtraPathsMarkedAndAGoneGlobalJavaEmptied) {
  test::HostDriver::Options options;
  // Only the fakes below and the machine's own system folders are found.
  options.env = {{"PATH", "/nonexistent"}};
  test::HostDriver host(options);
  // The folders come from the host's own environment, so the fakes can be placed only once the
  // host exists.
  const fs::path user_home = host.home().environment().at("HOME");
  const fs::path data = fs::path(host.home().environment().at("XDG_DATA_HOME")) / "Olvex";
  // The scan reports resolved paths, so the expected path is resolved too.
  const fs::path jdk21 = fs::canonical(released_runtime(user_home / ".jdks" / "fake-21", "21.0.4"));
  const fs::path jre17 = fs::canonical(probed_runtime(data / "runtime" / "java-17", "17.0.9"));
  // This runtime lies outside the scanned folders, so only the extra paths setting can bring it
  // into the list. Its path is used as written, since extra paths are not resolved.
  const fs::path extra = probed_runtime(host.home().root() / "elsewhere" / "jre-8", "1.8.0_401");

  auto set = [&](const std::string& key_path, const json::Value& value) {
    // The new value travels as JSON text inside a string: a path is sent with its own quotes, and
    // a list as bracketed text.
    auto answer = host.call("update_launcher_config",
                            json::Value::object({{"keyPath", key_path}, {"value", compact(value)}}));
    ASSERT_TRUE(answer.ok) << compact(answer.value);
  };
  set("extra_java_paths", string_list({extra.string(), "/nowhere/bin/java", jdk21.string()}));
  set("global_game_config.game_java.exec_path", json::Value("/uninstalled/bin/java"));

  auto listed = host.call("retrieve_java_list");
  ASSERT_TRUE(listed.ok) << compact(listed.value);
  ASSERT_TRUE(listed.value.is_array());
  const json::Value* found21 = entry_for(listed.value, jdk21.string());
  const json::Value* found17 = entry_for(listed.value, jre17.string());
  const json::Value* found8 = entry_for(listed.value, extra.string());
  ASSERT_NE(found21, nullptr) << compact(listed.value);
  ASSERT_NE(found17, nullptr) << compact(listed.value);
  ASSERT_NE(found8, nullptr) << compact(listed.value);
  // Comparing the whole compact text fixes the order of the keys as well. This runtime is both
  // scanned and configured as an extra path, so it counts as added by the user; the Java 17 one
  // below is only scanned.
  EXPECT_EQ(compact(*found21), R"({"name":"JDK 21.0.4","execPath":")" + jdk21.string() +
                                   R"(","vendor":"Fake Vendor","majorVersion":21,"isLts":true,"isUserAdded":true})");
  EXPECT_EQ(compact(*found17), R"({"name":"JRE 17.0.9","execPath":")" + jre17.string() +
                                   R"(","vendor":"Probed Vendor","majorVersion":17,"isLts":true,"isUserAdded":false})");
  EXPECT_EQ(found8->find("isUserAdded")->as_bool(), true);
  // An extra path with no runtime behind it is left out and does not make the command fail.
  EXPECT_EQ(entry_for(listed.value, "/nowhere/bin/java"), nullptr);
  // The scanned path and the same extra path make one entry.
  std::size_t seen21 = 0;
  // Each comparison adds 0 or 1, so the sum is the number of entries with this path.
  for (const json::Value& entry : listed.value.as_array()) seen21 += entry.find("execPath")->as_string() == jdk21.string();
  EXPECT_EQ(seen21, 1u);
  // Starting from the largest value lets the first entry pass whatever its version. Equal
  // neighbours are allowed, since the order only has to be non-increasing.
  std::int64_t previous = INT64_MAX;
  for (const json::Value& entry : listed.value.as_array()) {
    const json::Value* major = entry.find("majorVersion");
    const std::int64_t value = major->is_u64() ? static_cast<std::int64_t>(major->as_u64()) : major->as_i64();
    EXPECT_LE(value, previous) << compact(listed.value);
    previous = value;
  }

  auto config = host.call("retrieve_launcher_config");
  ASSERT_TRUE(config.ok);
  // The configured path was not among the runtimes found, so the refresh above has emptied it.
  EXPECT_EQ(config.value.find("globalGameConfig")->find("gameJava")->find("execPath")->as_string(), "");

  // The input is closed before the wait so that the host sees its end and can finish.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(JavaCommandsTest, ValidationAnswersNullForARuntimeAndTheCodeForAnythingElse) {
  test::TempHome home;
  const fs::path runtime = released_runtime(home.root() / "jdk", "17.0.2");
  const fs::path probed = probed_runtime(home.root() / "probed", "21");
  // This script prints a version and succeeds, so its file name is the only reason to refuse it.
  write(home.root() / "script" / "bin" / "not-java", "#!/bin/sh\necho '    java.version = 17' >&2\n", true);
  struct Case {
    std::string path;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {runtime.string(), 0, "null"},
      {probed.string(), 0, "null"},
      {(home.root() / "script" / "bin" / "not-java").string(), 1, "\"JAVA_EXEC_INVALID\""},
      {(home.root() / "missing" / "bin" / "java").string(), 1, "\"JAVA_EXEC_INVALID\""},
  };
  for (const Case& c : cases) {
    const std::string payload = compact(json::Value::object({{"javaPath", c.path}}));
    const test::ProcessResult ran = test::run_launcher({"invoke", "validate_java", payload}, home);
    EXPECT_EQ(ran.exit_code, c.exit_code) << c.path << ran.err;
    // Trailing newlines are cut before comparing. For output that is empty or all newlines the
    // search gives npos, and adding 1 wraps to 0, which leaves an empty text.
    EXPECT_EQ(ran.out.substr(0, ran.out.find_last_not_of('\n') + 1), c.out) << c.path;
  }
  // Without the javaPath key the call fails, and the message on standard output has to name that
  // key.
  const test::ProcessResult missing = test::run_launcher({"invoke", "validate_java", "{}"}, home);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("javaPath"), std::string::npos) << missing.out;
}

// Two refreshes at once, the earlier one held up by a slow probe of a runtime that was updated
// meanwhile: the list that the later-started refresh found is the one that stays.
TEST(JavaCommandsTest, OfTwoRefreshesAtOnceTheListOfTheLaterStartedOneStays) {
  test::HostDriver::Options options;
  options.env = {{"PATH", "/nonexistent"}};
  test::HostDriver host(options);
  const fs::path data = fs::path(host.home().environment().at("XDG_DATA_HOME")) / "Olvex";
  const fs::path marker = host.home().root() / "first-probe-started";
  // The first probe reports the old version after a pause; every later one the new version.
  write(data / "runtime" / "java-17" / "bin" / "java",
        "#!/bin/sh\nif [ ! -e '" + marker.string() + "' ]; then : > '" + marker.string() +
            "'; /bin/sleep 2; v=17.0.1; else v=17.0.9; fi\n"
            "echo '    java.vendor = Probed Vendor' >&2\necho \"    java.version = $v\" >&2\n",
        true);
  // Sending does not wait for the answer, which lets the second refresh start while the first is
  // held up.
  const std::uint64_t first = host.send("retrieve_java_list");
  // Waits up to 500 times 10 ms, about five seconds, for the first probe to be running. If the
  // second request went out sooner, its probe could be the one that takes the old version.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(marker));
  const std::uint64_t second = host.send("retrieve_java_list");
  // Answers are fetched by request number, so the later request can be awaited first.
  auto later = host.answer(json::Value(second));
  auto earlier = host.answer(json::Value(first));
  ASSERT_TRUE(later && later->ok);
  ASSERT_TRUE(earlier && earlier->ok);
  const std::string newer = R"("name":"JRE 17.0.9")";
  EXPECT_NE(compact(later->value).find(newer), std::string::npos) << compact(later->value);
  // The first refresh itself probed 17.0.1, so its answer can show 17.0.9 only if it gives the
  // list that stayed and not its own finding.
  EXPECT_NE(compact(earlier->value).find(newer), std::string::npos)
      << "the earlier refresh put its older list over the later one: " << compact(earlier->value);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::launcher_config::java
