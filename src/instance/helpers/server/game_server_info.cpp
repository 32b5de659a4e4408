/*
 * Maps a server list entry to the named fields exchanged with the pages.
 */
#include "instance/helpers/server/game_server_info.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::server {

// `kept_tags` is deliberately not listed: it holds raw bytes rather than text for display, so an
// entry decoded from this record starts with it empty.
OLVEX_RECORD_DEFINE(GameServerInfo, "GameServerInfo", Lenient, field("iconSrc", &GameServerInfo::icon_src, Defaulted),
                    field("ip", &GameServerInfo::ip, Defaulted), field("name", &GameServerInfo::name, Defaulted),
                    field("hidden", &GameServerInfo::hidden, Defaulted),
                    field("description", &GameServerInfo::description, Defaulted),
                    field("isQueried", &GameServerInfo::is_queried, Defaulted),
                    field("playersOnline", &GameServerInfo::players_online, Defaulted),
                    field("playersMax", &GameServerInfo::players_max, Defaulted),
                    field("online", &GameServerInfo::online, Defaulted));

}  // namespace olvex::instance::helpers::server
