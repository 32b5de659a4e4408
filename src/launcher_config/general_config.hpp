#pragma once
// GeneralConfig ("general"): the pages' language, switches of page behaviour and the switch of
// the launcher-log clean-up at start-up.

#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::launcher_config {

// The first preferred interface language mapped onto the five the pages offer: "fr", "ja",
// "zh-Hans" (zh-CN, zh-SG), "zh-Hant" (zh-TW, zh-HK, zh-MO), else "en". Prefixes are compared
// case-sensitively.
std::string detect_system_language(const platform::Environment& env);
// The same for the process's own environment: the default of every General record.
std::string detect_system_language();
// The mapping alone, for one language tag ("fr-CA" gives "fr").
std::string language_for_tag(std::string_view tag);

struct General {
  std::string language = detect_system_language();
  friend bool operator==(const General&, const General&) = default;
};
OLVEX_RECORD_DECLARE(General)

struct Functionality {
  std::string instances_nav_type = "instance";
  bool launch_page_quick_switch = true;
  bool resource_translation = true;
  bool translated_filename_prefix = true;
  bool skip_first_screen_options = true;
  friend bool operator==(const Functionality&, const Functionality&) = default;
};
OLVEX_RECORD_DECLARE(Functionality)

struct GeneralConfigAdvanced {
  bool auto_purge_launcher_logs = true;
  friend bool operator==(const GeneralConfigAdvanced&, const GeneralConfigAdvanced&) = default;
};
OLVEX_RECORD_DECLARE(GeneralConfigAdvanced)

struct GeneralConfig {
  General general;
  Functionality functionality;
  GeneralConfigAdvanced advanced;
  friend bool operator==(const GeneralConfig&, const GeneralConfig&) = default;
};
OLVEX_RECORD_DECLARE(GeneralConfig)

}  // namespace olvex::launcher_config
