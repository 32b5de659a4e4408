/*
 * Decides whether an instance is wholly old or wholly new by comparing snapshots. instance_view
 * reduces the disk to what counts, and old_or_new matches that view against the two reference
 * trees, then checks the unmanaged files and what the workspace still holds. The references must
 * come from instance_view as well, since otherwise the entries it filters out or adds would look
 * like differences. Nothing here changes the disk.
 */
#include "instance/modpack_update/reliability/update_checker.hpp"

#include <iterator>
#include <system_error>

#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;

// Links are not followed, so a dangling one counts as present. An error other than "not found"
// does too, which makes a check for leftovers fail rather than pass.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The view without the folders the update made for its new files that an undo left empty: the
// undo puts back what the journal names and no more, and an empty folder holds nothing of the
// player's.
test::TreeSnapshot without_left_folders(test::TreeSnapshot view, const UpdateTrees& trees) {
  // Walks backwards because a folder sorts before what lies in it. After an undo "newdir/deep" is
  // dropped first, which leaves "newdir" empty in its turn, so one pass clears the chain.
  for (auto it = view.rbegin(); it != view.rend();) {
    const auto& [path, entry] = *it;
    const auto in_new = trees.new_tree.find(path);
    const bool made_by_update = entry.kind == test::TreeEntry::Kind::Directory && !trees.old_tree.contains(path) &&
                                in_new != trees.new_tree.end() && in_new->second.kind == entry.kind;
    const auto next = view.upper_bound(path);
    const bool empty = next == view.end() || !next->first.starts_with(path + "/");
    if (made_by_update && empty) {
      // A reverse iterator's base lies one past its element, so std::next(it).base() is the
      // element itself. The erase ends the life of `path` and `entry`, which must not be used
      // afterwards.
      it = std::make_reverse_iterator(view.erase(std::next(it).base()));
    } else {
      ++it;
    }
  }
  return view;
}

// ".<name>.<16 hex digits>.tmp": what the atomic writer left of a save a crash interrupted. It
// is never read and holds nothing of the player's; the recovery does not look for it.
bool interrupted_save(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The shortest match has 23 characters: a dot, one of the name, a dot, 16 digits and ".tmp", as
  // in ".a.0123456789abcdef.tmp".
  if (name.size() < 23 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::string digits = name.substr(name.size() - 20, 16);
  return name[name.size() - 21] == '.' &&
         digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

test::TreeSnapshot instance_view(const fs::path& instance_dir) {
  auto view = test::snapshot_tree(instance_dir, {".olvex-update"});
  std::erase_if(view, [](const auto& entry) { return interrupted_save(entry.first); });
  const fs::path workspace = instance_dir / ".olvex-update";
  if (!fs::is_directory(workspace)) return view;
  // Taken apart from the main snapshot, so its paths are relative to the workspace and need the
  // prefix put back before they join the view.
  const auto records = test::snapshot_tree(workspace, {});
  for (const char* name : {"release.json", "ignores.json", "optional.json"}) {
    if (const auto found = records.find(name); found != records.end()) {
      view.emplace(std::string(".olvex-update/") + name, found->second);
    }
  }
  return view;
}

::testing::AssertionResult old_or_new(const fs::path& instance_dir, const UpdateTrees& trees, CheckOptions options,
                                      Side* side) {
  const auto view = instance_view(instance_dir);
  std::optional<Side> found;
  // Left-over empty folders are forgiven on the old side only; the new tree must match entry for
  // entry.
  if (without_left_folders(view, trees) == trees.old_tree) found = Side::Old;
  if (view == trees.new_tree) found = Side::New;
  if (!found) {
    return ::testing::AssertionFailure() << "the instance is neither the old tree nor the new one.\nAgainst the old:\n"
                                         << test::tree_difference(trees.old_tree, without_left_folders(view, trees))
                                         << "Against the new:\n"
                                         << test::tree_difference(trees.new_tree, view);
  }
  // A match with the new tree alone would not prove these files untouched, so they are compared
  // with the old tree on either side.
  for (const auto& path : unmanaged_paths()) {
    const auto before = trees.old_tree.find(path);
    const auto now = view.find(path);
    if (before == trees.old_tree.end() || now == view.end() || !(before->second == now->second)) {
      return ::testing::AssertionFailure() << "the unmanaged file " << path << " changed";
    }
  }
  const fs::path workspace = instance_dir / ".olvex-update";
  if (present(workspace / "journal.json")) return ::testing::AssertionFailure() << "journal.json is left";
  // The leave covers "backup" and "staging" beside the old tree; a remaining journal has already
  // failed above, whatever the options say.
  const bool leftovers = options.leftovers_allowed && *found == Side::Old;
  if (!leftovers && present(workspace / "backup")) return ::testing::AssertionFailure() << "\"backup\" is left";
  if (!leftovers && present(workspace / "staging")) return ::testing::AssertionFailure() << "\"staging\" is left";
  const bool last_backup = present(workspace / "last-backup");
  if (*found == Side::New && !last_backup) {
    return ::testing::AssertionFailure() << "the update stands without \"last-backup\"";
  }
  if (*found == Side::Old && last_backup) {
    return ::testing::AssertionFailure() << "the old tree stands beside a \"last-backup\"";
  }
  if (*found == Side::New) {
    auto journal = read_journal_file(workspace / "last-backup" / "journal.json", instance_dir);
    if (!journal || !*journal) {
      return ::testing::AssertionFailure() << "\"last-backup\" holds no readable journal";
    }
  }
  // Written on success alone, so after a failure the caller still holds its own starting value.
  if (side != nullptr) *side = *found;
  return ::testing::AssertionSuccess();
}

}  // namespace olvex::instance::modpack_update::reliability
