/*
 * Linear lookups in kCurseForgeClasses, where the first match wins; an absent or unknown id falls
 * back to "mod" or "mods", while an unknown kind yields nullopt.
 */
#include "instance/platforms/curseforge/classes.hpp"

namespace olvex::instance::platforms::curseforge {

namespace {

// Null means either no id or an id outside the table; callers treat both alike.
const CurseForgeClass* find_class(std::optional<std::uint32_t> class_id) noexcept {
  if (!class_id) return nullptr;
  for (const CurseForgeClass& entry : kCurseForgeClasses) {
    if (entry.id == *class_id) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> curseforge_class_id(std::string_view kind) noexcept {
  for (const CurseForgeClass& entry : kCurseForgeClasses) {
    if (entry.kind == kind) return entry.id;
  }
  return std::nullopt;
}

std::string_view curseforge_class_kind(std::optional<std::uint32_t> class_id) noexcept {
  const CurseForgeClass* entry = find_class(class_id);
  return entry != nullptr ? entry->kind : "mod";
}

std::string_view curseforge_class_folder(std::optional<std::int32_t> class_id) noexcept {
  // Negative ids leave before the cast, which would turn -1 into 4294967295.
  if (!class_id || *class_id < 0) return "mods";
  const CurseForgeClass* entry = find_class(static_cast<std::uint32_t>(*class_id));
  return entry != nullptr ? entry->folder : "mods";
}

}  // namespace olvex::instance::platforms::curseforge
