// The commit's fetch work: singles in list order for downloads and local copies, archive
// entries grouped by archive and cut at 64 files or 64 MiB, pack batches after them, and what
// gets no item at all.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fetch_work.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

// Sizes are written as multiples of this so that the byte totals in the expected strings come from
// the same product: 40 * kMiB prints as 41943040.
constexpr std::uint64_t kMiB = 1'048'576;

// The files live in a deque so that the pointers the entries keep stay valid.
struct ListBuilder {
  // Each FetchEntry in `list` points into this container. A copied builder would have a list
  // pointing into the original's files, so the cases fill theirs by reference.
  std::deque<StoredRemoteFile> files;
  std::vector<FetchEntry> list;

  // Derives everything a test later checks from the path: "x" gets the SHA-1 "sha-x" and the
  // destination "/staging/x".
  void add(const std::string& path, std::uint64_t size, StoredFileSource source) {
    StoredRemoteFile file;
    file.path = path;
    file.key = FileKey{"sha-" + path, size};
    file.source = std::move(source);
    files.push_back(std::move(file));
    // The address is taken after the push_back because `file` has just been moved from; only the
    // element in the deque outlives this call.
    list.push_back(FetchEntry{&files.back(), "/staging/" + path});
  }
  void download(const std::string& path, std::uint64_t size = 1) {
    add(path, size, StoredFileSource{StoredFileSource::Download{}});
  }
  void cached(const std::string& path, std::uint64_t size = 1) {
    add(path, size, StoredFileSource{StoredFileSource::Cached{"/cache/" + path}});
  }
  // Only the name inside the archive gets the "overrides/" prefix. The file's own path stays bare,
  // so a mix-up of entry name and destination shows in the comparison.
  void archived(const std::string& archive, const std::string& path, std::uint64_t size = 1) {
    add(path, size, StoredFileSource{StoredFileSource::ArchiveEntry{archive, "overrides/" + path}});
  }
  void packed(const std::string& path) { add(path, 1, StoredFileSource{StoredFileSource::Pack{7}}); }
  void listed(const std::string& path) { add(path, 1, StoredFileSource{StoredFileSource::Listed{path, true}}); }
};

// "archive: n files, bytes" per batch, or the single's path.
std::vector<std::string> shape(const std::vector<WorkItem>& items) {
  // An archive batch prints three numbers: its list's length, the file count the item reports, and
  // the bytes. "archive 64 64 64" is 64 entries, counted as 64, of one byte each; a count that
  // disagrees with the list would show as two different numbers.
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (const auto* entry = std::get_if<FetchEntry>(&item.job)) {
      out.push_back(entry->file->path + " " + std::to_string(item.bytes));
    } else if (const auto* batch = std::get_if<ArchiveBatch>(&item.job)) {
      out.push_back("archive " + std::to_string(batch->items.size()) + " " + std::to_string(item.files) + " " +
                    std::to_string(item.bytes));
    } else {
      // Reached by elimination: a job that is neither a single nor an archive batch is printed as
      // a pack.
      out.push_back("pack " + std::to_string(item.files) + " " + std::to_string(item.bytes));
    }
  }
  return out;
}

TEST(FetchWorkTest, SinglesInListOrderAndNoItemForPackOrListedFiles) {
  ListBuilder b;
  b.download("mods/a.jar", 10);
  b.packed("mods/p.jar");
  b.cached("config/c.cfg", 20);
  b.listed("mods/l.jar");
  b.download("mods/z.jar", 30);
  // With no pack batches passed in, the packed file must leave no trace: build_fetch_work does not
  // make batches from the list's pack files.
  const FetchWork work = build_fetch_work(b.list, {});
  EXPECT_EQ(shape(work.singles), (std::vector<std::string>{"mods/a.jar 10", "config/c.cfg 20", "mods/z.jar 30"}));
  EXPECT_TRUE(work.batches.empty());
  EXPECT_EQ(std::get<FetchEntry>(work.singles[1].job).dest, "/staging/config/c.cfg");
}

TEST(FetchWorkTest, ArchiveEntriesAreGroupedByArchiveAndCutIntoBatches) {
  struct Case {
    const char* name;
    std::function<void(ListBuilder&)> fill;
    std::vector<std::string> batches;
  };
  const std::vector<Case> cases = {
      {"65 small files: 64 and 1",
       [](ListBuilder& b) {
         // 65 bytes in total is far below the size limit, so it is the count of 64 that forces the
         // cut here.
         for (int i = 0; i < 65; ++i) b.archived("/packs/a.zip", "f" + std::to_string(i));
       },
       {"archive 64 64 64", "archive 1 1 1"}},
      {"one archive written with either separator",
       [](ListBuilder& b) {
         // "x" and "z" name the same archive with different separators and share a batch although
         // "y" stands between them. The groups come out in order of first appearance, so the C:
         // archive precedes /other.zip.
         b.archived("C:/packs/a.zip", "x");
         b.archived("/other.zip", "y");
         b.archived("C:\\packs\\a.zip", "z");
       },
       {"archive 2 2 2", "archive 1 1 1"}},
      {"40 and 30 MiB make two batches",
       [](ListBuilder& b) {
         // 40 + 30 = 70 MiB would pass the limit of 64, so the second file opens a new batch with
         // only two files in play.
         b.archived("/a.zip", "big1", 40 * kMiB);
         b.archived("/a.zip", "big2", 30 * kMiB);
       },
       {"archive 1 1 " + std::to_string(40 * kMiB), "archive 1 1 " + std::to_string(30 * kMiB)}},
      {"a 100 MiB file alone",
       [](ListBuilder& b) {
         // The large file exceeds the limit by itself and still gets a batch. "s2" is not put back
         // beside "s1", though it would fit there: the cut runs in list order and a closed batch
         // stays closed.
         b.archived("/a.zip", "s1");
         b.archived("/a.zip", "huge", 100 * kMiB);
         b.archived("/a.zip", "s2");
       },
       {"archive 1 1 1", "archive 1 1 " + std::to_string(100 * kMiB), "archive 1 1 1"}},
      {"exactly 64 MiB still takes an empty file, not a larger one",
       [](ListBuilder& b) {
         // 32 + 32 reaches the limit exactly. Adding 0 bytes does not pass it, so the batch takes
         // a third file; adding 1 byte would, so "one" starts the next batch.
         b.archived("/a.zip", "half1", 32 * kMiB);
         b.archived("/a.zip", "half2", 32 * kMiB);
         b.archived("/a.zip", "empty", 0);
         b.archived("/a.zip", "one", 1);
       },
       {"archive 3 3 " + std::to_string(64 * kMiB), "archive 1 1 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListBuilder b;
    c.fill(b);
    const FetchWork work = build_fetch_work(b.list, {});
    EXPECT_TRUE(work.singles.empty());
    EXPECT_EQ(shape(work.batches), c.batches);
  }
}

TEST(FetchWorkTest, PackBatchesComeAfterTheArchiveBatchesWithTheirEntrySizes) {
  ListBuilder b;
  b.archived("/a.zip", "x", 5);
  b.packed("mods/p.jar");
  PackBatch batch;
  // The fifth number of each location is the one that counts towards the item's bytes: 100 + 40 =
  // 140. Summing the fourth would give 50 + 20 = 70.
  batch.group.entries.push_back(packs::PlannedEntry{{"s1", "/staging/a", 0}, EntryLocation{1, 0, 8, 50, 100, 0}});
  batch.group.entries.push_back(packs::PlannedEntry{{"s2", "/staging/b", 0}, EntryLocation{1, 60, 8, 20, 40, 0}});
  PackBatch alone;
  alone.group.entries.push_back(packs::PlannedEntry{{"s3", "/staging/c", 0}, EntryLocation{2, 0, 0, 7, 7, 0}});
  // The packed file in the list adds nothing of its own; both pack items come from the batches
  // given here, kept in the order given and not merged.
  const FetchWork work = build_fetch_work(b.list, {batch, alone});
  EXPECT_EQ(shape(work.batches), (std::vector<std::string>{"archive 1 1 5", "pack 2 140", "pack 1 7"}));
  const auto& items = std::get<ArchiveBatch>(work.batches[0].job).items;
  // Has to stop the test on a wrong size, since the next line indexes the list.
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0], (ArchiveItem{"overrides/x", "/staging/x", "sha-x", 5}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
