#include "shell/app_context.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/app_paths.hpp"
#include "shell/manifest_data.hpp"

namespace olvex::shell {

namespace {

// A number of a version: digits without a leading zero (a lone "0" is fine).
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool valid_identifiers(std::string_view text, bool numbers_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    const bool alnum = std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!alnum) return false;
    const bool numeric = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numbers_without_leading_zero && numeric && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A release ranks above its pre-releases.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  const auto pa = split_dots(a);
  const auto pb = split_dots(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    std::uint64_t na = 0;
    std::uint64_t nb = 0;
    const bool a_num = parse_number(pa[i], na);
    const bool b_num = parse_number(pb[i], nb);
    if (a_num && b_num) {
      if (na != nb) return na <=> nb;
    } else if (a_num != b_num) {
      // Numeric identifiers rank below alphanumeric ones.
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = pa[i].compare(pb[i]); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  return pa.size() <=> pb.size();
}

WindowDefinition game_template(std::string label, std::string url, std::string title) {
  WindowDefinition w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::move(title);
  w.size = {800, 550};
  w.min_size = LogicalSize{640, 440};
  w.create_at_start = false;
  w.centered = true;
  w.visible = true;
  w.decorations = true;
  w.transparent = false;
  w.resizable = true;
  w.drag_drop = false;
  return w;
}

std::vector<WindowDefinition> launcher_windows() {
  std::vector<WindowDefinition> windows;

  // Frameless and transparent: the pages draw their own title bar, and the window stays
  // hidden until the pages show it.
  WindowDefinition main;
  main.label = "main";
  main.url = "/";
  main.title = "Olvex";
  main.size = {800, 550};
  main.min_size = LogicalSize{800, 550};
  main.create_at_start = true;
  main.centered = true;
  main.visible = false;
  main.decorations = false;
  main.transparent = true;
  main.resizable = true;
  main.drag_drop = true;
  windows.push_back(std::move(main));

  windows.push_back(game_template("game_error", "/standalone/game-error", "Game Error"));
  windows.push_back(game_template("game_log", "/standalone/game-log", "Game Log"));

  WindowDefinition popup;
  popup.label = "tray_popup";
  popup.url = "/tray-popup";
  popup.title = "Olvex";
  popup.size = {268, 300};
  popup.min_size = LogicalSize{240, 160};
  popup.create_at_start = true;
  popup.centered = false;
  popup.visible = false;
  popup.decorations = false;
  popup.transparent = true;
  popup.resizable = false;
  popup.always_on_top = true;
  popup.skip_taskbar = true;
  popup.drag_drop = false;
  windows.push_back(std::move(popup));
  return windows;
}

}  // namespace

utils::Result<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  const auto invalid = [&] { return utils::fail("invalid semantic version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return invalid();
    rest = rest.substr(0, dash);
  }
  const auto parts = split_dots(rest);
  if (parts.size() != 3 || !parse_number(parts[0], v.major) || !parse_number(parts[1], v.minor) ||
      !parse_number(parts[2], v.patch)) {
    return invalid();
  }
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_pre_release(a.pre_release, b.pre_release);
}

const WindowDefinition* AppContext::find_window(std::string_view label) const {
  for (const WindowDefinition& window : config.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::vector<std::string> AppContext::deep_link_schemes() const {
  std::vector<std::string> schemes;
  const auto found = config.plugins.find("deep-link");
  if (found == config.plugins.end()) return schemes;
  const json::Value* desktop = found->second.find("desktop");
  const json::Value* listed = desktop ? desktop->find("schemes") : nullptr;
  if (listed == nullptr || !listed->is_array()) return schemes;
  for (const json::Value& scheme : listed->as_array()) {
    if (scheme.is_string()) schemes.push_back(scheme.as_string());
  }
  return schemes;
}

utils::Result<AppContext, std::string> generated_context(bridge::PageTable& pages) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = "Olvex";
  config.version = OLVEX_VERSION;
  config.identifier = std::string(platform::kAppIdentifier);

  config.windows = launcher_windows();

  // No content security policy: pages must show remote text as text (see the README).
  config.security.asset_protocol_enabled = true;
  config.security.asset_protocol_scope = {"**", "**/.*/**", "**/.*/**/.*/**"};
  config.security.pattern = MessagingPattern::Plain;

  auto dev_url = utils::url::Url::parse("http://localhost:3000/");
  if (!dev_url) return utils::fail("invalid development server URL: " + std::string(utils::url::error_text(dev_url.error())));
  config.build.dev_url = std::move(dev_url).value();
  config.build.frontend_dist = "../out";

  config.bundle.icons = {"assets/icons/icon.ico"};
  config.bundle.license = "GPLv3";
  config.bundle.license_file = "../LICENSE";
  config.bundle.macos_minimum_version = "10.13";
  config.bundle.ios_minimum_version = "14.0";
  config.bundle.rpm_release = "1";
  config.bundle.disk_image = {{660, 400}, {180, 170}, {480, 170}};

  config.plugins.emplace("deep-link", json::Value::object({{"desktop", json::Value::object({{"schemes", json::Value::array({"olvex"})}})}}));
  config.plugins.emplace("fs", json::Value::object({{"requireLiteralLeadingDot", false}}));

  context.pages = std::move(pages);

  auto version = SemanticVersion::parse(config.version);
  if (!version) return utils::fail(std::move(version).error());
  context.package = PackageInfo{config.product_name, std::move(version).value(), "Olvex Team",
                                "A Minecraft launcher for Kelm Servers", "Olvex"};
  context.icon = DefaultIcon{detail::kDefaultIconSide, detail::kDefaultIconSide, detail::kDefaultIconRgba};

  context.manifests = build_manifest_table();
  context.access = build_access_table();
  context.pattern = MessagingPattern::Plain;
  return context;
}

}  // namespace olvex::shell
