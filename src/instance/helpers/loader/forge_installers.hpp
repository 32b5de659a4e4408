#pragma once
// Fills the slots of the step-wise installers: Forge (and LegacyForge), NeoForge and OptiFine,
// the installer-jar downloads that a Forge or NeoForge set-up queues first, and the jar rewrite
// of the OptiFine library.

#include "instance/helpers/loader/loader_installers.hpp"

namespace olvex::instance::helpers::loader {

void register_forge_installers(LoaderInstallers& installers);

}  // namespace olvex::instance::helpers::loader
