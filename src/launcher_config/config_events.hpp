#pragma once
// Where the configuration's change event goes: every page, through the desktop shell. The
// commands and the native writers take this interface so that they run, and are tested,
// without a shell.

#include <string>
#include <string_view>

#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_config {

inline constexpr std::string_view kConfigPartialUpdateEvent = "config:partial-update";

class ConfigEventSink {
 public:
  virtual ~ConfigEventSink() = default;
  // Delivers the event to every page; fails with the shell's message.
  virtual utils::Result<void, std::string> emit(std::string_view event, const json::Value& payload) = 0;
};

// The shell's own delivery. The shell hands an event to its sinks and has no failure to tell.
class AppEventSink final : public ConfigEventSink {
 public:
  explicit AppEventSink(const shell::AppHandle& app) : app_(app) {}
  utils::Result<void, std::string> emit(std::string_view event, const json::Value& payload) override;

 private:
  const shell::AppHandle& app_;
};

// {"path": <camelCase path>, "value": <the value text as given>}
json::Value partial_update_payload(std::string_view snake_path, std::string_view value_text);

}  // namespace olvex::launcher_config
