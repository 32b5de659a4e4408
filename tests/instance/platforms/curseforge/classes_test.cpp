// The one table of CurseForge classes, read three ways: the kind the mod database is asked by,
// the instance folder a modpack's files go to, and the class a search asks for by kind.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "instance/platforms/curseforge/classes.hpp"

namespace olvex::instance::platforms::curseforge {
namespace {

TEST(CurseForgeClassKind, NamesTheKindTheModDatabaseIsAskedBy) {
  const std::pair<std::optional<std::uint32_t>, std::string_view> rows[] = {
      {12, "resourcepack"}, {17, "world"}, {4471, "modpack"}, {6552, "shader"},
      {6945, "datapack"},   {6, "mod"},    {0, "mod"},        {std::nullopt, "mod"}};
  for (const auto& [id, kind] : rows) EXPECT_EQ(curseforge_class_kind(id), kind);
}

TEST(CurseForgeClassFolder, NamesTheFolderOfTheInstance) {
  const std::pair<std::optional<std::int32_t>, std::string_view> rows[] = {
      {12, "resourcepacks"}, {17, "saves"}, {6552, "shaderpacks"}, {6945, "datapacks"},
      {4471, "mods"},        {6, "mods"},   {-12, "mods"},         {std::nullopt, "mods"}};
  for (const auto& [id, folder] : rows) EXPECT_EQ(curseforge_class_folder(id), folder) << id.value_or(0);
}

TEST(CurseForgeClassId, IsFoundByTheKindExactly) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> rows[] = {
      {"mod", 6},         {"resourcepack", 12}, {"world", 17}, {"modpack", 4471}, {"shader", 6552},
      {"datapack", 6945}, {"Mod", std::nullopt}, {"shaderpack", std::nullopt}, {"", std::nullopt}};
  for (const auto& [kind, id] : rows) EXPECT_EQ(curseforge_class_id(kind), id) << kind;
}

}  // namespace
}  // namespace olvex::instance::platforms::curseforge
