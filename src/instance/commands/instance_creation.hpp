#pragma once
// Making a new instance in one of the user's game directories: the version folder
// <game directory>/versions/<name> with its version JSON and "olvexcfg.json" (and, for a
// modpack, what the campus install job takes it up with), and one download task group,
// "game-client?<name>", for every file the instance still lacks. The answer (the new id) comes
// once that group is scheduled; the files arrive while it runs. The instance map is not
// touched: the next scan of the game directories finds the instance.
//
// A creation that fails leaves no instance behind: once the version folder is made, any
// failure cancels the group when it was scheduled (so nothing is downloaded into the folder
// afterwards) and removes the folder without following links, then answers the error. While it
// runs the folder holds the creation mark (creation_mark.hpp), removed as its last step: a
// creation cut off by a kill leaves a marked folder, which the next start, or the next creation
// of the same name, removes.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_records.hpp"
#include "instance/helpers/modpack_origin.hpp"
#include "instance/version/manifest.hpp"
#include "launcher_config/game_directory.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::shell {
class AppHandle;
class CommandRegistry;
}  // namespace olvex::shell

namespace olvex::instance::commands {

inline constexpr std::string_view kGameClientGroup = "game-client";

// The arguments of create_instance, as the pages send them.
struct CreateInstanceArgs {
  launcher_config::GameDirectory directory;
  std::string name;
  std::string description;
  std::string icon_src;
  version::GameClientResourceInfo game;
  helpers::loader::ModLoaderResourceInfo mod_loader;
  std::optional<helpers::loader::OptiFineResourceInfo> optifine;
  std::optional<bool> install_fabric_api;  // none counts as yes
  std::optional<std::string> modpack_version;
  std::optional<ModpackOriginInput> origin;
};

struct CreationOptions {
  // The waits between attempts of the version JSON request; null is real time.
  runtime::Sleeper* sleeper = nullptr;
  // The file mutations of the creation; null is the system's.
  utils::FileOps* file_ops = nullptr;
};

// The new instance's id, or the error: "INVALID_NAME_ERROR" and "INVALID_SOURCE_PATH" (a game
// directory that is not an absolute path), both checked before anything touches the disk,
// "CONFLICT_NAME_ERROR" (also while another creation of the name runs), "CLIENT_JSON_PARSE_ERROR", "INSTANCE_NOT_FOUND_BY_ID",
// "UNSUPPORTED_MOD_LOADER", "FILE_CREATION_FAILED", "MODPACK_MANIFEST_PARSE_ERROR", or the text of
// a file, URL, network or service error.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> create_instance(shell::AppHandle app,
                                                                                     CreateInstanceArgs args,
                                                                                     CreationOptions options = {});

// create_instance (spawned): "directory", "name", "description", "iconSrc", "game", "modLoader",
// "optifine", "isInstallFabricApi", "modpackVersion", "origin".
void register_instance_creation_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::commands
