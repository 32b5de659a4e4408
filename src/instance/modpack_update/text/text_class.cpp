/*
 * Decides whether a file counts as text and brings its bytes to one form for comparison.
 * text_file_class judges by name and size alone, classify_text_bytes adds tests of the content,
 * and normalize_text requires both before it calls normalize_text_bytes. That last step does no
 * checking itself. Its output has no leading byte order mark, uses LF line ends and ends in a
 * newline.
 */
#include "instance/modpack_update/text/text_class.hpp"

#include <array>

#include "instance/modpack_update/text/text_diff.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update {
namespace {

constexpr std::array<std::string_view, 8> kTextExtensions = {"cfg", "conf", "ini", "json",
                                                             "lang", "properties", "toml", "txt"};

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII only, 'A' (65) to 'a' (97); bytes outside A to Z are compared as they are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last component that names something: empty and "." components are skipped; ".." or none
// gives nothing.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t sep = path.find_first_of("/\\", from);
    if (sep == std::string_view::npos) sep = path.size();
    const std::string_view part = path.substr(from, sep - from);
    if (!part.empty() && part != ".") last = part;
    from = sep + 1;
  }
  // Only the last component decides: "a/../b.txt" gives "b.txt", while "a/.." gives nothing.
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, so ".cfg" has no extension. "a." has an empty one, which
  // text_file_class refuses.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Looks at the raw path, so a bare ".properties" counts here although extension() finds none in
// it.
bool is_properties(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot != std::string_view::npos && ascii_iequal(path.substr(dot + 1), "properties");
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<TextRefusal> text_file_class(std::string_view path, std::uint64_t size) {
  const std::optional<std::string_view> name = file_name(path);
  if (!name) return TextRefusal::NotText;
  const std::optional<std::string_view> ext = extension(*name);
  if (!ext || ext->empty() || !utils::is_valid_utf8(*ext)) return TextRefusal::NotText;
  bool known = false;
  for (std::string_view candidate : kTextExtensions) known = known || ascii_iequal(*ext, candidate);
  if (!known) return TextRefusal::NotText;
  // Tested after the extension, so a huge jar is NotText and not TooLarge. A size equal to the
  // limit passes.
  if (size > kTextSizeLimit) return TextRefusal::TooLarge;
  return std::nullopt;
}

std::optional<TextRefusal> classify_text_bytes(std::string_view path, std::string_view bytes) {
  if (auto refusal = text_file_class(path, bytes.size())) return refusal;
  // NUL is valid UTF-8, so the next test would let it through. Coming first, it also makes
  // malformed bytes that hold a NUL Binary.
  if (bytes.find('\0') != std::string_view::npos) return TextRefusal::Binary;
  if (!utils::is_valid_utf8(bytes)) return TextRefusal::NotUtf8;
  return std::nullopt;
}

// Matches the date comment that Java's Properties.store writes, in the shape "#Www Mmm dd hh:mm:ss
// ZONE yyyy". It changes with each save, so keeping it would show a difference where no setting
// changed.
bool is_properties_timestamp(std::string_view s) noexcept {
  std::size_t i = 0;
  // Takes as many characters as it can up to `max` and never gives one back; with 1 and 2, both
  // "5" and "05" pass as a day.
  auto take = [&](auto pred, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < max && i < s.size() && pred(s[i])) ++i, ++n;
    return n >= min;
  };
  auto lit = [&](char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  };
  const bool ok = lit('#') && take(upper, 1, 1) && take(lower, 2, 2) && lit(' ') && take(upper, 1, 1) &&
                  take(lower, 2, 2) && lit(' ') && take(digit, 1, 2) && lit(' ') && take(digit, 2, 2) && lit(':') &&
                  take(digit, 2, 2) && lit(':') && take(digit, 2, 2) && lit(' ') && take(upper, 2, 5) && lit(' ') &&
                  take(digit, 4, 4);
  // The whole line must be used up, so a comment that goes on after the year is kept.
  return ok && i == s.size();
}

std::optional<std::string> normalize_text(std::string_view path, std::string_view bytes) {
  if (classify_text_bytes(path, bytes)) return std::nullopt;
  return normalize_text_bytes(path, bytes);
}

std::string normalize_text_bytes(std::string_view path, std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string text;
  text.reserve(bytes.size() + 1);
  // Whole runs up to each CR at once: a large config has none or one per line.
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t cr = bytes.find('\r', from);
    if (cr == std::string_view::npos) {
      text.append(bytes.substr(from));
      break;
    }
    text.append(bytes.substr(from, cr - from));
    text.push_back('\n');
    from = cr + 1;
    // Skips the LF of a CRLF pair, which would otherwise add a second newline: "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (from < bytes.size() && bytes[from] == '\n') ++from;
  }
  if (is_properties(path)) {
    std::string kept;
    kept.reserve(text.size());
    bool first = true;
    for (const std::string_view line : split_line_views(text)) {
      if (is_properties_timestamp(line)) continue;
      // The newline goes before each kept line but the first, so a dropped line leaves no gap. A
      // flag is needed because the first kept line may itself be empty, which kept.empty() could
      // not tell.
      if (!first) kept.push_back('\n');
      kept += line;
      first = false;
    }
    text = std::move(kept);
  }
  // Empty input becomes a single newline, and texts that differ only in a missing final newline
  // come out equal.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace olvex::instance::modpack_update
