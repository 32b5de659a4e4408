#pragma once
// The community's game servers with their latest status (fetch_vkelm_server_statuses), as the
// community web service publishes them: read from its snake_case records, handed to the pages
// in camelCase, nothing interpreted. Failures are one of three sentences naming the list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "discover/discover_client.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::discover::commands {

struct McServerMotdSegment {
  std::string text;
  std::optional<std::string> color;
  bool bold = false;
  bool italic = false;
  bool underlined = false;
  bool strikethrough = false;
  bool obfuscated = false;
};
OLVEX_RECORD_DECLARE(McServerMotdSegment)

// The members of a server record, shared by the service's form and the pages' form.
struct McServerFields {
  std::uint64_t id = 0;
  std::string name;
  std::optional<std::string> address;
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::vector<std::string> banner_urls;
  std::optional<std::string> version_hint;
  std::optional<std::string> theme;
  std::optional<std::uint64_t> parent_id;
  bool expose_ip = false;
  std::vector<McServerMotdSegment> motd_segments;
  std::optional<std::uint64_t> connect_ms;
  std::optional<std::int64_t> protocol;
  std::optional<std::uint64_t> players_online;
  std::optional<std::uint64_t> players_max;
  std::optional<std::string> last_update;
  std::string server_status;
  std::optional<std::string> type;
  std::optional<std::string> version;
  std::optional<std::string> icon;
};

// As the service sends it (snake_case keys) and as the pages receive it (camelCase keys).
struct McServerStatusWire : McServerFields {};
OLVEX_RECORD_DECLARE(McServerStatusWire)
struct McServerStatus : McServerFields {};
OLVEX_RECORD_DECLARE(McServerStatus)

inline constexpr std::string_view kConnectFailure = "无法连接像素Kelm服务器列表：";
inline constexpr std::string_view kStatusFailure = "像素Kelm服务器列表返回 HTTP ";
inline constexpr std::string_view kParseFailure = "无法解析像素Kelm服务器列表：";

// The records of a body that holds one JSON array of them; none when it is anything else.
std::optional<std::vector<McServerStatus>> read_server_statuses(std::string_view body);

boost::asio::awaitable<utils::Result<std::vector<McServerStatus>, std::string>> fetch_vkelm_server_statuses(
    const DiscoverClient& client);

}  // namespace olvex::discover::commands
