#pragma once
// The name a modpack job shows for its instance (in its task group's name and in its events):
// the display name, untrimmed, when it holds anything besides white space, else the folder name.

#include <string>
#include <string_view>

#include "instance/models/instance.hpp"

namespace olvex::instance::modpack_update::commands {

// Only Unicode white space (or nothing at all); bytes that are not UTF-8 count as text.
bool is_blank_text(std::string_view text) noexcept;

std::string instance_label(const Instance& instance);

}  // namespace olvex::instance::modpack_update::commands
