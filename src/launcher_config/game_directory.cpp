#include "launcher_config/game_directory.hpp"

#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(GameDirectory, "GameDirectory", Refusing,
                    field("name", &GameDirectory::name, Required),
                    field("dir", &GameDirectory::dir, Required));

}  // namespace olvex::launcher_config
