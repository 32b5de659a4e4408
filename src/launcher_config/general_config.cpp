/*
 * Ties the general settings records to their codec keys and works out the language a fresh General
 * record starts with. That default runs from the process environment through the preferred
 * languages to a fixed table of tag prefixes, with "en" as the last resort.
 */
#include "launcher_config/general_config.hpp"

#include "platform/locale.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(General, "General", Lenient, field("language", &General::language, Defaulted));

OLVEX_RECORD_DEFINE(Functionality, "Functionality", Lenient,
                    field("instancesNavType", &Functionality::instances_nav_type, Defaulted),
                    field("launchPageQuickSwitch", &Functionality::launch_page_quick_switch, Defaulted),
                    field("resourceTranslation", &Functionality::resource_translation, Defaulted),
                    field("translatedFilenamePrefix", &Functionality::translated_filename_prefix, Defaulted),
                    field("skipFirstScreenOptions", &Functionality::skip_first_screen_options, Defaulted));

OLVEX_RECORD_DEFINE(GeneralConfigAdvanced, "GeneralConfigAdvanced", Lenient,
                    field("autoPurgeLauncherLogs", &GeneralConfigAdvanced::auto_purge_launcher_logs, Defaulted));

OLVEX_RECORD_DEFINE(GeneralConfig, "GeneralConfig", Lenient,
                    field("general", &GeneralConfig::general, Defaulted),
                    field("functionality", &GeneralConfig::functionality, Defaulted),
                    field("advanced", &GeneralConfig::advanced, Defaulted));

std::string language_for_tag(std::string_view tag) {
  struct Rule {
    std::string_view prefix;
    std::string_view language;
  };
  static constexpr Rule kRules[] = {
      {"fr", "fr"},         {"ja", "ja"},         {"zh-CN", "zh-Hans"}, {"zh-SG", "zh-Hans"},
      {"zh-TW", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zh-MO", "zh-Hant"},
  };
  // No prefix in the table begins another, so the order of the rules does not affect the answer.
  // "de-DE" fails all seven and falls through to "en".
  for (const Rule& rule : kRules) {
    if (tag.starts_with(rule.prefix)) return std::string(rule.language);
  }
  return "en";
}

std::string detect_system_language(const platform::Environment& env) {
  const auto languages = platform::preferred_ui_languages(env);
  // The first preference alone counts: "de-DE" followed by "fr-FR" gives "en", not "fr". The empty
  // test must come first, because front() needs an element.
  return languages.empty() ? std::string("en") : language_for_tag(languages.front());
}

std::string detect_system_language() { return detect_system_language(platform::process_environment()); }

}  // namespace olvex::launcher_config
