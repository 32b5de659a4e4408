/*
 * Builds a window from a private copy of the context's definition, so changing the label and page
 * never alters the template that later windows are made from.
 */
#include "shell/game_window.hpp"

#include "shell/app_context.hpp"

namespace olvex::shell {

utils::Result<std::shared_ptr<Window>, std::string> create_game_window(const AppHandle& app, std::string_view label,
                                                                       std::string_view template_label,
                                                                       std::optional<std::string> url) {
  const WindowDefinition* found = app.context().find_window(template_label);
  if (found == nullptr) return utils::fail("Config label '" + std::string(template_label) + "' not found");
  WindowDefinition definition = *found;
  definition.label = std::string(label);
  // Without a url the copy keeps the template's own page and its external_url value.
  if (url) {
    definition.url = std::move(*url);
    definition.external_url = true;
  }
  return app.windows().create(std::move(definition));
}

}  // namespace olvex::shell
