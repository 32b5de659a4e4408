#pragma once
// Small records that exercise every feature of the codec; they mirror the shapes of real
// records (a texture with required members, a strict game directory, the font and proxy
// settings, an enumeration without fallback, an untagged answer).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/ordered_map.hpp"
#include "utils/json/value.hpp"

namespace olvex::codec::testing {

struct Texture {
  std::string image;
  std::string model;
  std::string hash = "none";
  std::uint32_t width = 64;
  std::vector<std::string> tags;
  friend bool operator==(const Texture&, const Texture&) = default;
};
OLVEX_RECORD_DECLARE(Texture)

struct GameDirectory {
  std::string name;
  std::filesystem::path dir;
  friend bool operator==(const GameDirectory&, const GameDirectory&) = default;
};
OLVEX_RECORD_DECLARE(GameDirectory)

struct Font {
  std::string font_family = "%built-in";
  std::uint64_t font_size = 100;
  friend bool operator==(const Font&, const Font&) = default;
};
OLVEX_RECORD_DECLARE(Font)

enum class ProxyType { Socks, Http };
OLVEX_ENUM_DECLARE(ProxyType)

enum class LauncherVisibility { StartHidden, RunningHidden, Always };
OLVEX_ENUM_DECLARE(LauncherVisibility)

struct ProxyConfig {
  bool enabled = false;
  ProxyType selected_type = ProxyType::Http;
  std::string host;
  std::uint64_t port = 0;
  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};
OLVEX_RECORD_DECLARE(ProxyConfig)

// Nested records for key paths: appearance.font.font_size and the like.
struct Appearance {
  Font font;
  bool is_china_mainland_ip = false;
  std::string exe_sha256;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};
OLVEX_RECORD_DECLARE(Appearance)

struct Settings {
  Appearance appearance;
  ProxyConfig proxy;
  LauncherVisibility launcher_visibility = LauncherVisibility::Always;
  std::optional<std::string> pinned;
  std::array<bool, 2> accordion_states{true, true};
  std::vector<std::string> game_types{"release"};
  std::uint32_t width = 1280;
  friend bool operator==(const Settings&, const Settings&) = default;
};
OLVEX_RECORD_DECLARE(Settings)

// Every member type the codec knows.
struct Kitchen {
  std::int64_t signed_number = -5;
  double ratio = 0.5;
  __int128 huge = 0;
  unsigned __int128 huge_unsigned = 0;
  std::optional<std::string> note;
  std::vector<std::uint64_t> sizes;
  std::pair<std::string, bool> feed{"https://example.invalid/rss", true};
  std::tuple<std::uint8_t, std::string, bool> triple{1, "a", false};
  json::OrderedMap<Font> fonts;
  std::map<std::string, std::uint16_t> counts;
  json::Value raw;
  std::filesystem::path where;
  std::vector<std::string> made = {};
  friend bool operator==(const Kitchen&, const Kitchen&) = default;
};
OLVEX_RECORD_DECLARE(Kitchen)

// A refusing record without members, and a record of one required member.
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
OLVEX_RECORD_DECLARE(Nothing)

struct Single {
  std::string id;
  friend bool operator==(const Single&, const Single&) = default;
};
OLVEX_RECORD_DECLARE(Single)

// Three refused keys name the accepted ones with "one of".
struct Triple {
  std::string a;
  std::string b;
  std::string c;
  friend bool operator==(const Triple&, const Triple&) = default;
};
OLVEX_RECORD_DECLARE(Triple)

struct ProfilesWrapped {
  std::vector<std::string> profiles;
  friend bool operator==(const ProfilesWrapped&, const ProfilesWrapped&) = default;
};
OLVEX_RECORD_DECLARE(ProfilesWrapped)

struct ProfilesData {
  std::string id;
  std::string name;
  friend bool operator==(const ProfilesData&, const ProfilesData&) = default;
};
OLVEX_RECORD_DECLARE(ProfilesData)

struct ProfilesResponse {
  std::variant<ProfilesWrapped, ProfilesData, std::string> shape;
  friend bool operator==(const ProfilesResponse&, const ProfilesResponse&) = default;
};
OLVEX_UNTAGGED_DECLARE(ProfilesResponse)

struct Holder {
  ProfilesResponse answer;
  std::optional<Texture> texture;
  friend bool operator==(const Holder&, const Holder&) = default;
};
OLVEX_RECORD_DECLARE(Holder)

}  // namespace olvex::codec::testing
