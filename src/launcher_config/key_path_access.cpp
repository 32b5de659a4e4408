/*
 * Reads and changes single configuration values by key path, leaving the path handling to the
 * codec and converting its outcome with partial::wrap. The updating function for commands adds an
 * event after the change. The caller supplies the configuration by reference, and no lock is taken
 * here.
 */
#include "launcher_config/key_path_access.hpp"

#include "utils/codec/api.hpp"
#include "utils/json/writer.hpp"

namespace olvex::launcher_config {

partial::PartialResult<std::string> partial_get_launcher_config(const LauncherConfig& config,
                                                                std::string_view key_path) {
  return partial::wrap(codec::get_path(config, key_path));
}

partial::PartialStatus partial_update_launcher_config(LauncherConfig& config, std::string_view key_path,
                                                      std::string_view value_text) {
  return partial::wrap(codec::set_path(config, key_path, value_text));
}

utils::Result<void, utils::OlvexError> update_launcher_config_partial(LauncherConfig& config, ConfigEventSink& events,
                                                                      std::string_view key_path,
                                                                      std::string_view value_text) {
  // The change comes first, so a rejected key or value sends no event.
  OLVEX_CHECK(partial_update_launcher_config(config, key_path, value_text));
  auto sent = events.emit(kConfigPartialUpdateEvent, partial_update_payload(key_path, value_text));
  // A failed emit is reported as an error, yet the new value stays in the configuration.
  if (!sent) return utils::fail(utils::OlvexError(std::move(sent).error()));
  return utils::ok;
}

std::string json_string_text(std::string_view text) {
  std::string out;
  json::Writer writer(out);
  writer.string(text);
  return out;
}

}  // namespace olvex::launcher_config
