/*
 * Table checks of two conversions: one locale name to a language tag, and the locale variables of
 * an environment to an ordered list of such tags, most wanted first. The second takes a
 * MapEnvironment, so the locale of the test run has no part in it.
 */
#include "platform/locale.hpp"

#include <gtest/gtest.h>

namespace olvex::platform {
namespace {

TEST(LocaleToLanguageTag, DropsCodesetAndModifier) {
  // Everything from the codeset or modifier on is cut, so sr_RS.UTF-8@latin becomes sr-RS. C and
  // POSIX stand for en-US, with a codeset or without, while a name with nothing before the dot
  // gives no tag.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"zh_CN.UTF-8", "zh-CN"},   {"fr_CA", "fr-CA"},       {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"}, {"ja", "ja"},          {"C", "en-US"},
      {"POSIX", "en-US"},         {"C.UTF-8", "en-US"},     {"", std::nullopt},
      {".UTF-8", std::nullopt},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(locale_to_language_tag(locale), tag) << locale;
}

struct LanguageCase {
  std::map<std::string, std::string, std::less<>> env;
  std::vector<std::string> expected;
};

TEST(PreferredUiLanguages, FollowsGettextPrecedence) {
  // LC_ALL wins over LC_MESSAGES, and that over LANG. LANGUAGE goes before the winner and does not
  // replace it: zh_HK:en_GB:zh_HK with en_US gives zh-HK, en-GB, en-US, the repeat dropped. In
  // fr::de the empty entry is skipped, and fr-FR still follows because it differs from fr.
  const std::vector<LanguageCase> cases = {
      {{}, {"en-US"}},
      {{{"LANG", "zh_CN.UTF-8"}}, {"zh-CN"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, {"ja-JP"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LC_ALL", "fr_FR"}}, {"fr-FR"}},
      {{{"LC_ALL", ""}, {"LANG", "zh_TW.UTF-8"}}, {"zh-TW"}},  // empty counts as unset
      {{{"LANGUAGE", "zh_HK:en_GB:zh_HK"}, {"LANG", "en_US.UTF-8"}}, {"zh-HK", "en-GB", "en-US"}},
      {{{"LANGUAGE", "fr::de"}, {"LANG", "fr_FR.UTF-8"}}, {"fr", "de", "fr-FR"}},
      // In the C locale (or none) gettext ignores LANGUAGE.
      {{{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}}, {"en-US"}},
      {{{"LANGUAGE", "fr"}}, {"en-US"}},
      {{{"LANG", "POSIX"}}, {"en-US"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferred_ui_languages(MapEnvironment(c.env)), c.expected);
  }
}

}  // namespace
}  // namespace olvex::platform
