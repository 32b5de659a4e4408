/*
 * Shortens addresses for display, from a parsed Url or inside free text. The Url path drops
 * credentials first and then, for a signed address, the query; the text path scans characters
 * without parsing and cuts only queries and fragments.
 */
#include "tasks/net/signed_address.hpp"

#include <utility>

namespace olvex::tasks::net {

std::string shown_address(const utils::url::Url& url, bool signed_address) {
  const utils::url::Url shown = url.without_credentials();
  return signed_address ? without_query(shown).text() : shown.text();
}

utils::url::Url without_query(const utils::url::Url& url) {
  const std::string& text = url.text();
  // Whichever mark comes first, so a fragment goes even when there is no query.
  const std::size_t cut = text.find_first_of("?#");
  if (cut == std::string::npos) return url;
  auto parsed = utils::url::Url::parse(std::string_view(text).substr(0, cut));
  return parsed ? std::move(parsed).value() : url;
}

std::string without_address_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t found = text.find("://", at);
    if (found == std::string_view::npos) break;
    // Only the http schemes: the five letters before "://" end in "http" or "https".
    const bool http = (found >= 4 && text.substr(found - 4, 4) == "http") ||
                      (found >= 5 && text.substr(found - 5, 5) == "https");
    std::size_t end = found + 3;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r' &&
           text[end] != ')' && text[end] != '"' && text[end] != '\'' && !(http && (text[end] == '?' || text[end] == '#'))) {
      ++end;
    }
    out.append(text.substr(at, end - at));
    at = end;
    if (!http || at >= text.size() || (text[at] != '?' && text[at] != '#')) continue;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r' &&
           text[at] != ')' && text[at] != '"' && text[at] != '\'') {
      ++at;
    }
  }
  // The tail after the last address, or the whole text when it holds no "://".
  out.append(text.substr(at));
  return out;
}

}  // namespace olvex::tasks::net
