/*
 * Takes loader version texts apart and orders them, without regular expressions. The matchers move
 * a position through the text with small helpers and succeed only if the whole text fits; their
 * results are views into the caller's text, which must outlive them. Matched digits become numbers
 * later through read_group, because a match does not say that they fit 32 bits.
 * derived_game_version and NeoForgeVersionOrder then work on those numbers.
 */
#include "resource/helpers/loader_meta/version_rules.hpp"

#include <vector>

#include "utils/scalar_parse.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A word character: an ASCII letter, digit or "_", or any byte of a non-ASCII character.
bool is_word(char c) noexcept {
  // A plain char may be signed, in which case bytes from 0x80 up would be negative and the last
  // test would never hold.
  const auto u = static_cast<unsigned char>(c);
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}

// Reads one or more digits at `pos`.
std::optional<std::string_view> digits(std::string_view text, std::size_t& pos) noexcept {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) return std::nullopt;
  return text.substr(start, pos - start);
}

// Moves pos past the text only on a match, so a failed try can be followed by another at the same
// place. pos must not exceed text.size(): substr would throw, and the function is noexcept.
bool literal(std::string_view text, std::size_t& pos, std::string_view what) noexcept {
  if (text.substr(pos).starts_with(what)) {
    pos += what.size();
    return true;
  }
  return false;
}

// The first fitting word in list order wins, so a word that begins another one would have to stand
// after it.
std::optional<std::string_view> one_of(std::string_view text, std::size_t& pos,
                                       std::initializer_list<std::string_view> words) noexcept {
  for (std::string_view word : words) {
    if (literal(text, pos, word)) return word;
  }
  return std::nullopt;
}

std::string number_text(std::int32_t value) { return std::to_string(value); }

// Splits at ".", "-" and "+" and counts a piece that is no readable number as 0: "21.1.77-beta"
// gives 21, 1, 77, 0.
std::vector<std::int32_t> version_numbers(std::string_view text) {
  std::vector<std::int32_t> numbers;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // Running i up to text.size() closes the last piece, which has no separator after it.
    if (i == text.size() || text[i] == '.' || text[i] == '-' || text[i] == '+') {
      auto value = utils::parse_int<std::int32_t>(text.substr(start, i - start));
      numbers.push_back(value ? *value : 0);
      start = i + 1;
    }
  }
  return numbers;
}

}  // namespace

std::optional<LegacyMatch> match_legacy(std::string_view text) noexcept {
  std::size_t pos = 0;
  // The result is ignored because the prefix is optional: "1.20.1-47.1.106" and "47.1.106" both
  // give 47, 1 and 106.
  literal(text, pos, "1.20.1-");
  const std::size_t after_prefix = pos;
  auto try_from = [&](std::size_t from) -> std::optional<LegacyMatch> {
    std::size_t p = from;
    auto major = digits(text, p);
    if (!major || !literal(text, p, ".")) return std::nullopt;
    auto minor = digits(text, p);
    if (!minor || !literal(text, p, ".")) return std::nullopt;
    auto patch = digits(text, p);
    if (!patch || p != text.size()) return std::nullopt;
    return LegacyMatch{*major, *minor, *patch};
  };
  if (auto with_prefix = try_from(after_prefix)) return with_prefix;
  // The optional prefix may also be left unmatched ("1.20.1-" cannot start three numbers, so
  // this only matters for texts without it).
  if (after_prefix != 0) return try_from(0);
  return std::nullopt;
}

std::optional<ReleaseMatch> match_release(std::string_view text) noexcept {
  ReleaseMatch m;
  std::size_t pos = 0;
  auto g1 = digits(text, pos);
  if (!g1 || !literal(text, pos, ".")) return std::nullopt;
  auto g2 = digits(text, pos);
  if (!g2 || !literal(text, pos, ".")) return std::nullopt;
  auto g3 = digits(text, pos);
  if (!g3) return std::nullopt;
  m.g1 = *g1;
  m.g2 = *g2;
  m.g3 = *g3;
  // Each optional part is chosen by its first character alone; once that is seen, the rest of the
  // part must fit or the whole text is refused.
  if (pos < text.size() && text[pos] == '.') {
    std::size_t p = pos + 1;
    auto g4 = digits(text, p);
    if (!g4) return std::nullopt;
    m.g4 = *g4;
    pos = p;
  }
  if (pos < text.size() && text[pos] == '-') {
    std::size_t p = pos + 1;
    auto word = one_of(text, p, {"alpha", "beta", "rc"});
    if (!word) return std::nullopt;
    m.pre_word = *word;
    // The number is optional, so "-beta" alone sets pre_word and leaves pre_number empty.
    if (p < text.size() && text[p] == '.') {
      std::size_t q = p + 1;
      auto number = digits(text, q);
      if (!number) return std::nullopt;
      m.pre_number = *number;
      p = q;
    }
    pos = p;
  }
  if (pos < text.size() && text[pos] == '+') {
    std::size_t p = pos + 1;
    auto word = one_of(text, p, {"snapshot", "pre", "rc"});
    if (!word || !literal(text, p, "-")) return std::nullopt;
    auto number = digits(text, p);
    if (!number) return std::nullopt;
    m.tag_word = *word;
    m.tag_number = *number;
    pos = p;
  }
  if (pos != text.size()) return std::nullopt;
  return m;
}

std::optional<SnapshotMatch> match_snapshot(std::string_view text) noexcept {
  if (!text.starts_with("0.")) return std::nullopt;
  std::string_view rest = text.substr(2);
  bool beta = false;
  // The suffix has to go first; otherwise the part after the last dot would be "3-beta" and fail
  // the digit test.
  if (rest.ends_with("-beta")) {
    beta = true;
    rest.remove_suffix(5);
  }
  // (\d+\w+)\.(\d+): the build is the digits after the last "." (a word part never holds ".").
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view game = rest.substr(0, dot);
  const std::string_view build = rest.substr(dot + 1);
  if (build.empty()) return std::nullopt;
  for (char c : build) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::size_t lead = 0;
  while (lead < game.size() && is_digit(game[lead])) ++lead;
  // The pattern needs a digit followed by at least one word character, which may be a digit too:
  // "25" passes and "2" does not.
  if (lead == 0 || game.size() < 2) return std::nullopt;
  for (char c : game) {
    if (!is_word(c)) return std::nullopt;
  }
  return SnapshotMatch{game, build, beta};
}

// Digits alone can still be too large: "2147483648" is one above the greatest 32-bit value and
// gives an error text.
utils::Result<std::int32_t, std::string> read_group(std::string_view text) {
  auto value = utils::parse_int<std::int32_t>(text);
  if (!value) return utils::fail(std::string(code_text(value.error())));
  return *value;
}

std::string derived_game_version(std::string_view asked, const ReleaseMatch& match, std::int32_t g1, std::int32_t g2,
                                 std::int32_t g3) {
  // The asked version decides the scheme. For "1." versions the first two numbers follow the "1.",
  // and a zero second number is left out: 21, 0 gives "1.21" and 21, 1 gives "1.21.1".
  if (asked.size() >= 2 && asked.starts_with("1.")) {
    std::string derived = "1." + number_text(g1);
    if (g2 != 0) derived += "." + number_text(g2);
    return derived;
  }
  std::string derived = number_text(g1) + "." + number_text(g2);
  if (g3 != 0) derived += "." + number_text(g3);
  // The tag is appended as it was written, so 26, 1, 0 with "snapshot" and "4" gives
  // "26.1-snapshot-4".
  if (match.tag_word && match.tag_number) {
    derived += "-" + std::string(*match.tag_word) + "-" + std::string(*match.tag_number);
  }
  return derived;
}

// Returns true when a belongs before b, comparing numbers and not text, so "21.1.77" precedes
// "21.1.9". Equal lists give false both ways, as a sort's comparison must.
bool NeoForgeVersionOrder::operator()(std::string_view a, std::string_view b) const {
  if (game_version_ == "1.20.1") {
    // Without this, a prefixed "1.20.1-47.1.106" would start with 1 and sort behind an unprefixed
    // "47.1.5".
    if (a.starts_with("1.20.1-")) a.remove_prefix(7);
    if (b.starts_with("1.20.1-")) b.remove_prefix(7);
  }
  const std::vector<std::int32_t> left = version_numbers(a);
  const std::vector<std::int32_t> right = version_numbers(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    if (left[i] != right[i]) return left[i] > right[i];
  }
  return left.size() > right.size();
}

}  // namespace olvex::resource::helpers::loader_meta
