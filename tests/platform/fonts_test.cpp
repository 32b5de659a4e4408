#include "platform/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace olvex::platform {
namespace {

TEST(TidyFontFamilies, SortsDeduplicatesAndDropsVerticalVariants) {
  EXPECT_EQ(tidy_font_families({"Noto Sans", "@MS Gothic", "DejaVu Sans", "", "Noto Sans",
                                "MS Gothic"}),
            (std::vector<std::string>{"DejaVu Sans", "MS Gothic", "Noto Sans"}));
}

TEST(FontconfigCatalog, ListsInstalledFamiliesTidily) {
  // The machine may have no fonts at all; whatever it has comes back in the tidy form.
  const auto families = FontconfigCatalog().font_families();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  for (const auto& name : families) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), '@');
  }
}

}  // namespace
}  // namespace olvex::platform
