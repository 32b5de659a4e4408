/*
 * Registers the launcher as handler of its URL schemes and passes on links that arrive as launch
 * arguments. The plugin's start puts a DeepLinkState holding the configured schemes into managed
 * state. forward_deep_link needs that state: it checks the arguments against the schemes, stores
 * the link and emits an event. Registration also works without the state, taking the schemes from
 * the context.
 */
#include "shell/deep_link.hpp"

#include <algorithm>

#include "platform/app_paths.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/user_registry.hpp"
#include "shell/app_context.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::shell {
namespace {

constexpr std::string_view kLogTarget = "app_lib";

utils::Result<void, std::string> register_desktop_entry(AppHandle& app, const std::vector<std::string>& schemes,
                                                        const std::filesystem::path& executable) {
  const platform::AppPaths& paths = app.paths();
  OLVEX_TRY(const std::filesystem::path data_dir, paths.app_data_dir());
  OLVEX_TRY(const std::filesystem::path config_dir, paths.app_config_dir());
  platform::SchemeHandlerEntry entry;
  entry.identifier = app.context().config.identifier;
  entry.name = app.context().config.identifier;
  entry.executable = executable;
  entry.icon = paths.icon_file();
  entry.schemes = schemes;
  // The per-user folders are the XDG bases joined with the identifier.
  OLVEX_TRY(const auto done, platform::register_scheme_handler(data_dir.parent_path(), config_dir.parent_path(), entry));
  // Another program holding the default is only logged; registration still succeeds.
  for (const std::string& type : done.held_by_others) {
    OLVEX_LOG_INFO(kLogTarget, "The default handler of {} is another program's; left as it is", type);
  }
  return utils::ok;
}

}  // namespace

// Returns a copy made under the lock, so callers keep no reference to data that set_current may
// replace.
std::optional<std::vector<std::string>> DeepLinkState::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinkState::set_current(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  current_ = std::move(urls);
}

utils::Result<void, std::string> register_deep_link_scheme(platform::UserRegistry& registry,
                                                          std::string_view scheme,
                                                          std::string_view identifier,
                                                          const std::filesystem::path& executable) {
  const std::string base = "Software\\Classes\\" + std::string(scheme);
  const std::string exe = executable.string();
  const auto set = [&](const std::string& key, std::string_view name, std::string value) -> utils::Result<void, std::string> {
    auto written = registry.set_value(key, name, platform::RegistryValue::string(std::move(value)));
    if (!written) return utils::fail(written.error().to_string());
    return utils::ok;
  };
  OLVEX_CHECK(set(base, "", "URL:" + std::string(identifier) + " protocol"));
  // Windows recognises a class key as a URL scheme by the presence of this value.
  OLVEX_CHECK(set(base, "URL Protocol", ""));
  OLVEX_CHECK(set(base + "\\DefaultIcon", "", exe + ",0"));
  // For C:\My Apps\a.exe the command is "C:\My Apps\a.exe" "%1". The quotes keep a path with
  // spaces in one piece, and Windows puts the link in place of %1, so it arrives as the single
  // argument that deep_link_of_launch expects.
  OLVEX_CHECK(set(base + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""));
  return utils::ok;
}

utils::Result<void, std::string> register_deep_link_schemes(AppHandle& app,
                                                           const std::filesystem::path& executable) {
  const DeepLinkState* state = app.try_state<DeepLinkState>();
  // Before the plugin has started there is no state, and the context's own list is used.
  const std::vector<std::string>& schemes = state ? state->schemes() : app.context().deep_link_schemes();
  for (const std::string& scheme : schemes) {
    OLVEX_CHECK(register_deep_link_scheme(app.user_registry(), scheme, app.context().config.identifier, executable));
  }
  // Without schemes the desktop entry is left untouched.
  if (schemes.empty()) return utils::ok;
  return register_desktop_entry(app, schemes, executable);
}

std::optional<std::string> deep_link_of_launch(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = utils::url::Url::parse(args[1]);
  if (!url) return std::nullopt;
  const bool configured = std::find(schemes.begin(), schemes.end(), url->scheme()) != schemes.end();
  if (!configured) return std::nullopt;
  return url->text();
}

// False means that nothing was stored or emitted.
bool forward_deep_link(AppHandle& app, const std::vector<std::string>& args) {
  DeepLinkState* state = app.try_state<DeepLinkState>();
  if (state == nullptr) return false;
  auto url = deep_link_of_launch(args, state->schemes());
  if (!url) return false;
  // Stored before the event goes out, so a listener that then asks for the current link finds this
  // one. It replaces the earlier list rather than adding to it.
  state->set_current({*url});
  app.emit(kDeepLinkEvent, json::Value::array({json::Value(*url)}));
  return true;
}

Plugin deep_link_plugin() {
  Plugin plugin;
  plugin.name = "deep-link";
  plugin.start = [](AppHandle& app) -> utils::Result<void, BuildFailure> {
    // Until this runs, try_state finds no DeepLinkState and forward_deep_link returns false.
    app.managed().emplace<DeepLinkState>(app.context().deep_link_schemes());
    return utils::ok;
  };
  return plugin;
}

}  // namespace olvex::shell
