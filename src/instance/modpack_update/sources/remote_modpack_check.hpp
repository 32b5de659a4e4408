#pragma once
// The structural checks every remote modpack passes before planning, applying or installing
// works from it, whatever it was built from: no file or rule may leave the instance, reach the
// update workspace or the launcher's own files, or collide with another entry in any letter
// case. Every refusal is "MODPACK_UPDATE_REMOTE_INVALID", naming nothing, except a file path that
// the entry-path check refuses, which answers that check's text.

#include <cstddef>
#include <string_view>

#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

inline constexpr std::size_t kMaxRemoteRules = 2000;

// `version_name` is the instance's name, after which its version JSON and jar are named.
utils::Result<void, utils::OlvexError> check_remote_modpack(const StoredRemoteModpack& remote,
                                                            std::string_view version_name);

}  // namespace olvex::instance::modpack_update::sources
