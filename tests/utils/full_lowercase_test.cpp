// Full Unicode lower-casing: the mappings that simple per-character lowering gets wrong, and
// text that is no UTF-8 left as it is.

#include <gtest/gtest.h>

#include <string>

#include "utils/full_lowercase.hpp"

namespace olvex::utils {
namespace {

TEST(FullLowercaseTest, Mappings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"MyPack-2", "mypack-2"},
      {"", ""},
      {"\xC3\x89TUDE", "\xC3\xA9tude"},                                      // ÉTUDE
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                               // İ: "i" and a combining dot
      {"\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3", "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82"},  // ΟΔΌΣ: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                              // ΣΑ: sigma not at the end
      {"STRASSE", "strasse"},
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                          // capital sharp s
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                              // Deseret, outside the BMP
      {"bad\xFF" "NAME", "bad\xFF" "NAME"},
  };
  for (const Case& c : cases) EXPECT_EQ(full_lowercase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace olvex::utils
