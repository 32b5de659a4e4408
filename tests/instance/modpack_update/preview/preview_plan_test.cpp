// The preview's planning over the archive's ranges: the same plan as the downloaded archive
// gives, whatever tool wrote the archive; conflicting texts read once each; what it refuses to
// plan; and the check at apply time that holds a confirmed preview against the full plan.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/plan_summary.hpp"
#include "instance/modpack_update/preview/preview_scene.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;
using tasks::download::ZipEntry;
using tasks::download::ZipListing;

// True when each file is an entry of the archive with a SHA-1 that was really computed. One
// placeholder, or one file from another kind of source, makes it false; a target without files
// counts as exact.
bool all_exact(const StoredRemoteModpack& target) {
  for (const StoredRemoteFile& file : target.files) {
    const auto* listed = std::get_if<StoredFileSource::Listed>(&file.source.value);
    if (listed == nullptr || !listed->exact) return false;
  }
  return true;
}

// Keeps the plan's own order, so comparing the result also checks the order of the conflicts.
std::vector<std::string> paths_of(const std::vector<Conflict>& conflicts) {
  std::vector<std::string> out;
  for (const Conflict& conflict : conflicts) out.push_back(conflict.path);
  return out;
}

class PreviewPlanTest : public PreviewScene {};

// Once every entry the plan depends on was read, the preview is the full plan, hash and all;
// the check at apply time then finds it consistent.
TEST_F(PreviewPlanTest, EqualsTheFullPlanForEveryArchiveForm) {
  const std::vector<PackForm> forms = {{"zipfile", "plain"}, {"zipfile", "descriptors"}, {"zipfile", "zip64"},
                                       {"zip", "plain"}};
  // Laid out once for all forms: the instance and the entries stay the same, and only the way the
  // archive is written changes.
  const std::vector<PackEntry> entries = lay_out_update();
  for (const PackForm& form : forms) {
    SCOPED_TRACE(form.tool + " " + form.form);
    // The form is part of the file name, so the archives of the four rounds do not overwrite one
    // another.
    const fs::path archive = make_pack(packs, form.tool + "-" + form.form + ".zip", entries, form);
    CountingSource source(archive);
    const ZipListing listing = list(source);
    StoredRemoteModpack target = preview_target(listing, source);
    // Building the listing and the target reads from the same source. Clearing it here leaves only
    // the reads of preview_update_plan to be counted.
    source.clear();

    auto preview = run(preview_update_plan(target, root, baseline, listing, source));
    ASSERT_TRUE(preview) << preview.error();
    // Each conflicting text was read exactly once, the unmergeable ones included.
    for (const char* name : {"overrides/config/opts.txt", "overrides/config/bin.txt", "overrides/config/huge.txt"}) {
      EXPECT_EQ(source.reads_of(entry_named(listing, name)), 1) << name;
    }
    EXPECT_EQ(source.reads_of(entry_named(listing, "overrides/mods/keep.jar")), 0);
    // This is the condition for the equal hashes below: a placeholder left in the target would
    // change the preview's plan hash.
    EXPECT_TRUE(all_exact(preview->target));
    // These two were read as well but could not be merged, so they stay conflicts; only opts.txt
    // moves on to the merged files.
    EXPECT_EQ(paths_of(preview->plan.conflicts), (std::vector<std::string>{"config/bin.txt", "config/huge.txt"}));
    ASSERT_EQ(preview->plan.auto_merged.size(), 1u);
    EXPECT_EQ(preview->plan.auto_merged[0].path, "config/opts.txt");
    EXPECT_EQ(preview->plan.texts_to_write.at("config/opts.txt"), "a=9\nb=2\nc=4\n");
    EXPECT_EQ(preview->loader_change, std::nullopt);

    const FullPlan full = full_plan(archive);
    // The hash shows that the plans agree; the summaries compared after it show which line differs
    // if they do not.
    EXPECT_EQ(preview->plan.plan_hash, full.plan.plan_hash);
    EXPECT_EQ(plan_summary_lines(preview->plan, preview->loader_change), plan_summary_lines(full.plan, full.loader));
    EXPECT_EQ(run(check_preview_plan(handle(), check_input(archive, preview->plan.plan_hash, full))),
              PreviewVerdict::Consistent);
  }
}

// An added file nobody has locally keeps its placeholder: the preview's hash is its own, but
// the same algorithm over the downloaded archive gives it again and the summaries agree.
TEST_F(PreviewPlanTest, PlaceholdersKeepTheirOwnHashWhichTheCheckReproduces) {
  std::vector<PackEntry> entries = lay_out_update();
  // Neither a local file nor a baseline record exists for this path, so nothing makes the preview
  // read it.
  entries.push_back({.name = "overrides/mods/new.jar", .text = "fresh jar"});
  const fs::path archive = make_pack(packs, "pack.zip", entries);
  CountingSource source(archive);
  const ZipListing listing = list(source);
  auto preview = run(preview_update_plan(preview_target(listing, source), root, baseline, listing, source));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_FALSE(all_exact(preview->target));
  const FullPlan full = full_plan(archive);
  // The placeholder takes part in the hash, while the full plan has the real SHA-1 of the same
  // file. A confirmed preview can therefore not be checked by comparing it with the full plan's
  // hash.
  EXPECT_NE(preview->plan.plan_hash, full.plan.plan_hash);

  EXPECT_EQ(run(check_preview_plan(handle(), check_input(archive, preview->plan.plan_hash, full))),
            PreviewVerdict::Consistent);
  // A confirmation of anything else is stale.
  EXPECT_EQ(run(check_preview_plan(handle(), check_input(archive, full.plan.plan_hash, full))),
            PreviewVerdict::Stale);
  // Two checks have run by now and only the stale one may log this line.
  EXPECT_EQ(logged("differs from confirmed").size(), 1u);
  EXPECT_EQ(logged("modpack update: rebuilt preview plan_hash=" + preview->plan.plan_hash + " differs from confirmed " +
                   full.plan.plan_hash)
                .size(),
            1u);
}

// Each row starts from a target that could be planned as a conflict over opts.txt and changes one
// thing in it or on disk.
TEST_F(PreviewPlanTest, RefusesWhatOnlyTheFullDownloadCanPlan) {
  // Called for the files it leaves on disk and for the baseline; the entries it returns are not
  // needed, as no archive is written.
  lay_out_update();
  // Hand-made: the refusals come before any entry is read.
  ZipListing listing;
  ZipEntry opts;
  opts.name = "overrides/config/opts.txt";
  opts.size = kOptsRelease.size();
  ZipEntry big = opts;
  big.name = "overrides/config/opts-big.txt";
  // One byte above the limit, 67,108,865 against 67,108,864, so the row pins the exact edge. Only
  // the recorded size is large; no such content exists.
  big.size = kPreviewTextEntryLimit + 1;
  listing.entries = {opts, big};
  listing.total_len = 1 << 20;
  listing.directory_offset = 1 << 19;
  // The target path stays config/opts.txt, which is in conflict locally, and only the archive
  // entry it points to varies. The SHA-1 is marked as not exact.
  auto file = [](std::string entry, std::string bytes) {
    return StoredRemoteFile{"config/opts.txt", key_of(bytes), {StoredFileSource::Listed{std::move(entry), false}},
                            false, false};
  };
  struct Case {
    const char* name;
    std::function<void(StoredRemoteModpack&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"components that need a reinstall",
       [](StoredRemoteModpack& t) { t.components = std::vector<ComponentRef>{{"net.minecraft", "1.20.1"}}; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a file on disk under both names",
       [&](StoredRemoteModpack&) { put("mods/keep.jar.disabled", "jar-1"); }, "MODPACK_UPDATE_BOTH_VARIANTS"},
      {"a conflicting text that names no listed entry",
       [&](StoredRemoteModpack& t) { t.files = {file("overrides/config/absent.txt", kOptsRelease)}; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a conflicting text that is no entry of the archive",
       [&](StoredRemoteModpack& t) {
         t.files = {file("", kOptsRelease)};
         // The helper can only build Listed sources, so the source is swapped afterwards for one
         // that has no entry in the archive to read.
         t.files[0].source.value = StoredFileSource::Cached{"/tmp/elsewhere"};
       },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a conflicting text over the read limit",
       [&](StoredRemoteModpack& t) { t.files = {file(big.name, kOptsRelease)}; },
       "overrides/config/opts-big.txt is larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredRemoteModpack target;
    target.version_id = "v2";
    target.loader = baseline.loader;
    target.files = {file(opts.name, kOptsRelease)};
    c.change(target);
    // There is no file at this path. The refusals have to come from the listing, the target and
    // the instance alone.
    CountingSource source(home.path() / "no-archive.zip");
    auto preview = run(preview_update_plan(target, root, baseline, listing, source));
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), c.error);
    // Shows that the refusal came before any range was asked for, which the error text alone would
    // not prove.
    EXPECT_EQ(source.range_count(), 0u);
    // The row about both names leaves this file behind, and the root is shared: without the
    // removal each later row would fail with that same refusal.
    fs::remove(root / "mods/keep.jar.disabled");
  }
}

// Lines are compared pairwise up to the shorter length and the first unequal pair is named. The
// counts are used only when one list is the beginning of the other, so x against a, b names the
// lines although the lengths differ too.
TEST(PreviewSummaryTest, NamesTheFirstDifferenceOrTheLineCounts) {
  struct Case {
    std::vector<std::string> preview;
    std::vector<std::string> full;
    std::optional<std::string> difference;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, {"a", "b"}, std::nullopt},
      {{}, {}, std::nullopt},
      {{"a", "b"}, {"a", "c"}, "preview `b` vs full `c`"},
      {{"a"}, {"a", "b"}, "1 vs 2 lines"},
      {{"a", "b", "c"}, {"a"}, "3 vs 1 lines"},
      {{"x"}, {"a", "b"}, "preview `x` vs full `a`"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_difference(c.preview, c.full), c.difference);
}

class PreviewCheckTest : public PreviewScene {};

// The check has no error result for these cases: whatever goes wrong on the way ends in Stale, and
// the reason is found in the log.
TEST_F(PreviewCheckTest, AnythingThatKeepsThePreviewFromMatchingIsStale) {
  const std::vector<PackEntry> entries = lay_out_update();
  const fs::path archive = make_pack(packs, "pack.zip", entries);
  const FullPlan full = full_plan(archive);
  // The full plan's hash can serve as the confirmed one because the two are equal when each SHA-1
  // is exact.
  const std::string confirmed = full.plan.plan_hash;  // no placeholder in this update
  FullPlan longer = full;
  // The components line comes last: the preview's lines are a proper prefix of these.
  longer.plan.restore_components = true;
  FullPlan other = full;
  // Changes one path and leaves the number of lines alone, so the difference has to be found by
  // content.
  other.plan.changes.front().path = "config/other.txt";
  // Drops the first entry, so the manifest must stay at the front of what lay_out_update returns.
  std::vector<PackEntry> without_manifest(entries.begin() + 1, entries.end());

  struct Case {
    const char* name;
    fs::path archive;
    const FullPlan* full;
    std::string log;
  };
  // The first three rows fail while the archive's facts are gathered, the last two only when the
  // summaries are compared. The line counts are computed from the plans, so a change to the scene
  // does not break the expected text.
  const std::vector<Case> cases = {
      {"no archive", packs / "missing.zip", &full, "modpack update: archive facts unavailable for the preview check: "},
      {"an archive of several disks", make_pack(packs, "disks.zip", entries, {"zipfile", "multidisk"}), &full,
       "modpack update: archive facts unavailable for the preview check: "},
      {"no manifest", make_pack(packs, "bare.zip", without_manifest), &full,
       "modpack update: archive facts unavailable for the preview check: MODPACK_MANIFEST_PARSE_ERROR"},
      {"a full plan with one more line", archive, &longer,
       "modpack update: preview and full plan differ: " + std::to_string(plan_summary_lines(full.plan, full.loader).size()) +
           " vs " + std::to_string(plan_summary_lines(longer.plan, longer.loader).size()) + " lines"},
      {"a full plan with another line", archive, &other, "modpack update: preview and full plan differ: preview `change|"},
  };
  // The unchanged inputs have to pass first; otherwise the Stale results below could come from the
  // scene and not from what each row changes.
  EXPECT_EQ(run(check_preview_plan(handle(), check_input(archive, confirmed, full))), PreviewVerdict::Consistent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives a row, and three rows share the same opening text, so old lines would spoil
    // the count of one.
    apply::testing::LogLines::get().clear();
    EXPECT_EQ(run(check_preview_plan(handle(), check_input(c.archive, confirmed, *c.full))), PreviewVerdict::Stale);
    EXPECT_EQ(logged(c.log).size(), 1u) << c.log;
  }
}

TEST_F(PreviewCheckTest, AReleaseThatCannotBeRebuiltIsStale) {
  const std::vector<PackEntry> entries = lay_out_update();
  const fs::path archive = make_pack(packs, "pack.zip", entries);
  const FullPlan full = full_plan(archive);
  // Added only after the full plan was made, so the plan and its hash are good and the rebuild
  // alone meets the file under both names.
  put("mods/keep.jar.disabled", "jar-1");
  // The confirmed hash is the right one for this archive, so Stale comes from the failed rebuild
  // and not from a comparison of hashes.
  EXPECT_EQ(run(check_preview_plan(handle(), check_input(archive, full.plan.plan_hash, full))), PreviewVerdict::Stale);
  EXPECT_EQ(logged("modpack update: preview cannot be rebuilt from the archive: MODPACK_UPDATE_BOTH_VARIANTS").size(), 1u);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
