#pragma once
// One modpack update laid out by hand in an instance folder, as a commit leaves it: the old
// tree, then the backup, the journal and the new tree. It holds an update, a removal, an
// addition in new folders, toggles both ways, folders the update pruned, meta files present and
// absent, and files no update names (a world, "options.txt"). Trees are compared whole:
// paths, bytes, permission bits, links and empty folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "instance/modpack_update/workspace/update_workspace.hpp"

namespace olvex::instance::modpack_update::testing {

namespace scenario_fs = std::filesystem;

// Relative path ("/" at the end for a folder) to what stands there.
using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const scenario_fs::path& root, const std::vector<std::string>& skipped = {}) {
  Tree tree;
  std::error_code ec;
  for (auto it = scenario_fs::recursive_directory_iterator(root, ec); !ec && it != scenario_fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string relative = scenario_fs::relative(it->path(), root).generic_string();
    bool skip = false;
    for (const auto& prefix : skipped) {
      if (relative == prefix || relative.starts_with(prefix + "/")) skip = true;
    }
    if (skip) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      tree[relative] = "link:" + scenario_fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      tree[relative + "/"] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      tree[relative] = bytes + "|mode " + std::to_string(info.st_mode & 07777);
    }
  }
  return tree;
}

inline void put(const scenario_fs::path& path, const std::string& bytes) {
  scenario_fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void move_into(const scenario_fs::path& from, const scenario_fs::path& to) {
  scenario_fs::create_directories(to.parent_path());
  scenario_fs::rename(from, to);
}

inline void copy_into(const scenario_fs::path& from, const scenario_fs::path& to) {
  scenario_fs::create_directories(to.parent_path());
  scenario_fs::copy_file(from, to, scenario_fs::copy_options::overwrite_existing);
}

// The workspace entries the comparison of instance trees leaves out: what a commit or a
// recovery keeps for itself.
inline const std::vector<std::string> kBookkeeping = {".olvex-update/backup", ".olvex-update/last-backup",
                                                      ".olvex-update/journal.json", ".olvex-update/journal.json.tmp"};

inline std::string read_bytes(const scenario_fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The instance record with the description the new version gives it.
inline std::string updated_record(const scenario_fs::path& path) {
  std::string text = read_bytes(path);
  const std::string blank = "\"description\": \"\"";
  const auto at = text.find(blank);
  if (at == std::string::npos) return text + " ";
  return text.replace(at, blank.size(), "\"description\": \"updated\"");
}

struct UpdateScenario {
  scenario_fs::path dir;
  Tree old_tree;
  // The old tree as an undo leaves it: with the empty folders of the addition.
  Tree undone_tree;
  Tree new_tree;
  Journal journal;

  // Lays out the old tree only.
  explicit UpdateScenario(scenario_fs::path instance_dir) : dir(std::move(instance_dir)) {
    put(dir / "mods/a.jar", "a-old");
    put(dir / "mods/b.jar", "b-old");
    put(dir / "mods/d.jar", "d-toggled-off");
    put(dir / "mods/e.jar.disabled", "e-toggled-on");
    put(dir / "mods/own.jar", "not the pack's");
    put(dir / "cfg/gone/f.txt", "f-old");
    scenario_fs::create_directories(dir / "cfg/gone/deeper");
    put(dir / "saves/world/level.dat", std::string("\0level\0", 7));
    put(dir / "options.txt", "fov:90\n");
    // An instance's own record stays readable on both sides of the update.
    if (!scenario_fs::exists(dir / "olvexcfg.json")) put(dir / "olvexcfg.json", "{\"description\": \"\"}");
    put(dir / "olvex-modpack-baseline.json", "{\"baseline\":\"old\"}");
    put(dir / ".olvex-update/release.json", "{\"release\":\"old\"}");
    put(dir / ".olvex-update/base/abc", "text baseline");
    scenario_fs::permissions(dir / "mods/a.jar", scenario_fs::perms(0640));
    old_tree = snapshot(dir, kBookkeeping);
    undone_tree = old_tree;

    journal.state = JournalState::Committing;
    journal.from_version = "v1";
    journal.to_version = "v2";
    journal.ops = {
        {"mods/a.jar", true, false, true, false, {}},
        {"mods/b.jar", true, false, false, false, {}},
        {"new/deep/c.txt", false, false, std::nullopt, false, {}},
        {"mods/d.jar", true, false, false, true, {}},
        {"mods/e.jar", false, true, true, false, {}},
        {"cfg/gone/f.txt", true, false, false, false, {"cfg/gone/deeper", "cfg/gone"}},
    };
    journal.meta_present = {"olvex-modpack-baseline.json", "olvexcfg.json", ".olvex-update/release.json"};
    journal.meta_absent = {".olvex-update/optional.json"};
    journal.created_dirs = {"new/deep", "new"};
  }

  scenario_fs::path backup() const { return backup_dir(dir); }

  // What a commit does before its journal says committed: the backup, the journal, then every
  // instance change in journal order.
  void commit() {
    const scenario_fs::path files = backup() / kBackupFilesDirName;
    const scenario_fs::path meta = backup() / kBackupMetaDirName;
    scenario_fs::create_directories(files);
    scenario_fs::create_directories(meta);
    for (const auto& name : journal.meta_present) copy_into(dir / name, meta / name);
    ASSERT_TRUE(write_update_journal(dir, journal));

    move_into(dir / "mods/a.jar", files / "mods/a.jar");
    put(dir / "mods/a.jar", "a-new");
    move_into(dir / "mods/b.jar", files / "mods/b.jar");
    put(dir / "new/deep/c.txt", "c-new");
    copy_into(dir / "mods/d.jar", files / "mods/d.jar");
    scenario_fs::rename(dir / "mods/d.jar", dir / "mods/d.jar.disabled");
    copy_into(dir / "mods/e.jar.disabled", files / "mods/e.jar.disabled");
    scenario_fs::rename(dir / "mods/e.jar.disabled", dir / "mods/e.jar");
    move_into(dir / "cfg/gone/f.txt", files / "cfg/gone/f.txt");
    scenario_fs::remove(dir / "cfg/gone/deeper");
    scenario_fs::remove(dir / "cfg/gone");

    put(dir / "olvexcfg.json", updated_record(dir / "olvexcfg.json"));
    put(dir / "olvex-modpack-baseline.json", "{\"baseline\":\"new\"}");
    put(dir / ".olvex-update/release.json", "{\"release\":\"new\"}");
    put(dir / ".olvex-update/optional.json", "{\"optional\":[]}");
    new_tree = snapshot(dir, kBookkeeping);
  }

  // The commit marked committed.
  void mark_committed() {
    journal.state = JournalState::Committed;
    ASSERT_TRUE(write_update_journal(dir, journal));
  }

  Tree tree() const { return snapshot(dir, kBookkeeping); }
};

}  // namespace olvex::instance::modpack_update::testing
