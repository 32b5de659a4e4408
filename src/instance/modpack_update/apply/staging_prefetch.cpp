// The staging prefetch: a set of remote files read back into memory, the archive entries among
// them read batch by batch.

#include <optional>
#include <utility>

#include "instance/modpack_update/apply/archive_batches.hpp"
#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/apply/fetch_failures.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/atomic_file.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::modpack_update::apply {

namespace fs = std::filesystem;
using utils::OlvexError;

// Works in two passes. The first fetches and reads back the files that are not archive entries,
// one after another, and sets the archive entries aside; the second reads those batch by batch.
// Each result goes into the slot of its file's position, so the grouping by archive does not show
// in the answer. The first failure ends the call and no partial list is given.
boost::asio::awaitable<utils::Result<std::vector<std::string>, OlvexError>> stage_update_files(
    ApplyHost& host, fs::path work_dir, const std::vector<const StoredRemoteFile*>& files, const LocatorMap& locators) {
  std::vector<std::optional<std::string>> slots(files.size());
  std::vector<std::pair<fs::path, ArchiveItem>> archive_items;
  // archive_items[n] came from files[archive_positions[n]]: with files A, zip, B, zip this holds 1
  // and 3.
  std::vector<std::size_t> archive_positions;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const StoredRemoteFile& file = *files[i];
    if (const auto* entry = std::get_if<StoredFileSource::ArchiveEntry>(&file.source.value)) {
      archive_items.emplace_back(entry->archive, ArchiveItem{entry->entry, {}, file.key.sha1, file.key.size});
      archive_positions.push_back(i);
      continue;
    }
    // Checked before the join, because joining an absolute path would drop `work_dir` altogether.
    // Archive entries skip it, as they are read straight into memory.
    if (!utils::check_relative_path(file.path)) co_return utils::fail(remote_invalid());
    const fs::path dest = work_dir / file.path;
    auto fetched = co_await fetch_remote_file(host, file, locators, dest);
    if (!fetched) co_return utils::fail(std::move(fetched).error());
    auto read = [dest]() -> utils::Result<std::string, OlvexError> {
      auto bytes = utils::read_file(dest);
      if (!bytes) return utils::fail(file_failure(bytes.error(), dest));
      return std::move(bytes).value();
    };
    auto bytes = co_await runtime::run_blocking(std::move(read));
    if (!bytes) co_return utils::fail(std::move(bytes).error());
    slots[i] = std::move(bytes).value();
  }
  for (const std::vector<std::size_t>& positions : archive_batch_positions(archive_items)) {
    ArchiveBatch batch{archive_items[positions.front()].first, {}};
    for (std::size_t i : positions) batch.items.push_back(archive_items[i].second);
    auto job = [batch = std::move(batch)](const std::atomic<bool>& stop) { return read_archive_items(batch, stop); };
    auto contents = co_await run_blocking_cancellable<std::vector<std::string>>(host, std::move(job));
    if (!contents) co_return utils::fail(std::move(contents).error());
    for (std::size_t k = 0; k < positions.size(); ++k) {
      // Two steps back to the file: positions[k] is a place in `archive_items`, and
      // archive_positions turns that into a place in `files`. With archive_positions 1 and 3, a
      // batch holding only position 1 fills slot 3.
      slots[archive_positions[positions[k]]] = std::move((*contents)[k]);
    }
  }
  std::vector<std::string> out;
  out.reserve(slots.size());
  for (std::optional<std::string>& slot : slots) out.push_back(std::move(slot).value_or(std::string()));
  co_return out;
}

}  // namespace olvex::instance::modpack_update::apply
