#pragma once
// The set-up row of the mod loaders: the slots through which the loader code reaches its
// installers, the Java choice of the game launch, the Modrinth client, the loader version lists,
// and the library check that instance creation plans its downloads with.

#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::lib {

void register_loader_services(shell::AppHandle& app);

}  // namespace olvex::lib
