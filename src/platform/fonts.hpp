#pragma once
// Names of the installed font families, for the pages' font choosers.

#include <string>
#include <vector>

namespace olvex::platform {

class FontCatalog {
 public:
  virtual ~FontCatalog() = default;
  // Family names, sorted byte-wise, each once.
  virtual std::vector<std::string> font_families() const = 0;
};

// The fonts fontconfig knows: scalable (outline) fonts that cover the Latin alphabet, the
// counterpart of the TrueType fonts with a Western character set that Windows lists.
class FontconfigCatalog final : public FontCatalog {
 public:
  std::vector<std::string> font_families() const override;
};

// Sorts and de-duplicates, leaving out empty names and names that begin with "@" (the
// vertical-writing variants).
std::vector<std::string> tidy_font_families(std::vector<std::string> names);

}  // namespace olvex::platform
