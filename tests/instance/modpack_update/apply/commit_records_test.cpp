// The release and baseline records after a commit: the release layout, a release save stopped
// at each step, and the refreshed baseline.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/workspace/step_faults.hpp"
#include "instance/modpack_update/apply/commit_records.hpp"
#include "instance/modpack_update/release/release_reading.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

// The version id is the only thing that differs between two samples, so it alone tells the old
// record from the new one in the save test.
Release sample_release(std::string version_id) {
  Release release;
  release.schema = 3;
  release.version_id = std::move(version_id);
  release.label = "Pack 2";
  release.files = {{"mods/a.jar", "0123456789abcdef0123456789abcdef01234567", 12, true, false}};
  release.rules = {{"config/local", RuleKind::Dir, RuleState::Ignore}};
  release.rules_manifest = true;
  return release;
}

TEST(CommitRecordsTest, TheReleaseIsWrittenIndentedInKeyOrderWithItsOwnSchema) {
  // The text is compared byte for byte: two spaces for each level, enum values as lower-case
  // words, false written out, and no newline after the last brace.
  EXPECT_EQ(release_serialize(sample_release("v2")).value(),
            "{\n  \"schema\": 3,\n  \"versionId\": \"v2\",\n  \"label\": \"Pack 2\",\n  \"files\": [\n    {\n"
            "      \"path\": \"mods/a.jar\",\n      \"sha1\": \"0123456789abcdef0123456789abcdef01234567\",\n"
            "      \"size\": 12,\n      \"disabled\": true,\n      \"once\": false\n    }\n  ],\n  \"rules\": [\n"
            "    {\n      \"path\": \"config/local\",\n      \"kind\": \"dir\",\n      \"state\": \"ignore\"\n    }\n"
            "  ],\n  \"rulesManifest\": true\n}");
}

TEST(CommitRecordsTest, AReleaseSaveStoppedAtAnyStepLeavesTheOldRecordOrTheNew) {
  test::TempDir dir;
  const Release old_release = sample_release("v1");
  const Release new_release = sample_release("v2");
  const fs::path path = release::release_record_path(dir.path());
  // A missing file and one that does not decode both give nullopt, which equals neither release,
  // so a half-written record cannot pass for the old or the new one.
  auto read = [&]() -> std::optional<Release> {
    auto text = utils::read_file(path);
    if (!text) return std::nullopt;
    Release out;
    if (!codec::decode_text(*text, out)) return std::nullopt;
    return out;
  };
  modpack_update::testing::expect_old_or_new_at_every_step<Release>(
      [&] {
        // The whole workspace goes first, so nothing left by one stopped save reaches the next.
        // The old record is then saved without the faulty `ops`.
        fs::remove_all(dir.path() / ".olvex-update");
        ASSERT_TRUE(save_release_record(old_release, dir.path()));
      },
      [&](utils::FileOps& ops) { return save_release_record(new_release, dir.path(), ops).has_value(); }, read,
      old_release, new_release, dir.path() / ".olvex-update");
}

TEST(CommitRecordsTest, TheRefreshedBaselineHasOneEntryPerNormalisedPathAndTheGivenFingerprint) {
  // The third path reads \\mods\x.jar once the literal's escapes are resolved, and normalises to
  // mods/x.jar. It meets the first entry there and the later one wins: hash CCCC lowered to cccc,
  // size 3, disabled. The result is sorted by path, so config/a.toml comes first.
  const ModpackBaseline refreshed = refresh_baseline_files(
      {OriginPlatform::Campus, "12", "34"}, {ModLoaderType::Fabric, "0.15.0"},
      {{"mods/x.jar", "AAAA", 1, false, BaselineFileState::Managed},
       {"config/a.toml", "bbbb", 2, false, BaselineFileState::Managed},
       {"\\\\mods\\x.jar", "CCCC", 3, true, BaselineFileState::Managed}});
  ASSERT_EQ(refreshed.files.size(), 2U);
  EXPECT_EQ(refreshed.files[0].path, "config/a.toml");
  EXPECT_EQ(refreshed.files[1], (BaselineFile{"mods/x.jar", "cccc", 3, true, BaselineFileState::Managed}));
  EXPECT_EQ(refreshed.schema, 1U);
  EXPECT_FALSE(refreshed.components);
  EXPECT_FALSE(refreshed.component_fingerprint);
  EXPECT_FALSE(refreshed.content_hash.empty());

  const ModpackBaseline fingerprinted = refresh_baseline_after_apply(refreshed, "f00d");
  EXPECT_EQ(fingerprinted.component_fingerprint, "f00d");
  EXPECT_EQ(fingerprinted.files, refreshed.files);
  // Passing nullopt clears a fingerprint the baseline already had; the earlier value is not
  // carried over.
  EXPECT_FALSE(refresh_baseline_after_apply(fingerprinted, std::nullopt).component_fingerprint);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
