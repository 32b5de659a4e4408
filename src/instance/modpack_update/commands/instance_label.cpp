/*
 * Chooses the name shown for an instance, treating a display name as blank when trimming its
 * Unicode white space leaves nothing.
 */
#include "instance/modpack_update/commands/instance_label.hpp"

#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update::commands {

bool is_blank_text(std::string_view text) noexcept { return utils::trim_unicode_white_space(text).empty(); }

std::string instance_label(const Instance& instance) {
  return is_blank_text(instance.display_name) ? instance.name : instance.display_name;
}

}  // namespace olvex::instance::modpack_update::commands
