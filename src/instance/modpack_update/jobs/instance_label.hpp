#pragma once
// The name a modpack job shows for its instance (in its task group's name and in its events):
// the display name, untrimmed, when it holds anything besides white space, else the folder name.

#include <string>
#include <string_view>

#include "instance/models/instance.hpp"

namespace olvex::instance::modpack_update {

std::string instance_label(const Instance& instance);

}  // namespace olvex::instance::modpack_update
