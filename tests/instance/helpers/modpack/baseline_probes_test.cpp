// What an instance holds of a baseline's files: enabled, disabled or both, names that are no
// regular file, case variants on disk, and the digest checks of fetched files.

#include <gtest/gtest.h>

#include <fstream>

#include "instance/helpers/modpack/baseline_probes.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

namespace fs = std::filesystem;
using Kind = FileProbe::Kind;

// SHA-1 of "a" and of "bb", by sha1sum.
constexpr const char* kShaA = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
constexpr const char* kShaBB = "9a900f538965a426994e1e90600920aff0b4e8d2";

// Each test runs on a fresh fixture object, so it has a temporary folder of its own and sees no
// files of another test.
class BaselineProbesTest : public ::testing::Test {
 protected:
  // Writes bytes at a path relative to root(), making the parent folders first, since an ofstream
  // creates none. The stream is a temporary that closes at the end of its statement, so the
  // content is on disk before the next probe reads it.
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative, std::ios::binary) << bytes;
  }
  // A subfolder of the temporary folder. The fixture does not create it; the first put() does.
  fs::path root() const { return dir.path() / "v"; }
  test::TempDir dir{"olvex-probes"};
};

TEST_F(BaselineProbesTest, ProbesTellEnabledDisabledBothAndMissing) {
  put("mods/on.jar", "a");
  put("mods/off.jar.disabled", "bb");
  put("mods/two.jar", "a");
  put("mods/two.jar.disabled", "bb");
  put("options.txt", "a");
  // Folders stand where files are expected, one under an enabled name and one under a disabled
  // name, so both sides of a probe meet something that is no regular file.
  fs::create_directories(root() / "mods" / "dir.jar");
  fs::create_directories(root() / "mods" / "dird.jar.disabled");

  struct Case {
    const char* path;
    Kind kind;
  };
  // Paths are asked for by their enabled name. "mods/off.jar" has no file of that name, but
  // "mods/off.jar.disabled" exists, so the kind is Disabled; "mods/two.jar" has both files.
  for (const Case& c : std::vector<Case>{{"mods/on.jar", Kind::Enabled},
                                          {"mods/off.jar", Kind::Disabled},
                                          {"mods/two.jar", Kind::Both},
                                          {"mods/none.jar", Kind::Missing},
                                          {"options.txt", Kind::Enabled}}) {
    auto probe = probe_instance_file(root(), c.path);
    ASSERT_TRUE(probe) << c.path << ": " << probe.error().to_string();
    EXPECT_EQ(probe->kind(), c.kind) << c.path;
  }
  // The two files differ in content, "a" against "bb", so a probe that swapped its sides would
  // show here.
  auto both = probe_instance_file(root(), "mods/two.jar").value();
  EXPECT_EQ(both.enabled->hex, kShaA);
  EXPECT_EQ(both.disabled->hex, kShaBB);
  EXPECT_EQ(both.disabled->size, 2u);

  // A folder in the file's place must be an error, not Missing, or a caller would take the name as
  // free.
  auto folder = probe_instance_file(root(), "mods/dir.jar");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), utils::IoErrorKind::InvalidInput);
  EXPECT_NE(folder.error().to_string().find("mods/dir.jar is not a regular file"), std::string::npos);
  auto disabled_folder = probe_instance_file(root(), "mods/dird.jar");
  ASSERT_FALSE(disabled_folder);
  // The path asked for was "mods/dird.jar"; the text names the entry that was in the way, suffix
  // included.
  EXPECT_NE(disabled_folder.error().to_string().find("mods/dird.jar.disabled is not a regular file"), std::string::npos);

  auto runtime = runtime::Runtime::create().value();
  // Two results are nested here: value() unwraps that of block_on, and the checks below look at
  // the probes' own.
  auto all = runtime->block_on(probe_baseline_paths_blocking(root(), {"mods/on.jar", "mods/none.jar"})).value();
  ASSERT_TRUE(all);
  // A missing file still gets its entry in the map, so the size equals the number of paths asked
  // for.
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at("mods/none.jar").kind(), Kind::Missing);
  // The first error in byte order ends the work.
  auto failed = runtime->block_on(probe_baseline_paths_blocking(root(), {"mods/on.jar", "mods/dir.jar"})).value();
  // One folder among the paths fails the whole call, though "mods/on.jar" could be probed.
  ASSERT_FALSE(failed);
}

TEST_F(BaselineProbesTest, CaseVariantsOnDisk) {
  // These names differ from the baseline's in case only, so the test needs a file system that
  // tells case apart. On another one, the plain probe would already find "config.txt".
  put("mods/foo.jar.disabled", "a");
  put("Config.TXT", "bb");
  put("mods/present.jar", "a");
  put("mods/Odd.jar.DISABLED", "a");
  // Of the five paths two have a variant. "mods/present.jar" is there under its exact name,
  // "mods/gone.jar" has no counterpart, and the folder of "nofolder/x.jar" does not exist, which
  // must count as no variant and not end the search.
  const std::set<std::string> paths{"mods/Foo.jar", "config.txt", "mods/present.jar", "mods/gone.jar",
                                    "nofolder/x.jar"};
  auto probes = probe_baseline_paths(root(), paths);
  ASSERT_TRUE(probes);
  auto runtime = runtime::Runtime::create().value();
  auto variants = runtime->block_on(find_case_variants_blocking(root(), paths, *probes)).value();
  ASSERT_EQ(variants.size(), 2u);
  // The set's byte order: "config.txt" before "mods/Foo.jar".
  EXPECT_EQ(variants[0].baseline_path, "config.txt");
  EXPECT_EQ(variants[0].disk_path, "Config.TXT");
  EXPECT_EQ(variants[0].probe.kind(), Kind::Enabled);
  EXPECT_EQ(variants[1].baseline_path, "mods/Foo.jar");
  // The file is "mods/foo.jar.disabled". The disk path gives its enabled name in the case found on
  // disk, and the probe's kind tells that it is disabled.
  EXPECT_EQ(variants[1].disk_path, "mods/foo.jar");
  EXPECT_EQ(variants[1].probe.kind(), Kind::Disabled);
  EXPECT_EQ(variants[1].probe.disabled->hex, kShaA);
  // "Odd.jar.DISABLED" matches without regard to case but keeps its suffix, so its own probe
  // (of "Odd.jar.DISABLED" and "Odd.jar.DISABLED.disabled") finds it enabled.
  auto odd = find_case_variants(root(), {"mods/odd.jar"}, {});
  // The empty probes passed in do not keep the variant from being found.
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].disk_path, "mods/Odd.jar.DISABLED");
  EXPECT_EQ(odd[0].probe.kind(), Kind::Enabled);
}

TEST_F(BaselineProbesTest, DigestChecks) {
  put("a", "a");
  put("bb", "bb");
  auto runtime = runtime::Runtime::create().value();
  auto digest = runtime->block_on(sha1_file_hex_blocking(root() / "bb")).value();
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->hex, kShaBB);

  std::string upper = kShaA;
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The answers come in request order. The second entry has the right digest but size 2 for a
  // one-byte file, the third an uppercase digest, which does not match since hex is compared as
  // written, and the fourth no file, which is false and not an error.
  EXPECT_EQ(runtime->block_on(files_match_blocking({{kShaA, 1, root() / "a"},
                                                    {kShaA, 2, root() / "a"},
                                                    {upper, 1, root() / "a"},
                                                    {kShaA, 1, root() / "none"},
                                                    {kShaBB, 2, root() / "bb"}}))
                .value(),
            (std::vector<bool>{true, false, false, false, true}));
  // This check takes no size, so the digest alone decides; uppercase hex and a missing file are
  // false here too.
  EXPECT_TRUE(runtime->block_on(file_sha1_matches_blocking(root() / "a", kShaA)).value());
  EXPECT_FALSE(runtime->block_on(file_sha1_matches_blocking(root() / "a", upper)).value());
  EXPECT_FALSE(runtime->block_on(file_sha1_matches_blocking(root() / "none", kShaA)).value());

  EXPECT_TRUE(runtime->block_on(verify_fetched_files_blocking({{kShaA, 1, root() / "a"}, {kShaBB, 2, root() / "bb"}})).value());
  // A mismatch deletes that file only and stops there.
  put("c", "a");
  auto mismatch = runtime->block_on(verify_fetched_files_blocking(
                                        {{kShaA, 1, root() / "a"}, {upper, 1, root() / "c"}, {"x", 9, root() / "bb"}}))
                      .value();
  // "a" passes, then the uppercase digest fails "c". The entry for "bb" is wrong in digest and
  // size and would fail as well, but it is not reached, so its file survives the checks below.
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "MODPACK_UPDATE_VERIFY_FAILED");
  EXPECT_TRUE(fs::exists(root() / "a"));
  EXPECT_FALSE(fs::exists(root() / "c"));
  EXPECT_TRUE(fs::exists(root() / "bb"));
  // A file that is not there gets an error text of its own kind, apart from the mismatch code
  // above.
  auto unreadable = runtime->block_on(verify_fetched_files_blocking({{kShaA, 1, root() / "none"}})).value();
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().find("FILE_MISSING"), std::string::npos) << unreadable.error();
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
