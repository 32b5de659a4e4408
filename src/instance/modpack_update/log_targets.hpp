#pragma once
// The log targets the modpack update code writes under, one place for the ones several units
// share.

#include <string_view>

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kApplyLogTarget = "app_lib::instance::modpack_update::apply";
inline constexpr std::string_view kModpackCommandsLogTarget = "app_lib::instance::modpack_update::commands";

}  // namespace olvex::instance::modpack_update
