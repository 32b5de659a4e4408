/*
 * Picks the label by a Unicode blank test, so a display name of spaces only yields `name`.
 */
#include "instance/modpack_update/jobs/instance_label.hpp"

#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update {

std::string instance_label(const Instance& instance) {
  return utils::is_unicode_blank(instance.display_name) ? instance.name : instance.display_name;
}

}  // namespace olvex::instance::modpack_update
