#pragma once
// The application context: the fixed description of the application that the shell is built
// from. Identity, the window definitions, the security, build, packaging and plugin settings,
// the embedded pages, the package information, the default window icon, the permission
// manifests and the command access table. Built once at start (generated_context) and read-only
// from then on.
//
//   bridge::PageTable pages = bridge::PageTable::embedded();
//   auto context = generated_context(pages);     // takes the pages over
//   context->find_window("game_log");            // a template, not opened at start

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_table.hpp"
#include "shell/bridge/page_table.hpp"
#include "shell/permission_manifest.hpp"
#include "shell/window_definition.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::shell {

// MAJOR.MINOR.PATCH with optional "-pre-release" and "+build" parts. Ordered by the numbers,
// then a pre-release below its release; build metadata takes no part in the order.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  static utils::Result<SemanticVersion, std::string> parse(std::string_view text);
  // "major.minor.patch", then "-" and the pre-release and "+" and the build when present.
  std::string to_string() const;
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

enum class MessagingPattern : std::uint8_t { Plain, Isolation };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::vector<std::pair<std::string, std::string>> headers;
  bool freeze_prototype = false;
  bool keep_policy_unmodified = false;
  // The local-file protocol's path patterns.
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  MessagingPattern pattern = MessagingPattern::Plain;
  std::vector<std::string> capabilities;
};

struct BuildSettings {
  utils::url::Url dev_url;
  std::string frontend_dist;
};

struct DiskImageLayout {
  LogicalSize window;
  LogicalPosition app;
  LogicalPosition applications_folder;
};

struct PackagingSettings {
  std::vector<std::string> icons;
  std::string license;
  std::string license_file;
  std::string macos_minimum_version;
  std::string ios_minimum_version;
  std::string rpm_release;
  DiskImageLayout disk_image;
};

struct AppConfig {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  BuildSettings build;
  PackagingSettings bundle;
  // Plugin name to its JSON settings, in byte order of the names.
  std::map<std::string, json::Value, std::less<>> plugins;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// RGBA pixels, 4 bytes a pixel, rows top to bottom; the bytes live in the program.
struct DefaultIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  bridge::PageTable pages;
  PackageInfo package;
  std::optional<DefaultIcon> icon;
  ManifestTable manifests;
  AccessTable access;
  MessagingPattern pattern = MessagingPattern::Plain;

  const WindowDefinition* find_window(std::string_view label) const;
  // The desktop URL schemes of the "deep-link" plugin setting.
  std::vector<std::string> deep_link_schemes() const;
};

// The launcher's context, from its constants and the page table, which it takes over. Fails
// only when a constant does not parse (the version, the development server's URL).
utils::Result<AppContext, std::string> generated_context(bridge::PageTable& pages);

}  // namespace olvex::shell
