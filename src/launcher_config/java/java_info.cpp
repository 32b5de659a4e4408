/*
 * Defines the codec table of JavaInfo and reads the major version out of a version text. Parsing
 * picks one dot-separated part and converts it strictly, so text that is no plain number ends as 0
 * instead of an error.
 */
#include "launcher_config/java/java_info.hpp"

#include <charconv>

#include "utils/codec/record.hpp"

namespace olvex::launcher_config::java {

using namespace codec::table_syntax;

OLVEX_RECORD_DEFINE(JavaInfo, "JavaInfo", Lenient,
                    field("name", &JavaInfo::name, Required),
                    field("execPath", &JavaInfo::exec_path, Required),
                    field("vendor", &JavaInfo::vendor, Required),
                    field("majorVersion", &JavaInfo::major_version, Required),
                    field("isLts", &JavaInfo::is_lts, Required),
                    field("isUserAdded", &JavaInfo::is_user_added, Required));

namespace {

// Part 1 of "1.8.0_401" is "8": one pass drops "1.", then the text is cut at the next dot. Too few
// parts give an empty view.
std::string_view dot_part(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return {};
    text.remove_prefix(dot + 1);
  }
  return text.substr(0, text.find('.'));
}

// A signed 32-bit decimal with an optional sign and nothing else.
std::int32_t whole_number(std::string_view part) {
  if (!part.empty() && part.front() == '+') {
    part.remove_prefix(1);
    // from_chars accepts a minus but no plus, so the plus is removed by hand. Without this test
    // "+-5" would be read as -5.
    if (!part.empty() && part.front() == '-') return 0;
  }
  if (part.empty()) return 0;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Both tests are needed: "99999999999" overflows, while "17-ea" stops early with 17 already
  // parsed.
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

JavaMajor parse_java_major_version(std::string_view version) {
  const bool legacy = version.size() > 1 && version.starts_with("1.");
  const std::int32_t major = whole_number(dot_part(version, legacy ? 1 : 0));
  // A fixed list: a later long-term release counts as LTS only once its number is added here.
  const bool lts = major == 8 || major == 11 || major == 17 || major == 21 || major == 25;
  return {major, lts};
}

}  // namespace olvex::launcher_config::java
