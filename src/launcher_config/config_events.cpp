#include "launcher_config/config_events.hpp"

#include "launcher_config/key_path_names.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launcher_config {

utils::Result<void, std::string> AppEventSink::emit(std::string_view event, const json::Value& payload) {
  app_.emit(event, payload);
  return utils::ok;
}

json::Value partial_update_payload(std::string_view snake_path, std::string_view value_text) {
  return json::Value::object({{"path", json::Value(snake_to_camel_path(snake_path))},
                              {"value", json::Value(std::string(value_text))}});
}

}  // namespace olvex::launcher_config
