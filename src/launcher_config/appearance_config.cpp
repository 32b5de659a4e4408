/*
 * Maps the appearance settings to their JSON keys and settles which background is in force. The
 * lister and the random source are passed in as functions, so the choice can be made without
 * touching the disk or the real generator. Drawing comes first and the blank check last, so the
 * check covers a drawn name as well as a stored one.
 */
#include "launcher_config/appearance_config.hpp"

#include <mutex>
#include <random>

#include "utils/codec/record.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(Theme, "Theme", Lenient,
                    field("primaryColor", &Theme::primary_color, Defaulted),
                    field("colorMode", &Theme::color_mode, Defaulted),
                    field("useLiquidGlassDesign", &Theme::use_liquid_glass_design, Defaulted),
                    field("headNavStyle", &Theme::head_nav_style, Defaulted));

OLVEX_RECORD_DEFINE(Font, "Font", Lenient,
                    field("fontFamily", &Font::font_family, Defaulted),
                    field("fontSize", &Font::font_size, Defaulted));

OLVEX_RECORD_DEFINE(Background, "Background", Lenient,
                    field("choice", &Background::choice, Defaulted),
                    field("randomCustom", &Background::random_custom, Defaulted),
                    field("autoDarken", &Background::auto_darken, Defaulted));

OLVEX_RECORD_DEFINE(Accessibility, "Accessibility", Lenient,
                    field("invertColors", &Accessibility::invert_colors, Defaulted),
                    field("enhanceContrast", &Accessibility::enhance_contrast, Defaulted));

OLVEX_RECORD_DEFINE(AppearanceConfig, "AppearanceConfig", Lenient,
                    field("theme", &AppearanceConfig::theme, Defaulted),
                    field("font", &AppearanceConfig::font, Defaulted),
                    field("background", &AppearanceConfig::background, Defaulted),
                    field("accessibility", &AppearanceConfig::accessibility, Defaulted));

// `count` must be at least 1, because count - 1 would wrap around at 0 and give an index for an
// empty list. Each draw changes the generator's state, hence the mutex around it; the seed is
// taken once, at the first call.
std::size_t default_random_index(std::size_t count) {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

void normalise_background(Background& background, const BackgroundLister& list_backgrounds,
                          const RandomIndex& random_index) {
  if (background.random_custom) {
    // A missing lister gives a default result with no images in it, which ends in the branch that
    // turns random_custom off.
    auto images = list_backgrounds ? list_backgrounds() : utils::Result<std::vector<std::string>, std::string>{};
    if (!images || images->empty()) {
      // The stored choice stays as it was, so the last background remains in use unless it is
      // blank.
      background.random_custom = false;
    } else {
      const std::size_t pick = random_index ? random_index(images->size()) : default_random_index(images->size());
      // Guards against a passed-in source that answers out of range: with 3 images, a pick of 3
      // falls back to image 0.
      background.choice = (*images)[pick < images->size() ? pick : 0];
    }
  }
  // Runs whether or not random_custom is on, so a blank name from the settings is replaced too.
  if (utils::is_unicode_blank(background.choice)) background.choice = std::string(kDefaultBackground);
}

}  // namespace olvex::launcher_config
