/*
 * Fetches a list of game server records over HTTP and returns it as values or as one error text.
 * The request goes through DiscoverClient, so transient failures have been retried before a result
 * is looked at here. The body is decoded into the form with snake_case keys, and its fields are
 * then moved into the form with camelCase keys. Both forms derive from one set of fields, so they
 * differ in their key tables and not in their data. The three error prefixes tell a failed
 * request, a refused status and an unreadable body apart.
 */
#include "discover/commands/server_statuses.hpp"

#include "tasks/net/http_error.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

namespace olvex::discover::commands {
namespace {

// A member of the shared fields as a member of one of the two forms.
template <class Form, class Member>
constexpr Member Form::*as(Member McServerFields::*member) {
  // A pointer to a base member converts implicitly to a pointer to a member of the derived class,
  // so no cast is needed and the result still names the same inherited field.
  return member;
}
// Fixes the form, so that Member alone is deduced from the argument and the table entries need no
// template arguments.
template <class Member>
constexpr Member McServerStatusWire::*wire(Member McServerFields::*member) {
  return as<McServerStatusWire>(member);
}
// The counterpart of wire for the second table. Without the conversion the pointer's class would
// be McServerFields and not the record type being defined.
template <class Member>
constexpr Member McServerStatus::*page(Member McServerFields::*member) {
  return as<McServerStatus>(member);
}

// The limit passed to read_all, 16 × 1,048,576 = 16,777,216 bytes.
constexpr std::size_t kMaxListBytes = 16u << 20;
// decode_text gives no reason here beyond success or failure, so this fixed text follows the parse
// prefix.
constexpr std::string_view kDecodeFailure = "error decoding response body";

}  // namespace

OLVEX_RECORD_DEFINE(McServerMotdSegment, "McServerMotdSegment", Lenient,
                    field("text", &McServerMotdSegment::text, Defaulted),
                    field("color", &McServerMotdSegment::color, Optional),
                    field("bold", &McServerMotdSegment::bold, Defaulted),
                    field("italic", &McServerMotdSegment::italic, Defaulted),
                    field("underlined", &McServerMotdSegment::underlined, Defaulted),
                    field("strikethrough", &McServerMotdSegment::strikethrough, Defaulted),
                    field("obfuscated", &McServerMotdSegment::obfuscated, Defaulted));

// The incoming keys. A field added to McServerFields needs an entry here and one in the table
// below: left out here it is not read, left out there it is not written under its camelCase key.
OLVEX_RECORD_DEFINE(McServerStatusWire, "McServerStatus", Lenient,
                    field("id", wire(&McServerFields::id), Required),
                    field("name", wire(&McServerFields::name), Defaulted),
                    field("address", wire(&McServerFields::address), Optional),
                    field("description", wire(&McServerFields::description), Optional),
                    field("icon_url", wire(&McServerFields::icon_url), Optional),
                    field("banner_urls", wire(&McServerFields::banner_urls), Defaulted),
                    field("version_hint", wire(&McServerFields::version_hint), Optional),
                    field("theme", wire(&McServerFields::theme), Optional),
                    field("parent_id", wire(&McServerFields::parent_id), Optional),
                    field("expose_ip", wire(&McServerFields::expose_ip), Defaulted),
                    field("motd_segments", wire(&McServerFields::motd_segments), Defaulted),
                    field("connect_ms", wire(&McServerFields::connect_ms), Optional),
                    field("protocol", wire(&McServerFields::protocol), Optional),
                    field("players_online", wire(&McServerFields::players_online), Optional),
                    field("players_max", wire(&McServerFields::players_max), Optional),
                    field("last_update", wire(&McServerFields::last_update), Optional),
                    field("server_status", wire(&McServerFields::server_status), Defaulted),
                    field("type", wire(&McServerFields::type), Optional),
                    field("version", wire(&McServerFields::version), Optional),
                    field("icon", wire(&McServerFields::icon), Optional));

// The outgoing keys: the same fields with the same Required, Defaulted and Optional markers as
// above, where only keys of several words differ, such as icon_url and iconUrl. Both tables carry
// the record name "McServerStatus".
OLVEX_RECORD_DEFINE(McServerStatus, "McServerStatus", Lenient,
                    field("id", page(&McServerFields::id), Required),
                    field("name", page(&McServerFields::name), Defaulted),
                    field("address", page(&McServerFields::address), Optional),
                    field("description", page(&McServerFields::description), Optional),
                    field("iconUrl", page(&McServerFields::icon_url), Optional),
                    field("bannerUrls", page(&McServerFields::banner_urls), Defaulted),
                    field("versionHint", page(&McServerFields::version_hint), Optional),
                    field("theme", page(&McServerFields::theme), Optional),
                    field("parentId", page(&McServerFields::parent_id), Optional),
                    field("exposeIp", page(&McServerFields::expose_ip), Defaulted),
                    field("motdSegments", page(&McServerFields::motd_segments), Defaulted),
                    field("connectMs", page(&McServerFields::connect_ms), Optional),
                    field("protocol", page(&McServerFields::protocol), Optional),
                    field("playersOnline", page(&McServerFields::players_online), Optional),
                    field("playersMax", page(&McServerFields::players_max), Optional),
                    field("lastUpdate", page(&McServerFields::last_update), Optional),
                    field("serverStatus", page(&McServerFields::server_status), Defaulted),
                    field("type", page(&McServerFields::type), Optional),
                    field("version", page(&McServerFields::version), Optional),
                    field("icon", page(&McServerFields::icon), Optional));

// Decoding is all or nothing: a failure yields no list, while an empty array yields an empty list,
// so a caller can tell the two apart.
std::optional<std::vector<McServerStatus>> read_server_statuses(std::string_view body) {
  std::vector<McServerStatusWire> records;
  if (!codec::decode_text(body, records)) return std::nullopt;
  std::vector<McServerStatus> out;
  // The result has exactly one entry per record, in the same order, so one allocation is enough.
  out.reserve(records.size());
  for (McServerStatusWire& record : records) {
    McServerStatus shown;
    // The two forms are sibling types and cannot be assigned to each other, so the assignment goes
    // through their common base. It moves the strings and vectors out of the record, which is not
    // read again.
    static_cast<McServerFields&>(shown) = std::move(static_cast<McServerFields&>(record));
    out.push_back(std::move(shown));
  }
  return out;
}

boost::asio::awaitable<utils::Result<std::vector<McServerStatus>, std::string>> fetch_vkelm_server_statuses(
    const DiscoverClient& client) {
  // The configured web address wins, and the built-in one is used when none is set.
  const auto& table = utils::addresses::endpoints();
  const std::string url =
      utils::addresses::endpoint_url(table.community_web.value_or(std::string(utils::addresses::kCommunityWebAddress)),
                                     utils::addresses::kCommunityServerStatusesPath);
  // A response with a status outside 2xx also arrives here as a success of get: 404 at once, or
  // 503 once the retry time is used up.
  auto response = co_await client.get(url);
  if (!response) co_return utils::fail(std::string(kConnectFailure) + response.error().to_string());
  // Checked before the body is read, so an error page is reported by its status and not as a parse
  // failure.
  if (response->status() < 200 || response->status() > 299) {
    co_return utils::fail(std::string(kStatusFailure) + tasks::net::status_with_reason(response->status()));
  }
  auto body = co_await response->read_all(kMaxListBytes);
  if (!body) co_return utils::fail(std::string(kParseFailure) + body.error().to_string());
  auto records = read_server_statuses(*body);
  if (!records) co_return utils::fail(std::string(kParseFailure) + std::string(kDecodeFailure));
  // Dereferencing the optional gives an lvalue, so without the move the whole vector would be
  // copied into the result.
  co_return std::move(*records);
}

}  // namespace olvex::discover::commands
