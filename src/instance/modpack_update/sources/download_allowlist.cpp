/*
 * Decides whether a download address points at one of the four allowed hosts, and gathers the
 * addresses of a pack that do not. An address is parsed first as written; only when the parser
 * reports an IDNA error is its host rewritten to ASCII and the result parsed once more. Both
 * routes end in the same scheme and host test, so the rewrite alone never allows an address. The
 * pack summary applies that test to the files it does not pass over. Nothing is kept between
 * calls.
 */
#include "instance/modpack_update/sources/download_allowlist.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "instance/modpack_update/platform_entries.hpp"
#include "utils/codec/record.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(UnofficialDownloads, "UnofficialDownloads", Lenient,
                    field("fileCount", &UnofficialDownloads::file_count, Required),
                    field("addresses", &UnofficialDownloads::addresses, Required));

// Pins the length of each host by position, so adding, reordering or editing a name in the header
// means updating these numbers too.
static_assert(kDownloadAllowlistHosts[0].size() == 16 && kDownloadAllowlistHosts[1].size() == 10 &&
              kDownloadAllowlistHosts[2].size() == 25 && kDownloadAllowlistHosts[3].size() == 10);

namespace {

// Four names, ten characters or longer: the length settles most comparisons before the text.
bool is_allowlist_host(std::string_view host) {
  return std::any_of(kDownloadAllowlistHosts.begin(), kDownloadAllowlistHosts.end(),
                     [host](std::string_view allowed) { return allowed.size() == host.size() && allowed == host; });
}

// unique_ptr does not call its deleter on null, so a failed open closes nothing.
struct IdnaDeleter {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Domain to ASCII as URL parsers do it: UTS #46, nontransitional, joiners and bidi checked,
// hyphen positions and DNS lengths not.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status));
  if (U_FAILURE(status)) return std::nullopt;
  // A result that does not fit this buffer sets a failing status and ends as no mapping, never as
  // a cut-off name.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU reports name problems in info.errors, apart from status. These bits are masked out, and
  // any other bit refuses the name.
  constexpr uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kNotChecked) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The URL layer refuses host names outside ASCII. For an "https" address whose host is one,
// the same address with the host in its ASCII form, which the layer can then judge as it
// judges any other; none when there is nothing to map or the name does not map.
std::optional<std::string> with_ascii_host(std::string_view address) {
  std::size_t begin = 0;
  std::size_t end = address.size();
  while (begin < end && static_cast<unsigned char>(address[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(address[end - 1]) <= 0x20) --end;
  // Tabs and line breaks go from anywhere in the text, as URL parsers do, so a scheme split by a
  // tab still reads as "https".
  std::string text;
  for (char c : address.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = text.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  if (scheme != "https") return std::nullopt;

  // Any number of slashes or backslashes after the colon is skipped, even none; the rebuilt
  // address has exactly "//".
  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  const std::size_t authority_end = std::min(text.find_first_of("/\\?#", start), text.size());
  const std::string_view authority = std::string_view(text).substr(start, authority_end - start);
  // The last "@" ends the user information, so an earlier one belongs to it and not to the host.
  // In "user@name:443", at is 4, host_start is 5 and host_end is 9.
  const std::size_t at = authority.rfind('@');
  const std::size_t host_start = at == std::string_view::npos ? 0 : at + 1;
  const std::size_t host_end = std::min(authority.find(':', host_start), authority.size());
  // Escapes are decoded before the ASCII test, because a host written wholly in ASCII can still
  // spell other characters through them.
  const std::string host = utils::url::decode_percent_escapes(authority.substr(host_start, host_end - host_start));
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::nullopt;
  }
  const std::optional<std::string> ascii = domain_to_ascii(host);
  if (!ascii) return std::nullopt;
  // Only the host is replaced: user information, port, path, query and fragment are carried over
  // from the stripped text.
  return "https://" + std::string(authority.substr(0, host_start)) + *ascii +
         std::string(authority.substr(host_end)) + text.substr(authority_end);
}

bool allowed_url(const utils::url::Url& url) {
  return url.scheme() == "https" && url.has_host() && is_allowlist_host(url.host());
}

}  // namespace

bool is_allowed_download(std::string_view address) {
  auto parsed = utils::url::Url::parse(address);
  if (parsed) return allowed_url(*parsed);
  // Other parse errors are final, since mapping the host could not cure them.
  if (parsed.error() != utils::url::UrlError::IdnaError) return false;
  const std::optional<std::string> mapped = with_ascii_host(address);
  if (!mapped) return false;
  auto reparsed = utils::url::Url::parse(*mapped);
  return reparsed && allowed_url(*reparsed);
}

UnofficialDownloads unofficial_downloads(std::span<const ModrinthFile> files) {
  UnofficialDownloads answer;
  for (const ModrinthFile& file : files) {
    if (file.env && file.env->client == "unsupported") continue;
    // A file counts once however many of its addresses are refused. Two files sharing one refused
    // address give a file_count of 2 and a single entry in addresses.
    bool marked = false;
    for (const std::string& address : file.downloads) {
      if (is_allowed_download(address)) continue;
      marked = true;
      if (std::find(answer.addresses.begin(), answer.addresses.end(), address) == answer.addresses.end()) {
        answer.addresses.push_back(address);
      }
    }
    if (marked) ++answer.file_count;
  }
  return answer;
}

}  // namespace olvex::instance::modpack_update
