#pragma once
// AppearanceConfig ("appearance"): how the pages look. The pages give these settings their
// meaning; the native side only picks a random custom background at start when asked to, and
// repairs a blank background choice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::launcher_config {

inline constexpr std::string_view kDefaultBackground = "%built-in:tyg1200";

struct Theme {
  std::string primary_color = "blue";
  std::string color_mode = "light";
  bool use_liquid_glass_design = false;
  std::string head_nav_style = "standard";
  friend bool operator==(const Theme&, const Theme&) = default;
};
OLVEX_RECORD_DECLARE(Theme)

struct Font {
  std::string font_family = "%built-in";
  std::uint64_t font_size = 100;
  friend bool operator==(const Font&, const Font&) = default;
};
OLVEX_RECORD_DECLARE(Font)

struct Background {
  std::string choice = std::string(kDefaultBackground);
  bool random_custom = false;
  bool auto_darken = true;
  friend bool operator==(const Background&, const Background&) = default;
};
OLVEX_RECORD_DECLARE(Background)

struct Accessibility {
  bool invert_colors = false;
  bool enhance_contrast = false;
  friend bool operator==(const Accessibility&, const Accessibility&) = default;
};
OLVEX_RECORD_DECLARE(Accessibility)

struct AppearanceConfig {
  Theme theme;
  Font font;
  Background background;
  Accessibility accessibility;
  friend bool operator==(const AppearanceConfig&, const AppearanceConfig&) = default;
};
OLVEX_RECORD_DECLARE(AppearanceConfig)

// The custom background images by file name, or the listing's failure text.
using BackgroundLister = std::function<utils::Result<std::vector<std::string>, std::string>()>;
// An index drawn uniformly from [0, count); count is at least 1.
using RandomIndex = std::function<std::size_t(std::size_t count)>;

// With randomCustom on, a custom image drawn at random becomes the choice (no images, or a
// listing that fails, turns randomCustom off instead); then a choice that is empty or only
// white space becomes the built-in default.
void normalise_background(Background& background, const BackgroundLister& list_backgrounds,
                          const RandomIndex& random_index);

// The process's generator.
std::size_t default_random_index(std::size_t count);

}  // namespace olvex::launcher_config
