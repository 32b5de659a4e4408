#pragma once
// Deep links: the URL schemes of the "deep-link" plugin setting, their registration for the
// current user, and the links a second launch brings along.
//
// Registration writes, for scheme S, identifier I and executable E, below HKEY_CURRENT_USER
// of the per-user registry stand-in:
//   Software\Classes\S                      ""="URL:I protocol", "URL Protocol"=""
//   Software\Classes\S\DefaultIcon          ""="E,0"
//   Software\Classes\S\shell\open\command   ""="\"E\" \"%1\""
// On Linux nothing reads these keys: the desktop learns the schemes from the launcher's desktop
// entry, "$XDG_DATA_HOME/applications/I.desktop" (Exec "E" %u, MimeType x-scheme-handler/S;),
// made the default handler of each scheme in "$XDG_CONFIG_HOME/mimeapps.list" where that
// default is unset (one held by another program is left to it; platform/desktop_entry.hpp).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class UserRegistry;
}

namespace olvex::shell {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The deep-link plugin's managed state.
class DeepLinkState {
 public:
  explicit DeepLinkState(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  const std::vector<std::string>& schemes() const noexcept { return schemes_; }
  std::optional<std::vector<std::string>> current() const;
  void set_current(std::vector<std::string> urls);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

utils::Result<void, std::string> register_deep_link_scheme(platform::UserRegistry& registry,
                                                          std::string_view scheme,
                                                          std::string_view identifier,
                                                          const std::filesystem::path& executable);

// Registers every configured scheme in turn, stopping at the first that fails, then the
// desktop entry and its defaults.
utils::Result<void, std::string> register_deep_link_schemes(AppHandle& app,
                                                           const std::filesystem::path& executable);

// The deep link of a launch: exactly one argument after the program path that parses as an
// absolute URL of one of the schemes. Answers the URL's normalised text.
std::optional<std::string> deep_link_of_launch(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

// For a second launch: makes its deep link (if any) the current one and emits
// "deep-link://new-url" with a list holding it. Answers whether there was one.
bool forward_deep_link(AppHandle& app, const std::vector<std::string>& args);

// The deep-link plugin: manages DeepLinkState with the schemes of its plugin setting.
Plugin deep_link_plugin();

}  // namespace olvex::shell
