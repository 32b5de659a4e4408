#include "utils/url/url.hpp"

#include "utils/url/path_segment.hpp"
#include "utils/hex.hpp"
#include "utils/split_views.hpp"

#include <boost/url/ipv6_address.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace olvex::utils::url {

// The WHATWG rules, with one addition: characters that the WHATWG text form keeps raw but
// RFC 3986 forbids (such as "|", "^" or "[" in a path) are percent-encoded, so every normalised
// text is also a valid RFC 3986 URI for the tools it is handed to. Boost.URL only reads IPv6
// addresses.
class UrlBuilder {
 public:
  static Result<Url, UrlError> parse_absolute(std::string_view input);
  static Result<Url, UrlError> join(const Url& base, std::string_view reference);
  static Result<std::string, UrlError> canonical_host(std::string_view host, bool special);
};

namespace {

constexpr std::size_t kMaxUrlLength = std::numeric_limits<std::uint32_t>::max();

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
std::string preprocess(std::string_view in) {
  std::size_t begin = 0;
  std::size_t end = in.size();
  while (begin < end && static_cast<unsigned char>(in[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(in[end - 1]) <= 0x20) --end;
  std::string out(in.substr(begin, end - begin));
  std::erase_if(out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return out;
}

// Length of the scheme before its ":", or 0 when the text does not start with one.
std::size_t scheme_length(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo, Opaque };

bool must_encode(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::Opaque) return false;
  switch (c) {
    case ' ': case '"': case '<': case '>': case '`': case '{': case '}':
    case '|': case '^': case '[': case ']': case '\\':
      return true;
    case '#':
      return true;
    case '\'':
      return set == EncodeSet::SpecialQuery;
    case '?':
      return set == EncodeSet::Path || set == EncodeSet::Userinfo;
    case '/': case ':': case ';': case '=': case '@':
      return set == EncodeSet::Userinfo;
    default:
      return false;
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // A "%" that starts no escape is encoded itself so that the text stays a valid URI.
      if (i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
        out.push_back('%');
      } else {
        out += "%25";
      }
      continue;
    }
    if (must_encode(c, set)) {
      out.push_back('%');
      append_hex_byte(out, c, HexCase::upper);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string encoded(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
    // Not forbidden by the standard, but no RFC 3986 host may hold them either.
    case '"': case '`': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// One part of a dotted IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix != 16 && is_digit(c) && (c - '0') < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: too large either way
  }
  return value;
}

// The host "ends in a number" when its last label is all digits or a hex number.
bool ends_in_number(std::string_view host) {
  // A final empty label (a trailing dot) is passed over once, unless it is the only one.
  if (host.empty()) return false;
  if (host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  }
  return false;
}

Result<std::string, UrlError> parse_ipv4(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t from = 0;;) {
    const std::size_t dot = host.find('.', from);
    const std::string_view part = host.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (count == numbers.size()) return fail(UrlError::InvalidIpv4Address);
    auto n = ipv4_number(part);
    if (!n || part.empty()) return fail(UrlError::InvalidIpv4Address);
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail(UrlError::InvalidIpv4Address);
  }
  std::uint64_t limit = 1;
  for (std::size_t i = count; i <= 4; ++i) limit *= 256;
  if (numbers[count - 1] >= limit) return fail(UrlError::InvalidIpv4Address);
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out.push_back('.');
    const unsigned byte = static_cast<unsigned>((address >> shift) & 0xFF);
    if (byte >= 100) out.push_back(static_cast<char>('0' + byte / 100));
    if (byte >= 10) out.push_back(static_cast<char>('0' + byte / 10 % 10));
    out.push_back(static_cast<char>('0' + byte % 10));
  }
  return out;
}

// "." or its escape "%2e" in either case, at `at` of the segment; the length read, or 0.
std::size_t dot_at(std::string_view seg, std::size_t at) {
  if (at < seg.size() && seg[at] == '.') return 1;
  if (at + 2 < seg.size() && seg[at] == '%' && seg[at + 1] == '2' && ascii_lower(seg[at + 2]) == 'e') return 3;
  return 0;
}
bool is_single_dot(std::string_view seg) {
  const std::size_t n = dot_at(seg, 0);
  return n != 0 && n == seg.size();
}
bool is_double_dot(std::string_view seg) {
  const std::size_t first = dot_at(seg, 0);
  if (first == 0) return false;
  const std::size_t second = dot_at(seg, first);
  return second != 0 && first + second == seg.size();
}

// Eight hexadecimal pieces without leading zeros; the first longest run of two or more zero
// pieces becomes "::". Addresses with an IPv4 tail are written in hex as well.
std::string serialize_ipv6(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (pieces[i] >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(hex_digit(digit));
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// A drive letter as Windows writes it ("C:") or as old file URLs do ("C|", also once
// percent-encoded).
bool is_windows_drive_letter(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  const std::string_view rest = s.substr(1);
  return rest == ":" || rest == "|" || rest == "%7C" || rest == "%7c";
}

// Removes "." and ".." segments; the result starts with "/", except that the path of a URL
// that is not special may end up empty (a ".." with nothing before it removes nothing and
// leaves nothing). In a file URL a leading drive letter "C|" reads as "C:" and ".." never
// removes it.
std::string normalize_path(std::string text, bool special = true, bool file = false) {
  std::string_view path = text;
  const bool rooted = !path.empty() && path[0] == '/';
  if (rooted) path.remove_prefix(1);
  // Most paths hold no dot segment and no drive letter: they stay as they are, behind one "/".
  bool plain = !(file && is_windows_drive_letter(path.substr(0, path.find('/'))));
  for (std::size_t from = 0; plain;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view seg = path.substr(from, slash == std::string_view::npos ? slash : slash - from);
    plain = !is_single_dot(seg) && !is_double_dot(seg);
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (plain) {
    if (!rooted) text.insert(text.begin(), '/');
    return text;
  }
  auto segments = split_views(path, '/');
  std::vector<std::string> out;
  const auto keeps_drive = [&] { return file && out.size() == 1 && is_windows_drive_letter(out[0]); };
  for (std::size_t i = 0; i < segments.size(); ++i) {
    bool last = i + 1 == segments.size();
    auto seg = segments[i];
    if (is_double_dot(seg)) {
      if (!out.empty()) {
        if (!keeps_drive()) out.pop_back();
        if (last) out.emplace_back();
      } else if (last && special) {
        out.emplace_back();
      }
    } else if (is_single_dot(seg)) {
      if (last) out.emplace_back();
    } else if (file && out.empty() && is_windows_drive_letter(seg)) {
      out.push_back(std::string{seg[0], ':'});
    } else {
      out.emplace_back(seg);
    }
  }
  if (out.empty()) return special ? "/" : "";
  std::string result = "/";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(out[i]);
  }
  return result;
}

// Backslashes count as slashes before the query of a special URL.
void convert_backslashes(std::string& s) {
  for (char& c : s) {
    if (c == '?' || c == '#') return;
    if (c == '\\') c = '/';
  }
}

// Where the authority ends: the first "/", "?" or "#" (find_first_of looks each byte up in the
// set with a call of its own, which showed in every parse).
std::size_t authority_end(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '/' || s[i] == '?' || s[i] == '#') return i;
  }
  return std::string_view::npos;
}

}  // namespace

Result<std::string, UrlError> UrlBuilder::canonical_host(std::string_view host, bool special) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return fail(UrlError::InvalidIpv6Address);
    auto parsed = boost::urls::parse_ipv6_address(host.substr(1, host.size() - 2));
    if (!parsed) return fail(UrlError::InvalidIpv6Address);
    return "[" + serialize_ipv6(parsed->to_bytes()) + "]";
  }
  if (!special) {
    for (char c : host) {
      auto u = static_cast<unsigned char>(c);
      if (u != '%' && is_forbidden_domain_char(u)) return fail(UrlError::InvalidDomainCharacter);
    }
    return encoded(host, EncodeSet::Opaque);
  }
  std::string decoded = percent_decode(host);
  for (char& c : decoded) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail(UrlError::IdnaError);
    c = ascii_lower(c);
  }
  if (decoded.empty()) return fail(UrlError::EmptyHost);
  for (char c : decoded) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return fail(UrlError::InvalidDomainCharacter);
    }
  }
  if (ends_in_number(decoded)) return parse_ipv4(decoded);
  return decoded;
}

Result<Url, UrlError> UrlBuilder::parse_absolute(std::string_view input) {
  if (input.size() > kMaxUrlLength) return fail(UrlError::Overflow);
  std::string s = preprocess(input);
  std::size_t n = scheme_length(s);
  if (n == 0) return fail(UrlError::RelativeUrlWithoutBase);

  Url url;
  url.scheme_ = lower(std::string_view(s).substr(0, n));
  const bool special = is_special_scheme(url.scheme_);
  // The scheme is letters, digits, "+", "-" and ".": converting from its start changes the rest only.
  if (special) convert_backslashes(s);

  std::string_view r = std::string_view(s).substr(n + 1);
  std::optional<std::string_view> authority;
  const bool file = url.scheme_ == "file";
  std::string file_path;  // a file URL's path with a drive letter that stood where its host goes
  if (special && !file) {
    while (!r.empty() && r.front() == '/') r.remove_prefix(1);
    std::size_t end = authority_end(r);
    authority = r.substr(0, end);
    r = end == std::string_view::npos ? std::string_view() : r.substr(end);
  } else if (r.size() >= 2 && r[0] == '/' && r[1] == '/') {
    r.remove_prefix(2);
    std::size_t end = authority_end(r);
    authority = r.substr(0, end);
    r = end == std::string_view::npos ? std::string_view() : r.substr(end);
    if (file && is_windows_drive_letter(*authority)) {
      file_path = "/" + std::string(*authority) + std::string(r);
      authority = std::string_view();
      r = file_path;
    }
  } else if (file) {
    // A file URL always has a host, the empty one when the text names none.
    authority = std::string_view();
  }

  if (file && authority) {
    // The host of a file URL is a host and nothing else: no credentials, no port.
    url.has_authority_ = true;
    if (!authority->empty()) {
      OLVEX_TRY(url.host_, canonical_host(*authority, true));
      if (url.host_ == "localhost") url.host_.clear();
    }
  } else if (authority) {
    url.has_authority_ = true;
    std::string_view auth = *authority;
    std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = auth.substr(0, at);
      auth = auth.substr(at + 1);
      std::size_t colon = userinfo.find(':');
      url.rare_.edit().username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) {
        url.rare_.edit().password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
      }
    }
    std::string_view host = auth;
    std::optional<std::string_view> port_text;
    if (!auth.empty() && auth.front() == '[') {
      std::size_t close = auth.find(']');
      if (close == std::string_view::npos) return fail(UrlError::InvalidIpv6Address);
      host = auth.substr(0, close + 1);
      std::string_view after = auth.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return fail(UrlError::InvalidIpv6Address);
        port_text = after.substr(1);
      }
    } else {
      std::size_t colon = auth.find(':');
      if (colon != std::string_view::npos) {
        host = auth.substr(0, colon);
        port_text = auth.substr(colon + 1);
      }
    }
    if (host.empty()) {
      // A port or credentials need a host to belong to, in every scheme.
      if (special || port_text || at != std::string_view::npos) return fail(UrlError::EmptyHost);
    } else {
      OLVEX_TRY(url.host_, canonical_host(host, special));
    }
    if (port_text && !port_text->empty()) {
      std::uint32_t value = 0;
      for (char c : *port_text) {
        if (!is_digit(c)) return fail(UrlError::InvalidPort);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return fail(UrlError::InvalidPort);
      }
      if (default_port(url.scheme_) != value) url.port_ = static_cast<std::uint16_t>(value);
    }
  }

  std::size_t hash = r.find('#');
  if (hash != std::string_view::npos) {
    url.rare_.edit().fragment = encoded(r.substr(hash + 1), EncodeSet::Fragment);
    r = r.substr(0, hash);
  }
  std::size_t question = r.find('?');
  if (question != std::string_view::npos) {
    url.rare_.edit().query = encoded(r.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    r = r.substr(0, question);
  }
  if (special || url.has_authority_ || (!r.empty() && r.front() == '/')) {
    std::string path = encoded(r, EncodeSet::Path);
    if (file && !path.empty() && path.front() != '/') path.insert(path.begin(), '/');
    url.path_ = normalize_path(std::move(path), special, file);
    if (!special && r.empty()) url.path_.clear();
  } else {
    url.path_ = encoded(r, EncodeSet::Opaque);
  }
  url.rebuild();
  return url;
}

namespace {

// A relative path that parsing would keep byte for byte: letters, digits and "-._~+" in
// non-empty segments separated by "/", none of them a dot segment. Nothing in it is stripped,
// encoded, unescaped or read as a scheme, query or fragment.
bool is_plain_relative_path(std::string_view reference) noexcept {
  if (reference.empty()) return false;
  std::size_t segment = 0;  // where the current segment starts
  for (std::size_t i = 0; i <= reference.size(); ++i) {
    if (i == reference.size() || reference[i] == '/') {
      const std::string_view part = reference.substr(segment, i - segment);
      if (part.empty() || part == "." || part == "..") return false;
      segment = i + 1;
      continue;
    }
    const char c = reference[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '+';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

Result<Url, UrlError> UrlBuilder::join(const Url& base, std::string_view reference) {
  if (reference.size() > kMaxUrlLength) return fail(UrlError::Overflow);
  const bool base_special = is_special_scheme(base.scheme_);
  // The common case of a library or file below a repository base: the base's folder and the
  // path, as parsing the merged text would give them, without parsing it again.
  if (base_special && base.has_authority_ && base.scheme_ != "file" && is_plain_relative_path(reference)) {
    Url out;
    out.scheme_ = base.scheme_;
    if (base.has_credentials()) {
      Url::RareParts& credentials = out.rare_.edit();
      credentials.username = base.username();
      credentials.password = base.password();
    }
    out.host_ = base.host_;
    out.port_ = base.port_;
    out.has_authority_ = true;
    const std::size_t slash = base.path_.rfind('/');
    out.path_.reserve((slash == std::string::npos ? 1 : slash + 1) + reference.size());
    if (slash == std::string::npos) {
      out.path_ = "/";
    } else {
      out.path_.assign(base.path_, 0, slash + 1);
    }
    out.path_ += reference;
    out.rebuild();
    return out;
  }
  std::string r = preprocess(reference);
  std::size_t n = scheme_length(r);
  if (n > 0) {
    std::string scheme = lower(std::string_view(r).substr(0, n));
    std::string_view rest = std::string_view(r).substr(n + 1);
    bool authority_follows =
        rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\');
    if (!(base_special && scheme == base.scheme_ && !authority_follows)) return parse_absolute(r);
    r = std::string(rest);
  }

  const bool cannot_be_a_base = !base.has_authority_ && (base.path_.empty() || base.path_[0] != '/');
  if (cannot_be_a_base) {
    if (r.empty() || r[0] != '#') return fail(UrlError::RelativeUrlWithCannotBeABaseBase);
    Url copy = base;
    copy.rare_.edit().fragment = encoded(std::string_view(r).substr(1), EncodeSet::Fragment);
    copy.rebuild();
    return copy;
  }
  if (base_special) convert_backslashes(r);
  if (r.size() >= 2 && r[0] == '/' && r[1] == '/') return parse_absolute(base.scheme_ + ":" + r);
  if (r.empty()) return base.without_fragment();
  if (r[0] == '#') {
    Url copy = base;
    copy.rare_.edit().fragment = encoded(std::string_view(r).substr(1), EncodeSet::Fragment);
    copy.rebuild();
    return copy;
  }

  // The base's scheme and authority, then the reference's path merged with the base's: the
  // merged text is parsed as a whole, which removes its dot segments as the standard does.
  std::string merged = base.scheme_ + ":";
  if (base.has_authority_) {
    merged += "//";
    if (base.has_credentials()) {
      merged += base.username();
      if (!base.password().empty()) merged += ":" + base.password();
      merged += '@';
    }
    merged += base.host_;
    if (base.port_) merged += ":" + std::to_string(*base.port_);
  }
  // Without a host, a path that starts with "//" would read as one.
  const auto append_path = [&](std::string_view path) {
    if (!base.has_authority_ && path.starts_with("//")) merged += "/.";
    merged += path;
  };
  if (r[0] == '?') {
    append_path(base.path_);
  } else if (r[0] != '/') {
    const std::size_t slash = base.path_.rfind('/');
    append_path(slash == std::string::npos ? std::string_view("/") : std::string_view(base.path_).substr(0, slash + 1));
  }
  merged += r;
  return parse_absolute(merged);
}

Result<Url, UrlError> Url::parse(std::string_view text) { return UrlBuilder::parse_absolute(text); }

const std::string& Url::no_text() noexcept {
  static const std::string none;
  return none;
}

const std::optional<std::string>& Url::no_part() noexcept {
  static const std::optional<std::string> none;
  return none;
}

Result<Url, UrlError> Url::extended(std::string_view suffix) const {
  // Text after the path would take the suffix into its query or fragment, and the end of a
  // segment could make an escape or a dot segment with it.
  if (is_special_scheme(scheme_) && has_authority_ && scheme_ != "file" && !query() && !fragment() &&
      path_.ends_with('/') && is_plain_relative_path(suffix)) {
    Url out = *this;
    out.path_ += suffix;
    out.href_ += suffix;
    return out;
  }
  std::string text;
  text.reserve(href_.size() + suffix.size());
  text += href_;
  text += suffix;
  return UrlBuilder::parse_absolute(text);
}

Result<Url, UrlError> Url::join(std::string_view reference) const {
  return UrlBuilder::join(*this, reference);
}

std::optional<std::uint16_t> Url::effective_port() const noexcept {
  if (port_) return port_;
  return default_port(scheme_);
}

std::string Url::path_and_query() const {
  std::string out = path_.empty() ? "/" : path_;
  if (query()) out += "?" + *query();
  return out;
}

Url Url::without_credentials() const {
  Url copy = *this;
  if (copy.rare_.get() != nullptr) {
    Url::RareParts& parts = copy.rare_.edit();
    parts.username.clear();
    parts.password.clear();
  }
  copy.rebuild();
  return copy;
}

Url Url::without_fragment() const {
  Url copy = *this;
  if (copy.rare_.get() != nullptr) copy.rare_.edit().fragment.reset();
  copy.rebuild();
  return copy;
}

Result<Url, UrlError> Url::with_host(std::string_view host) const {
  if (!has_authority_) return fail(UrlError::SetHostOnCannotBeABaseUrl);
  Url copy = *this;
  OLVEX_TRY(copy.host_, UrlBuilder::canonical_host(host, is_special_scheme(scheme_)));
  copy.rebuild();
  return copy;
}

void Url::rebuild() {
  href_.clear();
  // Room for the usual parts; a port, credentials or the "/." guard may still grow it.
  const std::optional<std::string>& query_part = query();
  const std::optional<std::string>& fragment_part = fragment();
  href_.reserve(scheme_.size() + 3 + host_.size() + path_.size() + (query_part ? query_part->size() + 1 : 0) +
                (fragment_part ? fragment_part->size() + 1 : 0) + 8);
  href_ += scheme_;
  href_ += ':';
  if (has_authority_) {
    href_ += "//";
    if (has_credentials()) {
      href_ += username();
      if (!password().empty()) href_ += ":" + password();
      href_ += '@';
    }
    href_ += host_;
    if (port_) href_ += ":" + std::to_string(*port_);
  }
  // Without a host, a path that starts with an empty segment would read as one: "/." keeps it
  // a path.
  if (!has_authority_ && path_.starts_with("//")) href_ += "/.";
  href_ += path_;
  if (query_part) href_ += "?" + *query_part;
  if (fragment_part) href_ += "#" + *fragment_part;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool same_host_and_port(const Url& a, const Url& b) noexcept {
  return a.host() == b.host() && a.effective_port() == b.effective_port();
}

std::string redact_credentials(std::string_view text) {
  if (auto parsed = Url::parse(text)) return parsed->without_credentials().text();
  std::string out(text);
  std::size_t start = out.find("//");
  if (start == std::string::npos) return out;
  start += 2;
  std::size_t end = out.find_first_of("/?#", start);
  std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= start && (end == std::string::npos || at < end)) {
    out.erase(start, at + 1 - start);
  }
  return out;
}

namespace {

// Bytes that `keep` accepts stay, a space becomes "+" when `space_as_plus`, every other byte
// "%" and two upper-case hex digits.
template <class Keep>
std::string percent_encode(std::string_view value, Keep keep, bool space_as_plus) {
  std::string out;
  out.reserve(value.size() * 3);
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || keep(c)) {
      out.push_back(ch);
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      append_hex_byte(out, c, HexCase::upper);
    }
  }
  return out;
}

}  // namespace

std::string form_urlencode(std::string_view value) {
  return percent_encode(value, [](unsigned char c) { return c == '*' || c == '-' || c == '.' || c == '_'; }, true);
}

std::string encode_unreserved(std::string_view value) {
  return percent_encode(value, [](unsigned char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }, false);
}

std::optional<std::string> encode_path_segment(std::string_view value) {
  if (value.empty() || value == "." || value == "..") return std::nullopt;
  return encode_unreserved(value);
}

std::string decode_percent_escapes(std::string_view text) { return percent_decode(text); }

}  // namespace olvex::utils::url
