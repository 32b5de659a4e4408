#include "instance/modpack_publish/job/publish_events.hpp"

#include <string>

namespace olvex::instance::modpack_publish::job {

void emit_publish_progress(const shell::AppHandle& app, std::string_view instance_id, std::string_view stage,
                           std::uint64_t done, std::uint64_t total) {
  app.emit_to("main", kPublishProgressEvent,
              json::Value::object({{"instanceId", std::string(instance_id)},
                                   {"stage", std::string(stage)},
                                   {"done", done},
                                   {"total", total}}));
}

}  // namespace olvex::instance::modpack_publish::job
