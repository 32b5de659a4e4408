/*
 * Turns the POSIX locale variables into a list of language tags that is never empty.
 * preferred_ui_languages first settles the messages locale, because that decides whether LANGUAGE
 * counts, then gathers tags through add_unique, where the first insertion fixes a tag's rank.
 */
#include "platform/locale.hpp"

#include <algorithm>

namespace olvex::platform {
namespace {

constexpr std::string_view kDefaultTag = "en-US";

std::optional<std::string> first_set(const Environment& env,
                                     std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    auto value = env.get(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

bool is_c_locale(std::string_view locale) {
  // Cutting here makes "C.UTF-8" count as C. Without a separator the search gives npos and substr
  // keeps the whole name.
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

void add_unique(std::vector<std::string>& tags, std::optional<std::string> tag) {
  if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) {
    tags.push_back(std::move(*tag));
  }
}

}  // namespace

std::optional<std::string> locale_to_language_tag(std::string_view locale) {
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty()) return std::nullopt;
  if (is_c_locale(name)) return std::string(kDefaultTag);
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::vector<std::string> preferred_ui_languages(const Environment& env) {
  std::vector<std::string> tags;
  const auto messages_locale = first_set(env, {"LC_ALL", "LC_MESSAGES", "LANG"});
  const auto messages_tag =
      messages_locale ? locale_to_language_tag(*messages_locale) : std::nullopt;
  // With no locale at all the process runs in the C locale too.
  const bool c_locale = !messages_locale || is_c_locale(*messages_locale);
  const auto language = env.get("LANGUAGE");
  if (language && !language->empty() && !c_locale) {
    std::string_view list(*language);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      // In "de::fr" the empty middle entry gives no tag and add_unique skips it. The last entry
      // has no colon, so substr takes all that is left.
      add_unique(tags, locale_to_language_tag(list.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  add_unique(tags, messages_tag);
  // Also reached when a locale is set but has no name, such as LANG=".UTF-8" without LANGUAGE.
  if (tags.empty()) tags.emplace_back(kDefaultTag);
  return tags;
}

}  // namespace olvex::platform
