// Java discovery over a fake tree: runtimes made of "release" files and small shell scripts
// named java that print what a real runtime prints, plus one probe of the machine's own Java.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_config/java/java_discovery.hpp"
#include "launcher_config/java/java_info.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/java/java_probe.hpp"
#include "launcher_config/launcher_config.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launcher_config::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds throwaway runtimes on disk and tests the Java search layer by layer: version text,
// release file and probe output, then the record for one executable, the scan of the roots and the
// merged list. Tree owns the temporary folder and removes it at the end. Its fake runtimes leave a
// file named ran when started, which shows whether a record came from the release file or from a
// probe. Scanned paths feed the list, and the list decides whether the global Java path is kept.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "olvex-java-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer and
    // not a literal.
    root_ = ::mkdtemp(pattern.data());
    // The temporary folder may itself be reached through a link. Resolving it here lets the paths
    // built from it equal the resolved ones the scan returns.
    root_ = fs::canonical(root_);
  }
  ~Tree() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

  void write(const fs::path& relative, const std::string& text, bool executable = false) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  // A runtime folder whose bin/java prints the properties of a runtime and, when run, leaves
  // a mark beside itself.
  fs::path fake_runtime(const fs::path& relative, const std::string& vendor, const std::string& version,
                        int exit_code = 0, const std::string& name = "java") const {
    const fs::path exec = relative / "bin" / name;
    // The mark is made before anything is printed, so a script that ends in failure leaves it too.
    // The url and date lines are decoys whose keys begin like the wanted ones. Vendor and version
    // stand inside single quotes in the script, so neither may contain one.
    write(exec,
          "#!/bin/sh\n"
          "touch \"$(dirname \"$0\")/ran\"\n"
          "echo 'Property settings:' >&2\n"
          "echo '    java.vendor = " + vendor + "' >&2\n"
          "echo '    java.vendor.url = https://example.invalid/' >&2\n"
          "echo '    java.version = " + version + "' >&2\n"
          "echo '    java.version.date = 2024-01-16' >&2\n"
          "echo 'openjdk version \"" + version + "\"' >&2\n"
          "exit " + std::to_string(exit_code) + "\n",
          true);
    return root_ / exec;
  }
  // The mark belongs to the bin folder, not to one program, so each fake needs a folder of its
  // own.
  bool ran(const fs::path& exec) const { return fs::exists(exec.parent_path() / "ran"); }

 private:
  fs::path root_;
};

TEST(JavaMajorVersionTest, VersionTextsGiveTheirMajorAndLtsFlag) {
  struct Case {
    std::string_view text;
    std::int32_t major;
    bool lts;
  };
  // A leading 1 followed by a dot hands over to the second part: 1.8.0_401 gives 8, and 1. gives 0
  // because nothing follows. A lone 1 stays 1. The part read must be a whole number that fits 32
  // bits, so 25-ea and 99999999999 give 0, while a single sign is accepted.
  const Case cases[] = {
      {"1.8.0_401", 8, true}, {"1.8", 8, true},   {"1.", 0, false},     {"1.7", 7, false},
      {"17.0.2+8", 17, true}, {"17.0.2", 17, true}, {"21", 21, true},  {"25-ea", 0, false},
      {"", 0, false},         {"-3.1", -3, false}, {"+11.0.1", 11, true}, {"+-3", 0, false},
      {"16", 16, false},      {"23.0.1", 23, false}, {"25", 25, true}, {"99999999999", 0, false},
      {"1", 1, false},
  };
  for (const Case& c : cases) {
    const JavaMajor major = parse_java_major_version(c.text);
    EXPECT_EQ(major.major, c.major) << c.text;
    EXPECT_EQ(major.is_lts, c.lts) << c.text;
  }
}

// Only the part before the first dot is read, so a build suffix there spoils it.
TEST(JavaMajorVersionTest, BuildSuffixInTheMajorPartIsNoNumber) {
  EXPECT_EQ(parse_java_major_version("17+35").major, 0);
}

TEST(JavaReleaseFileTest, ValuesAreCutTrimmedAndUnquotedAndLaterLinesWin) {
  // The second IMPLEMENTOR line replaces the first and is cut at its next equals sign, which drops
  // extra. The spaces around the quoted version go before its quotes do. Keys must match in full,
  // or the DATE and RUNTIME lines would disturb the version.
  const JavaFacts facts = parse_release_text(
      "IMPLEMENTOR=\"First\"\r\n"
      "JAVA_VERSION_DATE=\"2024-01-16\"\n"
      "JAVA_VERSION=  \"17.0.2\"  \n"
      "IMPLEMENTOR=Eclipse Adoptium=extra\n"
      "JAVA_RUNTIME_VERSION=\"17.0.2+8\"");
  EXPECT_EQ(facts.version, "17.0.2");
  EXPECT_EQ(facts.vendor, "Eclipse Adoptium");
  // Quotes are stripped from both ends however many there are: three before and one after still
  // leave 21.
  EXPECT_EQ(parse_release_text("JAVA_VERSION=\"\"\"21\"").version, "21");
  EXPECT_EQ(parse_release_text("OTHER=1\n"), JavaFacts{});
}

TEST(JavaProbeOutputTest, PropertyLinesAreReadAndUrlAndDateLinesAreNot) {
  // The url and date lines come after the ones they resemble, so matching by prefix would
  // overwrite both values.
  const JavaFacts facts = parse_probe_output(
      "Property settings:\n    java.vendor = Debian\n    java.vendor.url = https://tracker.debian.org\n"
      "    java.version = 17.0.15\n    java.version.date = 2025-04-15\n");
  EXPECT_EQ(facts.vendor, "Debian");
  EXPECT_EQ(facts.version, "17.0.15");
}

TEST(JavaInfoTest, ReleaseFileWithJavacBesideGivesAJdkWithoutRunningIt) {
  Tree tree;
  // The script would report 99.0 and another vendor, so the values expected below can come only
  // from the release file.
  const fs::path exec = tree.fake_runtime("jvm/jdk-17.0.2", "Probe Vendor", "99.0");
  tree.write("jvm/jdk-17.0.2/bin/javac", "");
  tree.write("jvm/jdk-17.0.2/release", "JAVA_VERSION=\"17.0.2\"\nIMPLEMENTOR=\"Eclipse Adoptium\"\n");
  auto info = java_info_from_exec(exec.string(), {});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "JDK 17.0.2");
  EXPECT_EQ(info->vendor, "Eclipse Adoptium");
  EXPECT_EQ(info->major_version, 17);
  EXPECT_TRUE(info->is_lts);
  EXPECT_FALSE(info->is_user_added);
  EXPECT_FALSE(tree.ran(exec));
}

TEST(JavaInfoTest, ReleaseFileWithoutVendorIsCompletedByTheProbeButKeepsItsVersion) {
  Tree tree;
  // The two versions differ in their last part, 999 from the script and 401 from the file, which
  // shows whose version is kept once the probe has run for the vendor.
  const fs::path exec = tree.fake_runtime("jre8", "Oracle Corporation", "1.8.0_999");
  tree.write("jre8/release", "JAVA_VERSION=\"1.8.0_401\"\n");
  auto info = java_info_from_exec(exec.string(), {});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "JRE 1.8.0_401");
  EXPECT_EQ(info->vendor, "Oracle Corporation");
  EXPECT_EQ(info->major_version, 8);
  EXPECT_TRUE(tree.ran(exec));
}

TEST(JavaInfoTest, ProbeDecidesWhatIsListed) {
  Tree tree;
  const fs::path good = tree.fake_runtime("good", "Vendor A", "21.0.1");
  // It prints the same kind of lines as the good one, so the exit code of 1 alone keeps it out.
  const fs::path failing = tree.fake_runtime("failing", "Vendor B", "21.0.1", 1);
  const fs::path wrong_name = tree.fake_runtime("renamed", "Vendor C", "21.0.1", 0, "java-wrapper");
  // A version without a vendor is enough to be listed; the vendor then gets a fixed text.
  tree.write("novendor/bin/java", "#!/bin/sh\necho '    java.version = 11.0.2' >&2\n", true);
  // Written without the executable bit and with no release file, so there is no way to learn its
  // version.
  tree.write("not-a-program/bin/java", "plain text\n");

  auto listed = java_info_from_exec(good.string(), {});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "JRE 21.0.1");
  EXPECT_EQ(listed->vendor, "Vendor A");
  EXPECT_FALSE(java_info_from_exec(failing.string(), {}));
  // Only an executable named java is ever started.
  EXPECT_FALSE(java_info_from_exec(wrong_name.string(), {}));
  EXPECT_FALSE(tree.ran(wrong_name));
  auto no_vendor = java_info_from_exec((tree.root() / "novendor/bin/java").string(), {});
  ASSERT_TRUE(no_vendor);
  EXPECT_EQ(no_vendor->vendor, "Unknown Vendor");
  EXPECT_FALSE(java_info_from_exec((tree.root() / "not-a-program/bin/java").string(), {}));
  EXPECT_FALSE(java_info_from_exec((tree.root() / "missing/bin/java").string(), {}));
}

TEST(JavaInfoTest, HungOrFloodingProbeIsKilledAndLeftOut) {
  Tree tree;
  // A valid version is printed before the hang, so output already received must not rescue a probe
  // that runs out of time. With exec the sleep takes the place of the shell, so killing that one
  // process ends it.
  tree.write("hung/bin/java", "#!/bin/sh\necho '    java.version = 17' >&2\nexec sleep 30\n", true);
  // This one never stops writing, so the 64 KiB output limit or the 300 ms timeout has to end it.
  tree.write("flood/bin/java", "#!/bin/sh\nexec yes '    java.version = 17'\n", true);
  ProbeOptions options;
  options.limits.timeout = 300ms;
  options.limits.max_output = 64 * 1024;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(java_info_from_exec((tree.root() / "hung/bin/java").string(), {}, options));
  // Five seconds leaves a slow machine ample room over the 300 ms limit, yet is far below the 30
  // seconds the script would sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(java_info_from_exec((tree.root() / "flood/bin/java").string(), {}, options));
}

TEST(JavaInfoTest, ValidationAcceptsAReleaseFileOrAProbe) {
  Tree tree;
  // The java file is empty and not executable, so the release file must suffice, even though it
  // names no vendor.
  tree.write("rel/bin/java", "");
  tree.write("rel/release", "JAVA_VERSION=\"21.0.2\"\n");
  const fs::path probed = tree.fake_runtime("probed", "V", "17.0.1");
  const fs::path failing = tree.fake_runtime("failing", "V", "17.0.1", 3);
  EXPECT_TRUE(java_version_learnable((tree.root() / "rel/bin/java").string()));
  EXPECT_TRUE(java_version_learnable(probed.string()));
  EXPECT_FALSE(java_version_learnable(failing.string()));
  EXPECT_FALSE(java_version_learnable((tree.root() / "none/bin/java").string()));
}

TEST(JavaInfoTest, CompactAndPrettyFormsWriteEveryKeyInOrder) {
  // The negative major version shows that the number is written with its sign.
  JavaInfo info{"JDK 17.0.2", "/opt/jdk/bin/java", "Eclipse Adoptium", -3, false, true};
  EXPECT_EQ(codec::encode_compact(info).value(),
            R"({"name":"JDK 17.0.2","execPath":"/opt/jdk/bin/java","vendor":"Eclipse Adoptium",)"
            R"("majorVersion":-3,"isLts":false,"isUserAdded":true})");
  EXPECT_EQ(codec::encode_pretty(info).value(),
            "{\n  \"name\": \"JDK 17.0.2\",\n  \"execPath\": \"/opt/jdk/bin/java\",\n"
            "  \"vendor\": \"Eclipse Adoptium\",\n  \"majorVersion\": -3,\n  \"isLts\": false,\n"
            "  \"isUserAdded\": true\n}");
}

TEST(JavaDiscoveryTest, EveryRootIsSearchedAndEachRuntimeIsListedOnce) {
  Tree tree;
  const fs::path system = tree.fake_runtime("usr/lib/jvm/java-17-openjdk", "Debian", "17.0.15");
  // A second name for the same folder. Both resolve to one executable, which may be listed only
  // once.
  fs::create_directory_symlink(tree.root() / "usr/lib/jvm/java-17-openjdk", tree.root() / "usr/lib/jvm/java-1.17.0");
  // PATH reaches the same runtime through an alternatives-style chain of links.
  fs::create_directories(tree.root() / "usr/bin");
  fs::create_directories(tree.root() / "etc/alternatives");
  fs::create_symlink(system, tree.root() / "etc/alternatives/java");
  // The chain runs from usr/bin/java over etc/alternatives/java to the runtime under usr/lib/jvm,
  // so PATH finds that runtime before the system folder does.
  fs::create_symlink(tree.root() / "etc/alternatives/java", tree.root() / "usr/bin/java");
  const fs::path java_home = tree.fake_runtime("opt/custom-jdk", "V", "11.0.2");
  const fs::path jdks = tree.fake_runtime("home/.jdks/temurin-21", "V", "21.0.2");
  const fs::path sdkman = tree.fake_runtime("home/.sdkman/candidates/java/22-open", "V", "22");
  fs::create_directory_symlink(tree.root() / "home/.sdkman/candidates/java/22-open",
                               tree.root() / "home/.sdkman/candidates/java/current");
  const fs::path gradle = tree.fake_runtime("home/.gradle/jdks/adoptium-8", "V", "1.8.0_392");
  const fs::path opt = tree.fake_runtime("opt/java/zulu-16", "V", "16.0.2");
  const fs::path own = tree.fake_runtime("data/runtime/java-17", "Microsoft", "17.0.3");
  const fs::path game = tree.fake_runtime("games/.minecraft/runtime/java-8", "V", "1.8.0_51");
  // A folder whose bin holds no java, and below it a plain file among the runtime folders: the
  // scan has to pass over both.
  tree.write("usr/lib/jvm/broken/bin/nothing", "");
  tree.write("usr/lib/jvm/notes.txt", "");

  JavaScanRoots roots;
  // Two empty entries, a relative one and a folder that does not exist stand before the useful
  // entry, so the scan must skip them and go on.
  roots.path_variable = "::relative/bin:" + (tree.root() / "nowhere").string() + ":" + (tree.root() / "usr/bin").string();
  roots.java_home = (tree.root() / "opt/custom-jdk").string();
  roots.home = tree.root() / "home";
  roots.system_dirs = {tree.root() / "usr/lib/jvm", tree.root() / "usr/lib64/jvm", tree.root() / "opt/java"};
  roots.app_data_dir = tree.root() / "data";
  // The first game folder is missing, which must not keep the second from being searched.
  roots.game_dirs = {tree.root() / "games/missing", tree.root() / "games/.minecraft"};

  // The order matters, as the vectors are compared item by item. The system runtime leads because
  // PATH reached it first, and the one from opt/java stands between those of .jdks and .sdkman.
  const std::vector<std::string> expected{system.string(), java_home.string(), jdks.string(),  opt.string(),
                                          sdkman.string(), gradle.string(),    own.string(), game.string()};
  EXPECT_EQ(scan_java_installations(roots), expected);
}

TEST(JavaListTest, ExtraPathsAreMarkedDeduplicatedAndTheListIsSorted) {
  Tree tree;
  const fs::path j17 = tree.fake_runtime("a/jdk17", "V", "17.0.2");
  const fs::path j17_long = tree.fake_runtime("a/longer-name-jdk17", "V", "17.0.9");
  const fs::path j21 = tree.fake_runtime("a/jdk21", "V", "21.0.1");
  const fs::path j8 = tree.fake_runtime("a/jre8", "V", "1.8.0_401");
  // The scanned paths are deliberately out of order, so the result shows the sorting done by
  // build_java_list.
  const std::vector<std::string> scanned{j17_long.string(), j8.string(), j17.string(), j21.string()};
  // The same file as the scanned Java 21 but another text, because joining paths keeps the single
  // dot.
  const std::string respelled = (tree.root() / "a/./jdk21/bin/java").string();
  // One path is also scanned, one is respelled, one leads to no runtime, and the last repeats the
  // first.
  const std::vector<std::string> extra{j17.string(), respelled, (tree.root() / "a/notes.txt").string(),
                                       j17.string()};

  const JavaList list = build_java_list(scanned, extra);
  std::vector<std::string> paths;
  for (const JavaInfo& info : list) paths.push_back(info.exec_path);
  // Major versions fall from 21 to 8, and in both pairs of equal majors the shorter path comes
  // first. The respelled path keeps its own entry, since duplicates are recognised by text and not
  // by the file they reach.
  EXPECT_EQ(paths, (std::vector<std::string>{j21.string(), respelled, j17.string(), j17_long.string(), j8.string()}));
  // Only the respelled form was given as an extra path, so the scanned spelling of the same
  // runtime stays unmarked.
  EXPECT_FALSE(list[0].is_user_added);
  EXPECT_TRUE(list[1].is_user_added);
  EXPECT_TRUE(list[2].is_user_added);
  EXPECT_FALSE(list[3].is_user_added);
}

TEST(JavaListTest, VanishedGlobalJavaIsEmptiedInMemory) {
  LauncherConfig config;
  const JavaList list{{"JRE 17", "/opt/a/bin/java", "V", 17, true, false}};
  config.global_game_config.game_java.exec_path = "/opt/a/bin/java";
  // The result tells whether the setting was changed; a path that is in the list is left alone.
  EXPECT_FALSE(drop_vanished_global_java(config, list));
  EXPECT_EQ(config.global_game_config.game_java.exec_path, "/opt/a/bin/java");
  config.global_game_config.game_java.exec_path = "/opt/gone/bin/java";
  EXPECT_TRUE(drop_vanished_global_java(config, list));
  EXPECT_EQ(config.global_game_config.game_java.exec_path, "");
  config.global_game_config.game_java.exec_path = "/opt/a/bin/java";
  // An empty list counts as every runtime having vanished, so the path that was kept above is now
  // dropped.
  EXPECT_TRUE(drop_vanished_global_java(config, {}));
  EXPECT_EQ(config.global_game_config.game_java.exec_path, "");
}

// The one probe of a real runtime: the machine's OpenJDK as PATH finds it.
TEST(JavaRealProbeTest, TheMachinesJavaIsProbedAndListed) {
  JavaScanRoots roots;
  const char* path = std::getenv("PATH");
  // getenv gives null when PATH is unset, and a string must not be built from null.
  roots.path_variable = path != nullptr ? path : "/usr/bin:/bin";
  // With no system folders and the other roots left unset, only PATH can supply a runtime.
  roots.system_dirs = {};
  const std::vector<std::string> found = scan_java_installations(roots);
  // A machine without Java skips the test. The return also guards the calls to front() below,
  // which need at least one entry.
  if (found.empty()) GTEST_SKIP() << "no java on PATH; install openjdk-17-jre-headless to run this test";

  // The probe is called directly first, so a failure here points to reading the output of a real
  // runtime and not to building the record.
  const JavaFacts probed = probe_java_exe(found.front());
  ASSERT_TRUE(probed.version) << found.front();
  ASSERT_TRUE(probed.vendor) << found.front();
  auto info = java_info_from_exec(found.front(), {});
  ASSERT_TRUE(info);
  EXPECT_GE(info->major_version, 8) << info->name;
  EXPECT_EQ(info->exec_path, found.front());
  // Either prefix is right, because it depends on whether the machine has javac beside java.
  EXPECT_TRUE(info->name.starts_with("JDK ") || info->name.starts_with("JRE ")) << info->name;
}

}  // namespace
}  // namespace olvex::launcher_config::java
