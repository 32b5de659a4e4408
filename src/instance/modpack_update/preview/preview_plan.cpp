// The planning loop of the range preview: build, read the conflicting text entries the plan
// cannot merge without, build again, until no text is missing.

#include <set>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using tasks::download::ZipEntry;
using tasks::download::ZipListing;
using utils::fail;

namespace {

std::string code(InstanceError error) { return std::string(code_text(error)); }

// The conflicts whose release text the completion needs and that no pass has read yet.
std::vector<std::string> texts_to_read(const ProvisionalPlan& plan, const std::set<std::string>& read) {
  std::vector<std::string> paths;
  for (const Conflict& conflict : plan.conflicts) {
    // Other kinds of conflict cause no read in this loop.
    if (conflict.kind != ConflictKind::ModifiedLocallyChangedRemotely) continue;
    if (text_file_class(conflict.path, 0).has_value()) continue;
    // This test lets the loop end: an entry that proved not mergeable leaves no text behind, and
    // without the set it would be asked for again after each build.
    if (read.contains(conflict.path)) continue;
    paths.push_back(conflict.path);
  }
  return paths;
}

// Gives the first entry with that exact name. The pointer leads into `listing`, which has to stay
// unchanged while it is used.
const ZipEntry* listed_entry(const ZipListing& listing, const std::string& name) {
  for (const ZipEntry& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The release file of `path` and the listing entry its bytes come from.
utils::Result<std::pair<StoredRemoteFile*, const ZipEntry*>, std::string> text_source(StoredRemoteModpack& target,
                                                                                      const ZipListing& listing,
                                                                                      const std::string& path) {
  const sources::RemoteLookup lookup(target);
  const StoredRemoteFile* found = lookup.remote_file_by_path(path);
  if (found == nullptr) return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  // The lookup hands out a const pointer into target.files, and its distance from the start gives
  // the index for mutable access: a file found at data() + 3 is files[3]. This holds only while
  // the lookup points at the target's own elements and not at copies.
  StoredRemoteFile* file = &target.files[static_cast<std::size_t>(found - target.files.data())];
  // Only a Listed source names an archive entry, so a file from elsewhere cannot be read here. It
  // fails with the same code as an unknown path or an entry absent from the listing.
  auto* listed = std::get_if<StoredFileSource::Listed>(&file->source.value);
  if (listed == nullptr) return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  const ZipEntry* entry = listed_entry(listing, listed->entry);
  if (entry == nullptr) return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  return std::pair{file, entry};
}

// One pass: each path's entry read, its file given the exact digest, its text kept when it can be
// merged.
boost::asio::awaitable<utils::Result<void, std::string>> read_pass(StoredRemoteModpack& target,
                                                                    const std::vector<std::string>& paths,
                                                                    const ZipListing& listing,
                                                                    const tasks::download::RangeSource& source,
                                                                    NewTexts& new_texts, std::set<std::string>& read) {
  // Entries are read one at a time, and the first failure ends the pass. Files handled before it
  // keep their new digests, but the caller gives up the whole preview then.
  for (const std::string& path : paths) {
    auto found = text_source(target, listing, path);
    if (!found) co_return fail(std::move(found).error());
    // Both pointers lead into vectors that must not grow or shrink across the await below; the
    // pass changes elements in place and adds none.
    auto [file, entry] = *found;
    auto bytes = co_await tasks::download::range_zip_entry_fetch(source, listing, *entry, kPreviewTextEntryLimit);
    if (!bytes) co_return fail(std::move(bytes).error());
    utils::Sha1Stream digest;
    digest.update(*bytes);
    // Digest and size have to be taken before the bytes are moved into `new_texts` below;
    // afterwards bytes->size() would no longer be reliable.
    file->key = FileKey{digest.finish_hex(), bytes->size()};
    std::get<StoredFileSource::Listed>(file->source.value).exact = true;
    if (apply::is_mergeable_text(path, *bytes)) new_texts.insert_or_assign(path, std::move(bytes).value());
    // Marked as read whether or not the text was kept, so one read per path is enough.
    read.insert(path);
  }
  co_return utils::ok;
}

}  // namespace

// Takes the target by value because the passes change its files and the result carries it away.
// The baseline, listing and source are references and must outlive the await.
boost::asio::awaitable<utils::Result<PreviewPlan, std::string>> preview_update_plan(
    StoredRemoteModpack target, fs::path instance_dir, const ModpackBaseline& baseline, const ZipListing& listing,
    const tasks::download::RangeSource& source) {
  // Checked before anything is built or read, since a Reinstall verdict gives no preview at all.
  if (components_changed(baseline, target, false) == ComponentVerdict::Reinstall) {
    co_return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  }
  // Computed once, ahead of the loop: the passes change file keys and sources, never the loader,
  // and the target is moved away at the end.
  const std::optional<LoaderChange> loader_change = modpack_update::loader_change_between(baseline.loader, target.loader);
  NewTexts new_texts;
  std::set<std::string> read;
  int passes = 0;
  // Each round plans from the target as the last pass left it, so exact digests found in one round
  // enter the next build, and that build may bring up other conflicts.
  for (;;) {
    auto built = co_await build_update_plan(instance_dir, baseline, target);
    if (!built) co_return fail(std::move(built).error());
    if (!built->both_variants.empty()) co_return fail(code(InstanceError::ModpackUpdateBothVariants));
    const std::vector<std::string> paths = texts_to_read(*built, read);
    if (paths.empty()) {
      // The plan is moved in because this round is its last use, while the target is copied
      // because the result still needs it. `mutable` lets the job move the plan out of its
      // capture.
      auto job = [plan = std::move(built).value(), dir = instance_dir, remote = target, texts = new_texts]() mutable {
        return complete_update_plan(std::move(plan), dir, remote, texts);
      };
      auto completed = co_await runtime::spawn_blocking(std::move(job));
      if (!completed) co_return fail(runtime::olvex_message(completed.error()));
      co_return PreviewPlan{std::move(completed).value(), std::move(target), loader_change};
    }
    // Counted before the read, so the limit is the number of passes allowed: with a limit of 2,
    // two passes run and a third request fails. The build that follows the last allowed pass still
    // counts if it needs no more text.
    if (++passes > kPreviewPassLimit) co_return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
    auto done = co_await read_pass(target, paths, listing, source, new_texts, read);
    if (!done) co_return fail(std::move(done).error());
  }
}

}  // namespace olvex::instance::modpack_update
