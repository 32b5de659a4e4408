#pragma once
// The bodies of the four configuration commands and the whole-record swap that restore and
// import share. They take what they need (the managed record, the event sink, the file's path,
// the normalisation context) so that they run without the shell; the registration in
// config_command_registration.cpp only fetches these from the managed state.

#include <array>
#include <filesystem>
#include <span>
#include <string_view>

#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/normalise.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class Opener;
}

namespace olvex::launcher_config {

// What a restore keeps of the current record.
inline constexpr std::array<std::string_view, 1> kRestoreKeptKeyPaths{"run_count"};

// What an import keeps of the current record: the run count, the game directories and the
// extra Java paths, and everything through which imported settings could run code on this
// machine, delete in its folders or steer its traffic (its basic facts, the download cache
// folder, the proxy, the whole Java selection and the advanced game options: the commands run
// around a launch, the JVM options, the workarounds).
inline constexpr std::array<std::string_view, 8> kImportKeptKeyPaths{
    "run_count",
    "local_game_directories",
    "extra_java_paths",
    "basic_info",
    "download.cache.directory",
    "download.proxy",
    "global_game_config.game_java",
    "global_game_config.advanced",
};

// Puts `replacement` in place of `locked`, carrying over the current values at `kept` (a path
// that cannot be read, or written back, is skipped). Sends no event and does not save.
void replace_config_keeping_keys(LauncherConfig& locked, LauncherConfig replacement,
                                 std::span<const std::string_view> kept);

// A copy of the record, for the reply form.
utils::Result<LauncherConfig, utils::OlvexError> retrieve_launcher_config(ManagedLauncherConfig& managed);

// `key_path` is the page's camelCase path; `value` JSON text. Under one holding of the lock:
// the update, its event, the save. Answers NOT_FOUND / INVALID_TYPE (nothing changed, nothing
// sent, nothing saved), the event's failure (changed, not saved) or the save's failure
// (changed and announced).
utils::Result<void, utils::OlvexError> update_launcher_config(ManagedLauncherConfig& managed, ConfigEventSink& events,
                                                              const std::filesystem::path& config_path,
                                                              std::string_view key_path, std::string_view value,
                                                              utils::FileOps& ops = utils::system_file_ops());

// Normalised defaults (built before the lock is taken), keeping the run count; saved; the new
// record is the answer. No event: the pages take the answer.
utils::Result<LauncherConfig, utils::OlvexError> restore_launcher_config(ManagedLauncherConfig& managed,
                                                                         const NormaliseContext& normalise,
                                                                         const std::filesystem::path& config_path,
                                                                         utils::FileOps& ops = utils::system_file_ops());

// Shows the file, by its canonical path, in the system file manager.
utils::Result<void, utils::OlvexError> reveal_launcher_config(const std::filesystem::path& config_path,
                                                              platform::Opener& opener);

// The import's half of this subsystem: the record read from a received text, by the reader of
// the configuration file (a key repeated anywhere is refused as there), replaces the current
// one, keeping kImportKeptKeyPaths. A text that does not read as a record answers the reader's
// text and changes nothing. The caller holds the lock and saves afterwards.
utils::Result<void, utils::OlvexError> apply_imported_launcher_config(LauncherConfig& locked, std::string_view text);

}  // namespace olvex::launcher_config
