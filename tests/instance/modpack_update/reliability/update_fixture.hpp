#pragma once
// The modpack update every crash test applies, small but with every kind of change: a file
// updated, one updated in its disabled form, removals (one emptying a folder that is then
// pruned), an addition in folders that do not exist yet, toggles both ways and a merged text;
// meta files present (the baseline, the instance record, the version file, "release.json")
// and absent ("ignores.json", "optional.json"); and files the update never names (a world,
// "options.txt", an unmanaged mod), which must come through every crash byte for byte.
//
// The instance is the fixture game folder's vanilla instance ("versions/1.20.1"), so the real
// launcher finds it by its id. The states a commit passes through can also be laid out by hand,
// for the loops over recovery, rollback and clean-up that need no commit to run first.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"

namespace olvex::instance::modpack_update::reliability {

inline constexpr const char* kVersionName = "1.20.1";
inline constexpr const char* kInstanceId = "0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e01";
inline constexpr const char* kFromVersion = "v1";
inline constexpr const char* kToVersion = "v2";

// An instance file of the plan: its bytes before and after the update (none: absent).
struct PlannedFile {
  std::string path;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// Every instance file the fixture knows, update-named or not, with meta files included.
const std::vector<PlannedFile>& planned_files();
// The launcher settles an instance's record ("olvexcfg.json") when it first scans it; tests
// that run the launcher lay the settled record from then on.
void use_instance_record(const std::string& bytes);
// Lays the fixture's own record again, as before the first use_instance_record: a test that
// settled it puts it back when it ends, so the next test in the same process starts as if first.
void use_fixture_instance_record();
// Paths the update never names; they must never change.
const std::vector<std::string>& unmanaged_paths();
// The changes of the plan, in plan order.
std::vector<apply::CommitChange> planned_changes();
// The journal a commit of the plan writes, in `state`.
Journal planned_journal(JournalState state);
// The meta names a commit protects, and which of them stand in the old instance.
const std::vector<std::string>& meta_present();
const std::vector<std::string>& meta_absent();

// Lays the instance out as it stands before the update (the folder is emptied first).
void lay_old_instance(const std::filesystem::path& instance_dir);
// As a commit leaves it once every file moved and every record was written: the new files in
// place, "backup" filled, "staging" emptied, "journal.json" in `state`.
void lay_moved_instance(const std::filesystem::path& instance_dir, JournalState state);
// As a finished update leaves it: the new files, "last-backup" holding the backup and the
// committed journal, nothing else of the commit.
void lay_updated_instance(const std::filesystem::path& instance_dir);

}  // namespace olvex::instance::modpack_update::reliability
