#pragma once
// How often the change detail may try to fetch a missing release record again: twice per
// instance folder and installed version in a process, until a rebuilt record is saved. A channel
// that stays unreachable then costs no more requests; a restart allows two new tries.

#include <filesystem>
#include <string_view>

namespace olvex::instance::modpack_update {

// True while fewer than two tries were counted for the pair, counting this one.
bool allow_release_rebuild(const std::filesystem::path& instance_dir, std::string_view version_id);

// After a rebuilt record was saved: the pair starts afresh.
void forget_release_rebuild(const std::filesystem::path& instance_dir, std::string_view version_id);

}  // namespace olvex::instance::modpack_update
