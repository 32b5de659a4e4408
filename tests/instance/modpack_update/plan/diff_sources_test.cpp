// Which changes of a plan get a diff source, in which order, and when the range archive is
// kept with them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/diff_sources.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Checks how collect_diff_sources picks, for a plan's changes, the target files that can supply
// the release's text for a diff. Each test builds changes and target files by path and compares
// the chosen sources as short path@source names, so a wrong order or a wrong duplicate shows
// directly. The defaults describe a change that qualifies, and a test alters one property to make
// it drop out. The range archive passed in must come back only if a chosen file is Listed.
FileChange diffable_update(std::string path, std::uint64_t remote_size = 10, std::optional<std::uint64_t> local_size = 5) {
  return FileChange{std::move(path), ChangeKind::Update, FileKey{std::string(40, 'a'), remote_size}, local_size, false};
}

// The digests of the target files differ from those in diffable_update, so a match in these tests
// can come from the path alone.
StoredRemoteFile listed_file(std::string path, std::string entry) {
  return StoredRemoteFile{path, FileKey{std::string(40, 'b'), 10}, StoredFileSource{StoredFileSource::Listed{entry, true}},
                          false, false};
}

// The cache path serves as a label that tells which of several target entries was picked.
StoredRemoteFile cached_file(std::string path, std::string from) {
  return StoredRemoteFile{path, FileKey{std::string(40, 'c'), 10}, StoredFileSource{StoredFileSource::Cached{from}},
                          false, false};
}

std::vector<std::string> diff_source_names(const DiffSources& sources) {
  std::vector<std::string> out;
  for (const StoredRemoteFile& file : sources.files) {
    // get_if gives null for a source that is not Cached, and such a file is named "@listed".
    const auto* source = std::get_if<StoredFileSource::Cached>(&file.source.value);
    out.push_back(file.path + (source ? "@" + source->path.string() : "@listed"));
  }
  return out;
}

const RangeArchive kDiffRange{OriginPlatform::Curseforge, "v2", "http://127.0.0.1:1/pack.zip", std::string(40, 'd')};

TEST(CollectDiffSourcesTest, KeepsDiffableUpdatesInPlanOrder) {
  UpdatePlan plan;
  FileChange restored = diffable_update("config/restored.txt");
  restored.restored = true;
  FileChange added = diffable_update("config/added.txt");
  added.kind = ChangeKind::Add;
  // A size of 2,097,152 still qualifies on either side and one byte more does not. The remote size
  // is read from the change, since the target files all carry size 10. An unknown local size is
  // accepted, whereas the jar is left out despite being small and present in the target.
  plan.changes = {diffable_update("config/z.txt"),
                  diffable_update("config/big-remote.txt", 2'097'153),
                  diffable_update("config/edge.txt", 2'097'152, 2'097'152),
                  diffable_update("config/big-local.txt", 10, 2'097'153),
                  diffable_update("config/no-local.txt", 10, std::nullopt),
                  diffable_update("mods/a.jar"),
                  diffable_update("config/not-in-target.txt"),
                  restored,
                  added,
                  diffable_update("config/both.txt")};
  // Without a remote record there is no size to check, so z.txt drops out although the target
  // lists it.
  plan.changes[0].remote.reset();  // no remote record
  // Placed after both.txt to show that the result follows the plan's order and is not sorted by
  // path.
  plan.changes.push_back(diffable_update("config/a.txt"));
  // Auto-merged files follow the ordinary changes. both.txt is in the two lists and is returned
  // twice, without removing the duplicate.
  plan.auto_merged = {diffable_update("config/merged.json"), diffable_update("config/both.txt")};
  // both.txt is listed twice and the later entry wins for both of its uses. CONFIG/A.TXT comes
  // after config/a.txt, so matching without regard to case would have yielded "other case" instead
  // of "a".
  const std::vector<StoredRemoteFile> target = {
      cached_file("config/z.txt", "z"),          cached_file("config/big-remote.txt", "x"), cached_file("config/edge.txt", "edge"),
      cached_file("config/big-local.txt", "x"),  cached_file("config/no-local.txt", "n"),   cached_file("mods/a.jar", "jar"),
      cached_file("config/restored.txt", "x"),   cached_file("config/added.txt", "x"),      cached_file("config/both.txt", "first"),
      cached_file("config/a.txt", "a"),          cached_file("config/merged.json", "m"),    cached_file("config/both.txt", "later"),
      cached_file("CONFIG/A.TXT", "other case")};
  const DiffSources sources = collect_diff_sources(plan, target, kDiffRange);
  EXPECT_EQ(diff_source_names(sources),
            (std::vector<std::string>{"config/edge.txt@edge", "config/no-local.txt@n", "config/both.txt@later",
                                      "config/a.txt@a", "config/merged.json@m", "config/both.txt@later"}));
  // A range was passed in, but the chosen files are all Cached, so it is dropped.
  EXPECT_EQ(sources.range, std::nullopt);
}

TEST(CollectDiffSourcesTest, KeepsTheRangeOnlyForAListedSource) {
  UpdatePlan plan;
  plan.changes = {diffable_update("config/a.txt"), diffable_update("config/b.txt"), diffable_update("config/c.txt")};
  // One listed file between two cached ones is enough to keep the range, whatever its position.
  const DiffSources with = collect_diff_sources(
      plan, {cached_file("config/a.txt", "a"), listed_file("config/b.txt", "overrides/config/b.txt"), cached_file("config/c.txt", "c")},
      kDiffRange);
  EXPECT_EQ(diff_source_names(with), (std::vector<std::string>{"config/a.txt@a", "config/b.txt@listed", "config/c.txt@c"}));
  EXPECT_EQ(with.range, kDiffRange);

  // A listed file of the target that no diffable change uses keeps no range either.
  const DiffSources without = collect_diff_sources(
      plan, {cached_file("config/a.txt", "a"), listed_file("config/unused.txt", "overrides/config/unused.txt")}, kDiffRange);
  // b.txt and c.txt have no entry in this target and are skipped without an error.
  EXPECT_EQ(diff_source_names(without), (std::vector<std::string>{"config/a.txt@a"}));
  EXPECT_EQ(without.range, std::nullopt);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
