#pragma once
// The game windows, made on demand from the context's "game_log" and "game_error" templates
// under a label of their launch ("game_log_<id>", "game_error_<id>").

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/window.hpp"
#include "utils/result.hpp"

namespace olvex::shell {

// A window made from the context's definition `template_label` under a new label, with the
// page replaced by `url` (an external address) when one is given. Fails with
// "Config label '<template>' not found" without such a definition, and with the shell's text
// when the shell refuses the window (its label is taken).
utils::Result<std::shared_ptr<Window>, std::string> create_game_window(const AppHandle& app, std::string_view label,
                                                                       std::string_view template_label,
                                                                       std::optional<std::string> url = std::nullopt);

}  // namespace olvex::shell
