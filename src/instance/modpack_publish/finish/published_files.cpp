/*
 * Does the file work on an instance whose version has just been published: removes what the
 * version's delete rules name and keeps copies of its text files by hash. The finish first
 * collects the delete targets from the plan, then checks that the plan holds nothing but rule
 * deletions, and only then applies them. The text cache is filled after the new baseline is saved,
 * from that baseline's files. Steps that write or delete first refuse paths that pass a symbolic
 * link, since they would otherwise act outside the instance.
 */
#include "instance/modpack_publish/finish/published_files.hpp"

#include <set>
#include <system_error>
#include <utility>

#include "instance/modpack_update/apply/published_baselines.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/hex.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_publish::finish {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using utils::fail;
using utils::IoError;

namespace {

// Looks at the entry itself without following it, so a dangling symbolic link still counts as
// present. A look that fails counts as absent.
bool entry_present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::string fault_text(IoError error, const fs::path& path, const fs::path& instance_dir) {
  return utils::wrap_file_fault(std::move(error), path, instance_dir).to_string();
}

// The first symbolic link met walking `relative` down from the instance directory, the last
// component included; none when the walk reaches a component that is not there.
std::optional<fs::path> link_on_the_way(const fs::path& instance_dir, const fs::path& relative) {
  fs::path walked = instance_dir;
  // Each prefix is tested in turn: for "mods/sub/a.jar" that is "mods", then "mods/sub", then the
  // file itself. A link in the middle is therefore found before anything behind it is looked at.
  for (const fs::path& component : relative) {
    walked /= component;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(walked, error);
    if (error || status.type() == fs::file_type::not_found) return std::nullopt;
    if (status.type() == fs::file_type::symlink) return walked;
  }
  return std::nullopt;
}

std::string link_refusal(const fs::path& link, const fs::path& instance_dir) {
  return fault_text(IoError::custom(utils::IoErrorKind::FilesystemLoop, "the path passes a symbolic link"), link,
                    instance_dir);
}

// A deletion counts only when the release's own rules class the path as Delete; one that comes
// from elsewhere in the plan does not. A retired file counts unless it is marked restored.
bool is_rule_deletion(const mu::FileChange& change, const mu::sources::RemoteLookup& lookup) {
  if (change.kind == mu::ChangeKind::Delete) return lookup.rule_for_path(change.path) == mu::sources::PathClass::Delete;
  return change.kind == mu::ChangeKind::Retire && !change.restored;
}

}  // namespace

fs::path publish_deleted_dir(const fs::path& instance_dir) {
  return mu::update_folder(instance_dir) / std::string(kPublishDeletedFolderName);
}

// Returns paths relative to the instance, and only those present now, so the later copy step is
// not asked for files that were already gone. One unacceptable path fails the whole collection
// instead of being skipped.
utils::Result<std::vector<std::string>, std::string> collect_published_delete_targets(
    const fs::path& instance_dir, const std::vector<mu::FileChange>& changes, const mu::StoredRemoteModpack& remote) {
  const mu::sources::RemoteLookup lookup(remote);
  std::vector<std::string> targets;
  for (const mu::FileChange& change : changes) {
    if (change.kind != mu::ChangeKind::Delete) continue;
    if (lookup.rule_for_path(change.path) != mu::sources::PathClass::Delete) continue;
    if (auto safe = utils::sanitize_file_name(change.path); !safe) return fail(std::move(safe).error());
    // A file may be there under its plain name, its disabled name or both. With "mods/a.jar" and
    // "mods/a.jar.disabled" both present, one change gives two targets, and both are counted as
    // deleted.
    for (std::string name : {change.path, change.path + ".disabled"}) {
      if (entry_present(instance_dir / name)) targets.push_back(std::move(name));
    }
  }
  return targets;
}

// The finish stops with LocalChanged when this is false, before any file is removed. A plan
// without changes passes, because there is nothing in it that differs from the published version.
bool plan_is_rule_deletion_only(const mu::UpdatePlan& plan, const mu::StoredRemoteModpack& remote) {
  if (!plan.conflicts.empty() || !plan.new_optional.empty()) return false;
  const mu::sources::RemoteLookup lookup(remote);
  for (const auto* list : {&plan.changes, &plan.auto_merged}) {
    for (const mu::FileChange& change : *list) {
      if (!is_rule_deletion(change, lookup)) return false;
    }
  }
  return true;
}

utils::Result<std::uint64_t, std::string> apply_published_delete_targets(const fs::path& instance_dir,
                                                                         const std::vector<std::string>& targets,
                                                                         utils::FileOps& ops) {
  // Returns before the backup folder is cleared, so a publish that deletes nothing keeps the
  // copies from an earlier one.
  if (targets.empty()) return std::uint64_t{0};
  const fs::path backup = publish_deleted_dir(instance_dir);
  const fs::path backup_relative = backup.lexically_relative(instance_dir);
  // Checked before anything is touched, so a refusal leaves the instance as it was.
  for (const std::string& target : targets) {
    // The source and its place in the backup are both checked: a link in the first would remove a
    // file elsewhere, a link in the second would clear or write a folder elsewhere.
    for (const fs::path& relative : {fs::path(target), backup_relative / target}) {
      if (auto link = link_on_the_way(instance_dir, relative)) return fail(link_refusal(*link, instance_dir));
    }
  }
  // The folder holds the copies of one run only; older ones go first so that the two sets never
  // mix.
  if (auto removed = utils::remove_tree(backup, ops); !removed) {
    return fail(fault_text(std::move(removed).error(), backup, instance_dir));
  }
  // Every target is copied before the first is removed. A failure here, such as a full disk,
  // leaves all the originals in place.
  for (const std::string& target : targets) {
    const fs::path copy = backup / target;
    if (auto made = utils::create_dir_all(copy.parent_path(), ops); !made) {
      return fail(fault_text(std::move(made).error(), copy.parent_path(), instance_dir));
    }
    if (auto copied = utils::copy_file_replacing(instance_dir / target, copy, ops); !copied) {
      return fail(fault_text(std::move(copied).error(), instance_dir / target, instance_dir));
    }
  }
  // A failure partway leaves the earlier targets removed, but their copies, and those of the
  // targets still to come, are already in the backup folder.
  for (const std::string& target : targets) {
    const fs::path path = instance_dir / target;
    if (auto removed = ops.remove(path); !removed) {
      const std::string text = fault_text(std::move(removed).error(), path, instance_dir);
      OLVEX_LOG_WARN(kFinishLogTarget, "Could not remove published delete target {}: {}", target, text);
      return fail(text);
    }
  }
  return static_cast<std::uint64_t>(targets.size());
}

// Brings the base folder in line with the baseline: a text file's copy is named by its SHA-1, and
// copies no baseline entry names are pruned. Any failure before the prune returns early, so an
// incomplete kept set never decides what is deleted.
utils::Result<void, IoError> cache_published_text_baselines(const fs::path& instance_dir,
                                                            const std::vector<mu::BaselineFile>& files,
                                                            utils::FileOps& ops) {
  const fs::path base = mu::update_folder(instance_dir) / "base";
  // The prune deletes what it finds there: a link on the way would have it delete elsewhere.
  if (auto link = link_on_the_way(instance_dir, base.lexically_relative(instance_dir))) {
    return fail(utils::wrap_file_fault(
        IoError::custom(utils::IoErrorKind::FilesystemLoop, "the path passes a symbolic link"), *link, instance_dir));
  }
  if (auto made = utils::create_dir_all(base, ops); !made) {
    return fail(utils::wrap_file_fault(std::move(made).error(), base, instance_dir));
  }
  std::set<std::string> kept;
  for (const mu::BaselineFile& file : files) {
    // The hash becomes a file name below, so anything but strict lower-case hex is skipped.
    if (!utils::is_sha1_hex(file.sha1, utils::Sha1HexRule::strict_lower)) continue;
    // Only a text-named file can ever be cached, so nothing else is read: a modpack's jars
    // would be read whole for nothing.
    if (mu::text_file_class(file.path, 0)) continue;
    const fs::path copy = base / file.sha1;
    // An existing copy is kept even when the local file has since been edited or removed, as the
    // baseline still refers to that content.
    if (entry_present(copy)) kept.insert(file.sha1);
    if (!mu::is_record_path_safe(file.path)) continue;
    const fs::path local = instance_dir / (file.disabled ? file.path + ".disabled" : file.path);
    // A file above the size limit cannot be cached either; it reads as none, like a missing one.
    auto read = mu::read_regular_file_within(local, mu::kTextSizeLimit);
    if (!read) return fail(utils::wrap_file_fault(std::move(read).error(), local, instance_dir));
    if (!*read) continue;
    const std::string& bytes = **read;
    if (!mu::apply::is_mergeable_text(file.path, bytes)) continue;
    utils::Sha1Stream digest;
    digest.update(bytes);
    // Only bytes that match the baseline are stored. If the user changed a config after the
    // baseline was taken, its hash differs and the edited text must not be filed under the old
    // name.
    if (digest.finish_hex() != file.sha1) continue;
    kept.insert(file.sha1);
    // Two baseline files with equal content share one copy, so the second finds it present and
    // writes nothing.
    if (entry_present(copy)) continue;
    if (auto written = utils::replace_file_through(copy, base / (file.sha1 + ".tmp"), bytes, ops); !written) {
      return fail(utils::wrap_file_fault(std::move(written).error().error, written.error().path, instance_dir));
    }
  }

  std::error_code error;
  fs::directory_iterator entries(base, error);
  if (error) return fail(utils::wrap_file_fault(IoError::from_error_code(error), base, instance_dir));
  // Stale entries are gathered first and removed after the walk, so the folder does not change
  // under the iterator.
  std::vector<fs::path> stale;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::error_code kind_error;
    const fs::file_type type = entry.symlink_status(kind_error).type();
    if (kind_error) return fail(utils::wrap_file_fault(IoError::from_error_code(kind_error), entry.path(), instance_dir));
    if (type == fs::file_type::directory || type == fs::file_type::symlink) continue;
    // Names are compared whole, so a leftover "<sha1>.tmp" is pruned even when its hash is kept.
    if (!kept.contains(entry.path().filename().string())) stale.push_back(entry.path());
  }
  // A failed increment also ends the loop, so the error is tested here; otherwise a broken listing
  // would pass for a complete one.
  if (error) return fail(utils::wrap_file_fault(IoError::from_error_code(error), base, instance_dir));
  for (const fs::path& path : stale) {
    if (auto removed = ops.remove(path); !removed) {
      return fail(utils::wrap_file_fault(std::move(removed).error(), path, instance_dir));
    }
  }
  return {};
}

// Registers the cache function with the apply code, which can then call it without depending on
// this namespace. The caller's file operations are passed through.
void install_published_text_baselines_cache() {
  mu::apply::install_published_baselines_cache(
      [](const fs::path& instance_dir, const std::vector<mu::BaselineFile>& files, utils::FileOps& ops) {
        return cache_published_text_baselines(instance_dir, files, ops);
      });
}

}  // namespace olvex::instance::modpack_publish::finish
