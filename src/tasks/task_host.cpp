/*
 * Parses JSON text back into a value for emit_to_main; text that does not parse is returned as an
 * error and nothing is emitted.
 */
#include "tasks/task_host.hpp"

#include <utility>

#include "utils/json/value.hpp"

namespace olvex::tasks {

utils::Result<void, std::string> TaskHost::emit_json_to_main(std::string_view event, std::string payload_json) {
  auto payload = json::parse(payload_json);
  if (!payload) return utils::fail(payload.error().to_string());
  return emit_to_main(event, std::move(payload).value());
}

}  // namespace olvex::tasks
