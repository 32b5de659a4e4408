/*
 * Lays an instance on disk as it stands before an update, with its files moved but its workspace
 * not yet cleaned, or after it. One table of files with their bytes on each side feeds the
 * layouts, the backup and the expected hashes, while the journal and the list of changes name the
 * same paths by hand. A change to the table therefore has to be carried into those lists too. The
 * table is built once and shared by the whole process, and each layout starts by emptying the
 * folder.
 */
#include "instance/modpack_update/reliability/update_fixture.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "support/digest.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/tree_snapshot.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;

// An unnamed root compound opening a compound named "Data"; the name's length is a literal of
// its own, as "\x04Data" would read as the one escape "\x04Da".
constexpr char kWorldHead[] = "\x0a\x00\x00\x0a\x00\x04" "Data\x00";
// The length is passed because the head contains zero bytes. sizeof counts 12 with the terminator,
// so 11 are kept, the written "\x00" at the end among them, and the whole comes to 311 bytes.
const std::string kWorld = std::string(kWorldHead, sizeof(kWorldHead) - 1) + std::string(300, '\x07');

// Makes missing parent folders, so the table can name "newdir/deep/added.cfg" without listing its
// folders.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The instance files as they stand at one side of the update.
void lay_side(const fs::path& instance_dir, bool after) {
  // A side without bytes means that the file does not exist there. It is skipped, not deleted, so
  // callers must empty the folder first or files of the other side would stay.
  for (const auto& file : planned_files()) {
    const auto& bytes = after ? file.after : file.before;
    if (bytes) put(instance_dir / file.path, *bytes);
  }
}

void empty_folder(const fs::path& folder) { test::restore_tree(folder, {}); }

fs::path workspace(const fs::path& instance_dir) { return instance_dir / ".olvex-update"; }

void write_journal(const fs::path& instance_dir, const fs::path& file, JournalState state) {
  if (file == journal_path(instance_dir)) {
    if (!write_update_journal(instance_dir, planned_journal(state))) throw std::runtime_error("cannot write journal");
    return;
  }
  // The parent must exist before the rename below. Moving the journal instead of copying it
  // matters as well: old_or_new rejects an instance that still has a journal.json in its
  // workspace.
  fs::create_directories(file.parent_path());
  // Written at the workspace's name, then moved where the caller wants it.
  if (!write_update_journal(instance_dir, planned_journal(state))) throw std::runtime_error("cannot write journal");
  fs::rename(journal_path(instance_dir), file);
}

// "backup" as the commit leaves it: every replaced or removed instance file by its own path,
// the meta files that stood before.
void lay_backup(const fs::path& instance_dir, const fs::path& backup) {
  // Only the operations are read here, so the state passed has no effect on the backup.
  const auto journal = planned_journal(JournalState::Committing);
  std::map<std::string, std::string> before;
  for (const auto& file : planned_files()) {
    if (file.before) before[file.path] = *file.before;
  }
  for (const auto& op : journal.ops) {
    // `at` throws when the journal claims an original that the table lacks, so a mismatch between
    // the two shows at once. "mods/toggle-on.jar" had no enabled original, so only the next line
    // applies and stores it with ".disabled" added.
    if (op.had_original) put(backup / "files" / op.path, before.at(op.path));
    if (op.moves_disabled) put(backup / "files" / (op.path + ".disabled"), before.at(op.path + ".disabled"));
  }
  fs::create_directories(backup / "meta");
  // Meta files keep their whole relative path, so the release record lands in
  // "meta/.olvex-update/release.json".
  for (const auto& name : meta_present()) put(backup / "meta" / name, before.at(name));
}

// The client jar the launcher wants beside the version file before it lists the instance.
std::string client_jar() {
  // The jar is written to a temporary folder and read back as bytes, so the table does not depend
  // on that folder later.
  test::TempDir dir("olvex-client-jar");
  test::write_fixture_client_jar(dir / "client.jar", kVersionName);
  std::ifstream in(dir / "client.jar", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returned as a mutable reference so that use_instance_record can edit the one table. Filling it
// at the first call also keeps file reading and jar making out of program start-up.
std::vector<PlannedFile>& files_of_the_plan() {
  static std::vector<PlannedFile> files = [] {
    // Made once: the archive stamps its entry with the time, and the update leaves the jar alone,
    // so the old tree and the new one must hold the same bytes.
    const std::string jar = client_jar();
    const std::string config = test::read_data_file("game_dir/versions/1.20.1/olvexcfg.json");
    const std::string version = test::read_data_file("game_dir/versions/1.20.1/1.20.1.json");
    // Each row gives a path, the bytes before and the bytes after. A toggle takes two rows with
    // equal bytes, one per name, because the mod is only renamed: "mods/toggle-off.jar" exists
    // before, its ".disabled" name after.
    return std::vector<PlannedFile>{
        {"mods/update.jar", "update v1", "update v2 with more bytes"},
        {"mods/update-off.jar.disabled", "update-off v1", "update-off v2"},
        {"mods/removed.jar", "removed v1", std::nullopt},
        {"config/old/only.cfg", "only=1", std::nullopt},
        {"newdir/deep/added.cfg", std::nullopt, "added=1"},
        {"mods/toggle-off.jar", "toggle off", std::nullopt},
        {"mods/toggle-off.jar.disabled", std::nullopt, "toggle off"},
        {"mods/toggle-on.jar.disabled", "toggle on", std::nullopt},
        {"mods/toggle-on.jar", std::nullopt, "toggle on"},
        {"config/merged.txt", "a=1\nb=2\n", "a=1\nb=3\nlocal=yes\n"},
        {"olvex-modpack-baseline.json", "{\"baseline\": \"v1\"}", "{\"baseline\": \"v2\"}"},
        {"olvexcfg.json", config, config},
        {"1.20.1.json", version, version},
        {".olvex-update/release.json", "{\"release\": \"v1\"}", "{\"release\": \"v2\"}"},
        {".olvex-update/optional.json", std::nullopt, "{\"optional\": \"v2\"}"},
        {"saves/World/level.dat", kWorld, kWorld},
        {"options.txt", "fov:70\nlang:en_us\n", "fov:70\nlang:en_us\n"},
        {"mods/unmanaged.jar", "the player's own mod", "the player's own mod"},
        {"1.20.1.jar", jar, jar},
    };
  }();
  return files;
}

}  // namespace

const std::vector<PlannedFile>& planned_files() { return files_of_the_plan(); }

// Sets both sides, so the record never counts as changed by the update. The edit lasts for the
// rest of the process, and trees snapshotted before it no longer match instances laid after it.
void use_instance_record(const std::string& bytes) {
  for (auto& file : files_of_the_plan()) {
    if (file.path == "olvexcfg.json") file.before = file.after = bytes;
  }
}

void use_fixture_instance_record() { use_instance_record(test::read_data_file("game_dir/versions/1.20.1/olvexcfg.json")); }

// These rows have equal bytes on both sides and appear neither in the journal's operations nor in
// its meta lists. A path added here must meet the same conditions.
const std::vector<std::string>& unmanaged_paths() {
  static const std::vector<std::string> paths{"saves/World/level.dat", "options.txt", "mods/unmanaged.jar"};
  return paths;
}

std::vector<apply::CommitChange> planned_changes() {
  std::map<std::string, std::string> after;
  for (const auto& file : planned_files()) {
    if (file.after) after[file.path] = *file.after;
  }
  // Takes the name under which the bytes are stored, which can differ from the change's path:
  // "mods/update-off.jar" looks up "mods/update-off.jar.disabled". Hash and size come from the
  // table, so they follow an edit to its bytes.
  auto remote = [&](const std::string& stored_at) {
    const std::string& bytes = after.at(stored_at);
    return std::optional<apply::ExpectedRemote>(apply::ExpectedRemote{test::sha1_hex(bytes), bytes.size()});
  };
  std::vector<apply::CommitChange> changes;
  changes.push_back({"mods/update.jar", {}, remote("mods/update.jar"), false, false, false});
  changes.push_back({"mods/update-off.jar", {}, remote("mods/update-off.jar.disabled"), true, false, false});
  changes.push_back({"mods/removed.jar", {}, std::nullopt, false, false, false});
  changes.push_back({"config/old/only.cfg", {"config/old"}, std::nullopt, false, false, false});
  changes.push_back({"newdir/deep/added.cfg", {}, remote("newdir/deep/added.cfg"), false, false, false});
  // Toggles carry no remote, as the bytes are on disk already. In these rows the first flag is
  // true where the file ends up disabled, the second for the two toggles and the third for the
  // merged file.
  changes.push_back({"mods/toggle-off.jar", {}, std::nullopt, true, true, false});
  changes.push_back({"mods/toggle-on.jar", {}, std::nullopt, false, true, false});
  changes.push_back({"config/merged.txt", {}, std::nullopt, false, false, true});
  return changes;
}

// Every name needs bytes on the old side of the table, since lay_backup looks each one up there
// with `at`.
const std::vector<std::string>& meta_present() {
  static const std::vector<std::string> names{"olvex-modpack-baseline.json", "olvexcfg.json", "1.20.1.json",
                                              ".olvex-update/release.json"};
  return names;
}

const std::vector<std::string>& meta_absent() {
  // The ignores record exists on neither side, while the optional one appears with the update. An
  // instance taken back to the old tree must have lost the latter.
  static const std::vector<std::string> names{".olvex-update/ignores.json", ".olvex-update/optional.json"};
  return names;
}

Journal planned_journal(JournalState state) {
  Journal journal;
  journal.state = state;
  journal.from_version = kFromVersion;
  journal.to_version = kToVersion;
  auto op = [](std::string path, bool had, bool moves_disabled, bool writes_enabled, bool writes_disabled,
               std::vector<std::string> pruned = {}) {
    JournalOp made;
    made.path = std::move(path);
    made.had_original = had;
    made.moves_disabled = moves_disabled;
    made.writes_enabled = writes_enabled;
    made.writes_disabled = writes_disabled;
    made.pruned_dirs = std::move(pruned);
    return made;
  };
  // Same paths and order as planned_changes. `had` speaks of the enabled name alone:
  // "mods/update-off.jar" has false because its original stood under ".disabled", which
  // `moves_disabled` records. "config/old" is pruned since its only file goes, whereas "config"
  // still holds merged.txt.
  journal.ops = {
      op("mods/update.jar", true, false, true, false),
      op("mods/update-off.jar", false, true, false, true),
      op("mods/removed.jar", true, false, false, false),
      op("config/old/only.cfg", true, false, false, false, {"config/old"}),
      op("newdir/deep/added.cfg", false, false, true, false),
      op("mods/toggle-off.jar", true, false, false, true),
      op("mods/toggle-on.jar", false, true, true, false),
      op("config/merged.txt", true, false, true, false),
  };
  journal.meta_present = meta_present();
  journal.meta_absent = meta_absent();
  return journal;
}

// Leaves no journal and no backup, though the workspace folder exists because the old release
// record lies in it.
void lay_old_instance(const fs::path& instance_dir) {
  empty_folder(instance_dir);
  lay_side(instance_dir, false);
}

// The files are already new, but the backup still has its working name and the journal lies in the
// workspace. `state` alone then decides the way out: Committing leads back to the old tree,
// Committed on to the new one.
void lay_moved_instance(const fs::path& instance_dir, JournalState state) {
  empty_folder(instance_dir);
  lay_side(instance_dir, true);
  lay_backup(instance_dir, backup_dir(instance_dir));
  // Left empty, as every staged file has been moved to its place by now.
  fs::create_directories(staging_dir(instance_dir));
  put(workspace(instance_dir) / "staging-manifest.json", "{\n  \"versionId\": \"v2\",\n  \"planHash\": \"h\"\n}");
  put(workspace(instance_dir) / "remote" / "listing.json", "{}");
  write_journal(instance_dir, journal_path(instance_dir), state);
}

// The end of a successful update and the start of a rollback: the backup stands as "last-backup"
// with the committed journal inside, and the workspace has no journal of its own.
void lay_updated_instance(const fs::path& instance_dir) {
  empty_folder(instance_dir);
  lay_side(instance_dir, true);
  const fs::path last = last_backup_dir(instance_dir);
  lay_backup(instance_dir, last);
  write_journal(instance_dir, last / "journal.json", JournalState::Committed);
}

}  // namespace olvex::instance::modpack_update::reliability
