#pragma once
// The pages' one view of every instance: each call rescans the game directories, merges the
// instances whose campus modpack install has not finished, and answers one summary per instance
// (its stored settings and what the pages derive from them), sorted as the user chose; on the
// way the selected instance is kept pointing at one that exists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/game_version.hpp"
#include "instance/models/instance.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/game_config.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

// Where an instance's effective version isolation comes from.
inline constexpr std::string_view kIsolationLocked = "locked";
inline constexpr std::string_view kIsolationInstance = "instance";
inline constexpr std::string_view kIsolationGlobal = "global";

// The version from which the game takes "--quickPlay" arguments.
inline constexpr std::string_view kQuickPlayVersion = "23w14a";

// One instance as the instance pages show it; it owns copies of everything.
struct InstanceSummary {
  std::string id;
  std::string name;    // the label when it is not blank, else the folder's name
  std::string folder;  // the folder's name under "versions"
  std::string game_dir;
  std::string description;
  std::string icon_src;
  bool starred = false;
  unsigned __int128 play_time = 0;
  std::filesystem::path version_path;
  std::string version;
  std::string major_version;
  ModLoader mod_loader;
  std::optional<OptiFine> optifine;
  bool support_quick_play = true;
  bool use_spec_game_config = false;
  bool is_version_isolated = false;
  std::string isolation_source;
  std::optional<bool> spec_version_isolation;  // left out of the JSON when none
  std::optional<std::string> modpack_version;
  bool is_component_profile = false;
  bool campus_install_pending = false;
  std::optional<InstanceOrigin> origin;
  friend bool operator==(const InstanceSummary&, const InstanceSummary&) = default;
};
OLVEX_RECORD_DECLARE(InstanceSummary)

struct Isolation {
  bool isolated = false;
  std::string_view source;
};
// The lock wins; else the instance's own settings when it uses and has them; else the global.
Isolation effective_isolation(const Instance& instance, const launcher_config::GameConfig& global) noexcept;

// The name the pages show: the label when it holds anything but white space (sent as given).
std::string shown_name(const Instance& instance);

// What the summary takes from the game version lists; computed once per version id.
struct VersionFacts {
  std::string major_version;
  bool support_quick_play = true;
};

// The version folder holds "olvex-multimc-components.json" as a regular file (no link).
bool has_multimc_components_file(const std::filesystem::path& version_path);
// ".olvex-update/campus-install.json" in the version folder reads as an install record.
bool campus_install_record_readable(const std::filesystem::path& version_path);

InstanceSummary summarize_instance(const Instance& instance, const launcher_config::GameConfig& global,
                                   const VersionFacts& facts);

// Each line's zero-based number (a line that occurs twice keeps its later one).
using VersionIndex = GameVersionIndex;
VersionIndex version_index(const std::vector<std::string>& lines);

// "versionAsc", "versionDesc" or anything else (by name only). Stable; names compare in their
// full lower-case form, byte by byte.
void sort_instance_summaries(std::vector<InstanceSummary>& summaries, const VersionIndex& index,
                             std::string_view sort_by);

// The instances of a fresh scan of the game directories (the map is not touched) whose campus
// install record reads. Built afresh on each call and owned by the caller.
boost::asio::awaitable<InstanceMap> instance_install_in_progress(shell::AppHandle app);

// The command. Errors: the poisoned-lock text, the text of a failed update or save of the
// repaired selection, "path contains invalid UTF-8 characters" (when the answer is written).
boost::asio::awaitable<utils::Result<std::vector<InstanceSummary>, utils::OlvexError>> retrieve_instance_list(
    shell::AppHandle app);

}  // namespace olvex::instance::commands
