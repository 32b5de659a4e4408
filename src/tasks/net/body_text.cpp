/*
 * Turns the raw bytes of a body into UTF-8 text. The encoding comes from a byte order mark if the
 * body starts with one, else from the charset of the content type, looked up first in the label
 * table and then in the encoding table; whatever stays undecided is read as UTF-8. The chosen
 * entry's kind then picks the decoder, either ICU or a small routine of this code. Nothing here
 * reports a failure to the caller: unreadable bytes turn into replacement characters, and a failed
 * ICU conversion falls back to UTF-8.
 */
#include "tasks/net/body_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "tasks/net/headers.hpp"
#include "utils/blank_text.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::tasks::net {

namespace {

// The ASCII white space of the media type and encoding labels.
constexpr std::string_view kMediaTypeBlanks = " \t\n\f\r";

// Selects the branch in decode_with. Only Icu uses the entry's converter name; the other kinds are
// decoded without ICU's converters.
enum class Kind : std::uint8_t { Utf8, Icu, Replacement, UserDefined };

// One row of kEncodings. The name has to be spelled exactly as in the second column of kLabels,
// because encoding_named compares it with case.
struct Encoding {
  std::string_view name;
  Kind kind;
  const char* converter;  // ICU's name, for Kind::Icu
};

// The standard's encodings with the ICU converter that reads each. GBK is read by the
// gb18030 decoder, as the standard says; ISO-8859-8-I reads like ISO-8859-8.
constexpr std::array kEncodings = {
    Encoding{"UTF-8", Kind::Utf8, nullptr},
    Encoding{"IBM866", Kind::Icu, "ibm-866"},
    Encoding{"ISO-8859-2", Kind::Icu, "ISO-8859-2"},
    Encoding{"ISO-8859-3", Kind::Icu, "ISO-8859-3"},
    Encoding{"ISO-8859-4", Kind::Icu, "ISO-8859-4"},
    Encoding{"ISO-8859-5", Kind::Icu, "ISO-8859-5"},
    Encoding{"ISO-8859-6", Kind::Icu, "ISO-8859-6"},
    Encoding{"ISO-8859-7", Kind::Icu, "ISO-8859-7"},
    Encoding{"ISO-8859-8", Kind::Icu, "ISO-8859-8"},
    Encoding{"ISO-8859-8-I", Kind::Icu, "ISO-8859-8"},
    Encoding{"ISO-8859-10", Kind::Icu, "ISO-8859-10"},
    Encoding{"ISO-8859-13", Kind::Icu, "ISO-8859-13"},
    Encoding{"ISO-8859-14", Kind::Icu, "ISO-8859-14"},
    Encoding{"ISO-8859-15", Kind::Icu, "ISO-8859-15"},
    Encoding{"ISO-8859-16", Kind::Icu, "ISO-8859-16"},
    Encoding{"KOI8-R", Kind::Icu, "KOI8-R"},
    Encoding{"KOI8-U", Kind::Icu, "KOI8-U"},
    Encoding{"macintosh", Kind::Icu, "macos-0_2-10.2"},
    Encoding{"windows-874", Kind::Icu, "windows-874-2000"},
    Encoding{"windows-1250", Kind::Icu, "windows-1250"},
    Encoding{"windows-1251", Kind::Icu, "windows-1251"},
    Encoding{"windows-1252", Kind::Icu, "windows-1252"},
    Encoding{"windows-1253", Kind::Icu, "windows-1253"},
    Encoding{"windows-1254", Kind::Icu, "windows-1254"},
    Encoding{"windows-1255", Kind::Icu, "windows-1255"},
    Encoding{"windows-1256", Kind::Icu, "windows-1256"},
    Encoding{"windows-1257", Kind::Icu, "windows-1257"},
    Encoding{"windows-1258", Kind::Icu, "windows-1258"},
    Encoding{"x-mac-cyrillic", Kind::Icu, "macos-7_3-10.2"},
    Encoding{"GBK", Kind::Icu, "gb18030"},
    Encoding{"gb18030", Kind::Icu, "gb18030"},
    Encoding{"Big5", Kind::Icu, "Big5-HKSCS"},
    Encoding{"EUC-JP", Kind::Icu, "EUC-JP"},
    Encoding{"ISO-2022-JP", Kind::Icu, "ISO-2022-JP"},
    Encoding{"Shift_JIS", Kind::Icu, "windows-31j"},
    Encoding{"EUC-KR", Kind::Icu, "windows-949"},
    Encoding{"replacement", Kind::Replacement, nullptr},
    Encoding{"UTF-16BE", Kind::Icu, "UTF-16BE"},
    Encoding{"UTF-16LE", Kind::Icu, "UTF-16LE"},
    Encoding{"x-user-defined", Kind::UserDefined, nullptr},
};

// An exact, case-sensitive search that answers null for an unknown name. decode_body_text
// dereferences the answer for "UTF-8" without a check, so that row must stay in the table.
const Encoding* encoding_named(std::string_view name) noexcept {
  for (const Encoding& e : kEncodings) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Several labels may lead to one encoding. A label has to be written in lower case, since
// equals_lower folds only the text it is compared with; one with a capital letter would not match
// anything.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// Every label of the standard, lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The standard's ASCII white space: tab, line feed, form feed, carriage return, space.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only the first argument. The sizes are compared first because std::equal is given no end
// for the second range and would otherwise read past a shorter word.
bool equals_lower(std::string_view text, std::string_view lower_word) noexcept {
  return text.size() == lower_word.size() &&
         std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) { return lower(a) == b; });
}

// Valid input is copied unchanged; the lossy conversion runs only when the check finds something
// invalid.
std::string decode_utf8(std::string_view bytes) {
  if (utils::is_valid_utf8(bytes)) return std::string(bytes);
  return utils::utf8_lossy(bytes);
}

// Bytes below 0x80 stand for themselves and the upper half maps to a private-use range: 0x80
// becomes U+F780 and 0xFF becomes U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  // A lower bound only: each byte from 0x80 up takes three bytes in UTF-8, so the string may still
  // grow.
  out.reserve(bytes.size());
  // The loop variable must be unsigned: as a signed char, a byte such as 0xE9 would be negative
  // and pass for ASCII in the test below.
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      utils::append_utf8(out, 0xF780 + (b - 0x80));
    }
  }
  return out;
}

// Lets a unique_ptr close the converter on each way out of decode_icu, the early returns included.
struct ConverterCloser {
  void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};

// ICU's own substitution writes U+001A for code pages whose substitute byte is 0x1A; every
// byte sequence a converter cannot read becomes U+FFFD here.
void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* status) {
  // The reasons up to UCNV_IRREGULAR concern bytes that could not be converted. The later ones
  // announce a reset, close or clone of the converter, where there is nothing to replace.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  // ICU calls in with the error already set in status. It has to be cleared first, or this write
  // would do nothing and the conversion would stop at the bad bytes.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Converts in two steps, bytes to UTF-16 and UTF-16 to UTF-8. Answers nullopt when the converter
// cannot be opened or a step fails, which decode_with takes as the sign to read the body as UTF-8.
std::optional<std::string> decode_icu(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // Has to be set before the first byte is converted; until then ICU's default substitution is in
  // force.
  ucnv_setToUCallBack(converter.get(), write_replacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // One unit per byte is the first guess and the loop enlarges it when it is too small. The extra
  // unit keeps the size above zero for an empty body, so doubling does grow it: 3 bytes start with
  // 4 units, then get 8.
  std::u16string units(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  UChar* target = reinterpret_cast<UChar*>(units.data());
  for (;;) {
    // Worked out anew in each round, because the resize below may move the storage and changes its
    // size.
    UChar* const target_end = reinterpret_cast<UChar*>(units.data()) + units.size();
    // ICU functions return at once when handed a failing status, so the overflow of the round
    // before must not be carried over.
    status = U_ZERO_ERROR;
    // The call moves source and target on, so a further round continues where this one stopped.
    // Flush is true because the whole body is at hand: a sequence cut off at the end is then
    // treated as an error and replaced, not held back for more input.
    ucnv_toUnicode(converter.get(), &target, target_end, &source, source_end, nullptr, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    // The progress is kept as a count, since target itself would dangle once the resize moves the
    // units.
    const std::size_t used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data()));
    units.resize(units.size() * 2);
    target = reinterpret_cast<UChar*>(units.data()) + used;
  }
  // Reached after any outcome but overflow; warnings do not count as failures.
  if (U_FAILURE(status)) return std::nullopt;
  // Counts the units written, not units.size(), which includes the unused zeros at the end.
  const auto length = static_cast<int32_t>(target - reinterpret_cast<UChar*>(units.data()));

  std::string out;
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  const UChar* const start = reinterpret_cast<const UChar*>(units.data());
  // A first pass without a buffer only measures: one unit U+00E9 gives needed = 2. An unpaired
  // surrogate is counted, and later written, as U+FFFD.
  u_strToUTF8WithSub(nullptr, 0, &needed, start, length, 0xFFFD, nullptr, &status);
  // Overflow is the expected answer to a buffer of size 0 and must not be taken for a failure.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(needed));
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, &needed, start, length, 0xFFFD, nullptr, &status);
  // The string is exactly `needed` bytes long, which leaves ICU no room for a terminating zero. It
  // says so with this warning, and the text is complete all the same.
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return out;
}

// Expects the body without its byte order mark, which decode_body_text has removed by then.
std::string decode_with(const Encoding& encoding, std::string_view bytes) {
  switch (encoding.kind) {
    case Kind::Utf8: return decode_utf8(bytes);
    // The content is not decoded at all: a body of any length above zero becomes a single U+FFFD,
    // an empty one stays empty.
    case Kind::Replacement: return bytes.empty() ? std::string() : std::string(utils::kReplacementCharacter);
    case Kind::UserDefined: return decode_user_defined(bytes);
    case Kind::Icu: break;
  }
  // A converter the installed ICU data lacks reads as UTF-8 rather than failing the body.
  if (auto text = decode_icu(encoding.converter, bytes)) return std::move(*text);
  // Also reached when the conversion itself failed. It starts over from the original bytes, so
  // nothing of a partial ICU result gets into the text.
  return decode_utf8(bytes);
}

}  // namespace

// Finds the first charset parameter after the media type, whatever the case of its name:
// `text/html; Charset="GBK"` gives GBK. The answer is a view into `content_type` and lives no
// longer than that text.
std::optional<std::string_view> content_type_charset(std::string_view content_type) noexcept {
  // Everything before the first semicolon is the media type and is skipped; without a semicolon
  // the loop does not run.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t end = rest.find(';');
    std::string_view parameter = utils::trim(rest.substr(0, end), kMediaTypeBlanks);
    // Moved on before the checks below, so that their `continue` goes to the next parameter and
    // not round the same one for ever. `end` counts from at + 1: in "a/b;x=1;charset=utf-8" at is
    // 3 and end is 3, so the next semicolon is at 7.
    at = end == std::string_view::npos ? std::string_view::npos : at + 1 + end;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_lower(utils::trim(parameter.substr(0, equals), kMediaTypeBlanks), "charset")) continue;
    std::string_view value = utils::trim(parameter.substr(equals + 1), kMediaTypeBlanks);
    // The size check keeps a lone quote, which is both front and back, from being cut with a
    // length below zero.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // An empty value is answered too and ends the search. It matches no label, so the body is then
    // read as UTF-8.
    return value;
  }
  return std::nullopt;
}

// Answers the encoding's name as kEncodings spells it, so "Latin1" gives "windows-1252". The view
// points into the constant table and stays valid after `label` is gone.
std::optional<std::string_view> encoding_for_label(std::string_view label) noexcept {
  label = utils::trim(label, kMediaTypeBlanks);
  for (const Label& entry : kLabels) {
    if (equals_lower(label, entry.label)) return entry.encoding;
  }
  return std::nullopt;
}

// A byte order mark goes before the declared charset: a body starting with FF FE is read as
// UTF-16LE even if the header says utf-8.
std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type) {
  const Encoding* encoding = nullptr;
  if (body.starts_with("\xEF\xBB\xBF")) {
    encoding = encoding_named("UTF-8");
    // The mark is cut off because it only tells the encoding; left in, it would show up as U+FEFF
    // at the start of the text.
    body.remove_prefix(3);
  } else if (body.starts_with("\xFE\xFF")) {
    encoding = encoding_named("UTF-16BE");
    body.remove_prefix(2);
  } else if (body.starts_with("\xFF\xFE")) {
    encoding = encoding_named("UTF-16LE");
    body.remove_prefix(2);
  } else if (content_type) {
    if (auto charset = content_type_charset(*content_type)) {
      // An unknown label leaves `encoding` null, just like a missing charset, and both end at the
      // UTF-8 default below.
      if (auto name = encoding_for_label(*charset)) encoding = encoding_named(*name);
    }
  }
  if (encoding == nullptr) encoding = encoding_named("UTF-8");
  return decode_with(*encoding, body);
}

// Takes no header but Content-Type into account; the order of precedence is that of the overload
// above.
std::string decode_body_text(std::string_view body, const Headers& headers) {
  return decode_body_text(body, headers.get("Content-Type"));
}

}  // namespace olvex::tasks::net
