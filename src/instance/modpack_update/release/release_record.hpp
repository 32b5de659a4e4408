#pragma once
// The record of the modpack release applied to an instance, "release.json" in its
// ".olvex-update" folder. Only what a new modpack instance needs is here: the record, its
// first form built from the baseline, and saving it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/journal_records.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The instance's modpack workspace folder, inside its version folder.
inline constexpr std::string_view kUpdateFolderName = ".olvex-update";
inline constexpr std::string_view kReleaseRecordFileName = "release.json";

// <version folder>/.olvex-update
std::filesystem::path update_folder(const std::filesystem::path& version_path);

// The release's rules are the remote modpack's rule records.
using RemoteRuleKind = RuleKind;
using RemoteRuleState = RuleState;

struct Release {
  std::uint32_t schema = 1;
  std::string version_id;
  std::string label;
  std::vector<ReleaseFile> files;
  std::vector<RemoteRule> rules;
  bool rules_manifest = false;
  friend bool operator==(const Release&, const Release&) = default;
};
OLVEX_RECORD_DECLARE(Release)

// Schema 1, the version id of the baseline's origin as both id and label, one file per managed
// baseline file with a SHA-1, no rules.
Release release_from_baseline(const ModpackBaseline& baseline);

// Schema 1 and the remote's version id, label, files (path, sha1, size, disabled, once), rules
// and rule origin: the record of having applied that release.
Release release_from_remote(const StoredRemoteModpack& remote);

// Writes the pretty form as "release.json" in the ".olvex-update" folder of `version_path`
// (created when missing), replacing the file whole.
utils::Result<void, utils::IoError> save_release_record(const Release& release, const std::filesystem::path& version_path,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
