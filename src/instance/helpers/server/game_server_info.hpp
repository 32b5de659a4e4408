#pragma once
// One entry of an instance's multiplayer server list as the pages receive it. The file keeps
// only the address, label, icon and hidden mark, plus the entry's tags this launcher does not
// know, which are carried along as raw NBT and written back unchanged.

#include <cstdint>
#include <string>

#include "utils/codec/declare.hpp"

namespace olvex::instance::helpers::server {

struct GameServerInfo {
  std::string icon_src;  // the stored "icon", or the favicon a status query brought
  std::string ip;
  std::string name;
  bool hidden = false;
  std::string description;
  bool is_queried = false;
  std::uint64_t players_online = 0;
  std::uint64_t players_max = 0;
  bool online = false;
  // The entry's unknown tags, each from its kind byte to the end of its payload, in file order.
  std::string kept_tags;
};
OLVEX_RECORD_DECLARE(GameServerInfo)

}  // namespace olvex::instance::helpers::server
