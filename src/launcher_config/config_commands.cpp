/*
 * Reads, updates, restores, reveals and imports the launcher configuration without needing the
 * shell. Update and restore change the record and save it under one lock; an import changes a
 * record whose lock the caller already holds. Restore and import share one swap, which carries
 * chosen values over as text, by key path.
 */
#include "launcher_config/config_commands.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher_config/config_file.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/key_path_names.hpp"
#include "platform/opener.hpp"
#include "utils/io_error.hpp"

namespace olvex::launcher_config {

// All kept values are read before the assignment, which destroys the old record. With a run count
// of 12 and a replacement holding 0, the 12 is read, the record is swapped and the 12 is written
// back. The saved paths are views into `kept`, which has to stay valid throughout the call.
void replace_config_keeping_keys(LauncherConfig& locked, LauncherConfig replacement,
                                 std::span<const std::string_view> kept) {
  std::vector<std::pair<std::string_view, std::string>> saved;
  saved.reserve(kept.size());
  for (const std::string_view path : kept) {
    if (auto text = partial_get_launcher_config(locked, path)) saved.emplace_back(path, std::move(text).value());
  }
  locked = std::move(replacement);
  for (const auto& [path, text] : saved) (void)partial_update_launcher_config(locked, path, text);
}

utils::Result<LauncherConfig, utils::OlvexError> retrieve_launcher_config(ManagedLauncherConfig& managed) {
  return get_launcher_config(managed);
}

utils::Result<void, utils::OlvexError> update_launcher_config(ManagedLauncherConfig& managed, ConfigEventSink& events,
                                                              const std::filesystem::path& config_path,
                                                              std::string_view key_path, std::string_view value,
                                                              utils::FileOps& ops) {
  // The guard lives until the function returns, so no other holder of the lock can change the
  // record between the update and its save, and saves reach the file in the order of their
  // updates.
  OLVEX_TRY(auto guard, managed.lock());
  // Record paths are in snake_case, so "runCount" has to become "run_count" before the lookup.
  const std::string snake_path = camel_to_snake_path(key_path);
  OLVEX_CHECK(update_launcher_config_partial(*guard, events, snake_path, value));
  OLVEX_CHECK(save_launcher_config(*guard, config_path, ops));
  return utils::ok;
}

utils::Result<LauncherConfig, utils::OlvexError> restore_launcher_config(ManagedLauncherConfig& managed,
                                                                         const NormaliseContext& normalise,
                                                                         const std::filesystem::path& config_path,
                                                                         utils::FileOps& ops) {
  LauncherConfig fresh = default_launcher_config();
  // A failed normalisation returns here, while the current record is still untouched.
  OLVEX_CHECK(post_load_launcher_config(fresh, normalise));
  OLVEX_TRY(auto guard, managed.lock());
  replace_config_keeping_keys(*guard, std::move(fresh), kRestoreKeptKeyPaths);
  // The swap is already done at this point: when the save fails, the caller gets the error, but
  // the record in memory is the restored one.
  OLVEX_CHECK(save_launcher_config(*guard, config_path, ops));
  // The copy is made while the guard still holds the lock, so the answer is exactly the record
  // just saved.
  return *guard;
}

utils::Result<void, utils::OlvexError> reveal_launcher_config(const std::filesystem::path& config_path,
                                                              platform::Opener& opener) {
  std::error_code ec;
  // canonical needs an existing file, so a missing configuration file is answered as an error
  // before the file manager is asked.
  const std::filesystem::path canonical = std::filesystem::canonical(config_path, ec);
  if (ec) return utils::fail(utils::OlvexError(utils::IoError::from_error_code(ec)));
  auto shown = opener.reveal_in_folder(canonical);
  if (!shown) return utils::fail(utils::OlvexError(std::move(shown).error()));
  return utils::ok;
}

utils::Result<void, utils::OlvexError> apply_imported_launcher_config(LauncherConfig& locked, std::string_view text) {
  // The text is read into a record of its own, so a failure part way cannot leave `locked` half
  // changed.
  OLVEX_TRY(LauncherConfig imported, launcher_config_deserialize_str(text));
  replace_config_keeping_keys(locked, std::move(imported), kImportKeptKeyPaths);
  return utils::ok;
}

}  // namespace olvex::launcher_config
