/*
 * Sorts a commit's fetch entries into single files and batches for `run_fetch_loop`, which adds
 * each item's file and byte counts to the progress once it ends well. Archive batches come before
 * pack batches, which arrive already grouped.
 */
#include "instance/modpack_update/apply/fetch_work.hpp"

#include <utility>

namespace olvex::instance::modpack_update::apply {

FetchWork build_fetch_work(std::vector<FetchEntry> list, std::vector<PackBatch> pack_batches) {
  FetchWork work;
  std::vector<std::pair<std::filesystem::path, ArchiveItem>> archive_items;
  for (auto& entry : list) {
    const auto& source = entry.file->source.value;
    if (std::holds_alternative<StoredFileSource::Download>(source) ||
        std::holds_alternative<StoredFileSource::Cached>(source)) {
      // Moved, not copied: a path's copy makes each of its components again.
      const std::uint64_t size = entry.file->key.size;
      work.singles.push_back(WorkItem{std::move(entry), 1, size});
    } else if (const auto* archived = std::get_if<StoredFileSource::ArchiveEntry>(&source)) {
      // Only collected here, since batches are cut from the whole set; an entry of any other
      // source kind adds no item.
      archive_items.emplace_back(archived->archive,
                                 ArchiveItem{archived->entry, entry.dest, entry.file->key.sha1, entry.file->key.size});
    }
  }
  for (auto& batch : cut_archive_batches(archive_items)) {
    std::uint64_t bytes = 0;
    for (const auto& item : batch.items) bytes += item.size;
    // Counted before the move below, which may leave the batch empty. Items of 10, 20 and 30 bytes
    // give 3 files and 60 bytes.
    const std::uint64_t files = batch.items.size();
    work.batches.push_back(WorkItem{std::move(batch), files, bytes});
  }
  for (auto& batch : pack_batches) {
    std::uint64_t bytes = 0;
    for (const auto& entry : batch.group.entries) bytes += entry.location.size;
    const std::uint64_t files = batch.group.entries.size();
    work.batches.push_back(WorkItem{std::move(batch), files, bytes});
  }
  return work;
}

}  // namespace olvex::instance::modpack_update::apply
