/*
 * Lists font families by loading a fontconfig configuration, asking it for outline fonts with
 * their family and character set, keeping those that hold both 'A' and 'z', and passing the names
 * through tidy_font_families. What fontconfig creates is held by unique_ptr, so an early return
 * releases it.
 */
#include "platform/fonts.hpp"

#include <algorithm>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace olvex::platform {
namespace {

struct ConfigFree {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace

std::vector<std::string> FontconfigCatalog::font_families() const {
  // A configuration of its own for each listing: fonts installed while the launcher runs
  // show up, and nothing stays in fontconfig's process-wide state.
  std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
      FcObjectSetBuild(FC_FAMILY, FC_CHARSET, static_cast<char*>(nullptr)));
  if (!pattern || !objects) return {};
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  std::unique_ptr<FcFontSet, FontSetFree> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()));
  if (!fonts) return {};

  std::vector<std::string> names;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    // Borrowed from the font set, as is the family below: neither is freed here, and the name is
    // copied before the set goes.
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, 'A') || !FcCharSetHasChar(charset, 'z')) {
      continue;
    }
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
      names.emplace_back(reinterpret_cast<const char*>(family));
    }
  }
  return tidy_font_families(std::move(names));
}

std::vector<std::string> tidy_font_families(std::vector<std::string> names) {
  // The empty test comes first because front() needs at least one character.
  std::erase_if(names, [](const std::string& name) { return name.empty() || name.front() == '@'; });
  std::sort(names.begin(), names.end());
  // unique drops only neighbouring equals, hence the sort: B, A, B becomes A, B, B and then A, B.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace olvex::platform
