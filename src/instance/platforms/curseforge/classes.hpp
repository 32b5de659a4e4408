#pragma once
// The classes of CurseForge projects the launcher knows, in one table: the class id, the
// resource kind the launcher names it by (in searches and when asking the mod database), and
// the folder of an instance its files go to.

#include <cstdint>
#include <optional>
#include <string_view>

#include "instance/platforms/curseforge/records.hpp"

namespace olvex::instance::platforms::curseforge {

struct CurseForgeClass {
  std::uint32_t id = 0;
  std::string_view kind;
  std::string_view folder;
};

inline constexpr CurseForgeClass kCurseForgeClasses[] = {
    {kClassMod, "mod", "mods"},
    {kClassResourcePack, "resourcepack", "resourcepacks"},
    {kClassWorld, "world", "saves"},
    {kClassModpack, "modpack", "mods"},
    {kClassShaderPack, "shader", "shaderpacks"},
    {kClassDataPack, "datapack", "datapacks"},
};

// The class of a kind ("shader" gives 6552); none for a kind not in the table.
std::optional<std::uint32_t> curseforge_class_id(std::string_view kind) noexcept;

// The kind of a class id; "mod" without one or for an id not in the table.
std::string_view curseforge_class_kind(std::optional<std::uint32_t> class_id) noexcept;

// The instance folder of a class id; "mods" without one or for an id not in the table.
std::string_view curseforge_class_folder(std::optional<std::int32_t> class_id) noexcept;

}  // namespace olvex::instance::platforms::curseforge
