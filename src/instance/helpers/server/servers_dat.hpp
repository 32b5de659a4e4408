#pragma once
// The game's multiplayer server list, "servers.dat" in an instance's game directory:
// uncompressed NBT, a root compound holding the list "servers" of entry compounds. Reading
// keeps each entry's unknown tags as raw NBT; writing lays every entry out as "ip", "icon"
// (only when not empty), "name", "hidden", then the kept tags in their old order.
//
// Writing goes to "servers.dat.tmp" beside the file, which is flushed and renamed over it, so a
// failed or cut-off write leaves the old file whole. Edits of one file within the launcher are
// serialised: each read-change-write holds the file's own lock.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/server/game_server_info.hpp"
#include "utils/file_ops.hpp"
#include "utils/nbt_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::server {

using ServerList = std::vector<GameServerInfo>;

// The entries of a whole file's bytes, in file order.
utils::Result<ServerList, utils::NbtError> decode_servers_dat(std::string_view bytes);
// The file's bytes; fails when a text does not fit an NBT string (65,535 bytes of modified
// UTF-8), so no file is ever written with a wrong length.
utils::Result<std::string, utils::NbtError> encode_servers_dat(const ServerList& servers);

// The entries of the file; an empty list when the file's metadata cannot be read (it does not
// exist, a folder on the way is missing).
utils::Result<ServerList, utils::NbtError> read_servers_dat(const std::filesystem::path& path);
utils::Result<void, utils::IoError> write_servers_dat(const std::filesystem::path& path, std::string_view bytes,
                                                      utils::FileOps& ops = utils::system_file_ops());

// One read-change-write of the file under its lock. `change` edits the list or answers an error
// (then nothing is written). A read failure answers the reader's text; an encoding or write
// failure answers FILE_OPERATION_ERROR.
using ServerListChange = std::function<utils::Result<void, utils::OlvexError>(ServerList&)>;
utils::Result<void, utils::OlvexError> edit_servers_dat(const std::filesystem::path& path,
                                                        const ServerListChange& change,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::server
