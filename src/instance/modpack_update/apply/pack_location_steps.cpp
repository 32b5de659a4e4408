// Grouping the pack-sourced files of a step by their locator and asking each locator once for
// the entries its files need.

#include <algorithm>
#include <chrono>

#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/apply/fetch_failures.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "tasks/download/download_request.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::apply {

namespace {

// Null has two meanings: the file does not come from a pack, or it does but its version has no
// entry, or an empty one, in the map. The result points into `locators`, so it must not outlive
// that map.
const packs::PackLocatorHandle* locator_of(const StoredRemoteFile& file, const LocatorMap& locators) {
  const auto* pack = std::get_if<StoredFileSource::Pack>(&file.source.value);
  if (pack == nullptr) return nullptr;
  auto found = locators.find(pack->version_id);
  return found == locators.end() || !found->second ? nullptr : &found->second;
}

// Separates the two null cases of locator_of: a file from another source is fine, a pack file
// without a usable locator is not.
bool has_unlocatable_pack_file(const std::vector<const StoredRemoteFile*>& files, const LocatorMap& locators) {
  return std::any_of(files.begin(), files.end(), [&](const StoredRemoteFile* file) {
    return std::holds_alternative<StoredFileSource::Pack>(file->source.value) && locator_of(*file, locators) == nullptr;
  });
}

}  // namespace

// Groups stand in the order their locator first appears in `files`. A pack file without a locator
// is skipped silently here, so a caller that needs every file must test for that first, as
// locate_update_packs does.
std::vector<PackGroup> pack_sourced_files(const std::vector<const StoredRemoteFile*>& files,
                                          const LocatorMap& locators) {
  std::vector<PackGroup> groups;
  for (const StoredRemoteFile* file : files) {
    const packs::PackLocatorHandle* locator = locator_of(*file, locators);
    if (locator == nullptr) continue;
    // The very same locator object, not an equal one: each channel version has one.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const PackGroup& g) { return g.locator.get() == locator->get(); });
    if (group == groups.end()) {
      groups.push_back(PackGroup{*locator, {}});
      group = std::prev(groups.end());
    }
    group->sha1s.push_back(file->key.sha1);
  }
  for (PackGroup& group : groups) {
    // Files with equal content share a SHA-1, and unique drops only neighbours, so the sort must
    // come first: b, a, b becomes a, b.
    std::sort(group.sha1s.begin(), group.sha1s.end());
    group.sha1s.erase(std::unique(group.sha1s.begin(), group.sha1s.end()), group.sha1s.end());
  }
  return groups;
}

boost::asio::awaitable<Done> locate_update_packs(const std::vector<const StoredRemoteFile*>& files,
                                                 const LocatorMap& locators) {
  // Refused before the first request, so no locator is asked for a set that cannot be completed.
  if (has_unlocatable_pack_file(files, locators)) co_return utils::fail(remote_invalid());
  for (PackGroup& group : pack_sourced_files(files, locators)) {
    const auto started = std::chrono::steady_clock::now();
    // Counted now because the next statement moves the list away, and the log line still needs the
    // number.
    const std::size_t count = group.sha1s.size();
    auto located = co_await packs::pack_locate_request(*group.locator, std::move(group.sha1s));
    OLVEX_LOG_INFO(kApplyLogTarget, "modpack pack locate: version {}, {} sha1s, {} elapsed", group.locator->version_id(),
                   count, tasks::download::format_elapsed(std::chrono::steady_clock::now() - started));
    // The first failure ends the loop and later locators are not asked; the log line above has by
    // then recorded the failed request too.
    if (!located) co_return located;
  }
  co_return utils::ok;
}

boost::asio::awaitable<Done> locate_update_packs_cancellable(ApplyHost& host,
                                                             const std::vector<const StoredRemoteFile*>& files,
                                                             const LocatorMap& locators) {
  // Two results are nested: the outer one is empty when the stop won the race, the inner one is
  // the locating's own success or failure.
  auto located = co_await race_with_stop(host, locate_update_packs(files, locators));
  if (!located) co_return utils::fail(interrupted());
  co_return std::move(*located);
}

}  // namespace olvex::instance::modpack_update::apply
