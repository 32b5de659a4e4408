/*
 * Checks how CurseForge files, CurseForge mods and Modrinth projects are turned into the records
 * the resource pages show. Each test fills a platform record, converts it with a plain call and
 * compares the fields, so no server or disk is involved. Most cases are about what happens when a
 * value is missing, empty or unknown. Expected addresses are put together from the configured
 * endpoints, so they follow a change of host. The tests share no state, as cf_file() returns a
 * fresh record each time.
 */
#include "resource/helpers/page_records.hpp"

#include <gtest/gtest.h>

#include "utils/addresses/endpoints.hpp"

namespace olvex::resource::helpers {
namespace {

using instance::platforms::curseforge::CurseForgeFile;
using instance::platforms::curseforge::CurseForgeMod;
using L = std::optional<std::string>;

std::string cdn() { return "https://" + utils::addresses::endpoints().curseforge_cdn_host; }

// A file without download_url, so converting it as it stands builds the CDN address. The id shows
// how that path is split: 4567012 / 1000 is 4567 and the remainder is 12, written without its
// leading zero.
CurseForgeFile cf_file() {
  CurseForgeFile file;
  file.id = 4567012;
  file.mod_id = 238222;
  file.display_name = "JEI 1.0";
  file.file_name = "My Mod 1.0.jar";
  file.file_date = "2024-01-02T03:04:05.67Z";
  file.download_count = 12;
  return file;
}

TEST(PageRecordsTest, CurseForgeFileNamesDatesAndAddresses) {
  struct Case {
    std::string name;
    std::string display_name;
    std::string file_name;
    std::optional<std::string> download_url;
    std::string expected_name;
    std::string expected_url;
  };
  // An empty display name gives way to the file name, and an empty address counts as a missing
  // one. In a built address the name is encoded byte by byte as one segment: the two UTF-8 bytes
  // C3 B4 become %C3%B4, while "~", "_", "-" and "." stay. The UTF-8 literals are split in two
  // because the "d" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"own address kept", "JEI", "a.jar", "https://edge.example/x/a.jar", "JEI", "https://edge.example/x/a.jar"},
      {"no address: the CDN's", "", "My Mod 1.0.jar", std::nullopt, "My Mod 1.0.jar",
       cdn() + "/files/4567/12/My%20Mod%201.0.jar"},
      {"empty address: the CDN's", "JEI", "a+b#c?.jar", "", "JEI", cdn() + "/files/4567/12/a%2Bb%23c%3F.jar"},
      {"UTF-8 name", "", "M\xC3\xB4" "d~_-.jar", std::nullopt, "M\xC3\xB4" "d~_-.jar", cdn() + "/files/4567/12/M%C3%B4d~_-.jar"},
      {"a name that is a step up gives no address", "", "..", std::nullopt, "..", ""},
      {"a name that is no step gives no address", "", ".", std::nullopt, ".", ""},
      {"slashes stay inside the segment", "", "../../evil.jar", std::nullopt, "../../evil.jar",
       cdn() + "/files/4567/12/..%2F..%2Fevil.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurseForgeFile file = cf_file();
    file.display_name = c.display_name;
    file.file_name = c.file_name;
    file.download_url = c.download_url;
    const auto info = curseforge_file_to_resource_file(file);
    EXPECT_EQ(info.name, c.expected_name);
    EXPECT_EQ(info.download_url, c.expected_url);
    // The recorded file name stays raw; encoding applies to the address only, even for a name with
    // slashes.
    EXPECT_EQ(info.file_name, c.file_name);
  }
  CurseForgeFile small = cf_file();
  // An id below 1000 still gets both parts: 7 / 1000 is 0 and the remainder is 7.
  small.id = 7;
  EXPECT_EQ(curseforge_file_to_resource_file(small).download_url, cdn() + "/files/0/7/My%20Mod%201.0.jar");
  const auto info = curseforge_file_to_resource_file(cf_file());
  EXPECT_EQ(info.resource_id, "238222");
  EXPECT_EQ(info.file_id, "4567012");
  EXPECT_EQ(info.file_date, "2024-01-02T03:04:05.67Z");
  EXPECT_EQ(info.downloads, 12u);
}

TEST(PageRecordsTest, CurseForgeFileKindsHashesDependenciesAndLoaders) {
  // Types 1 to 3 have names of their own; 0 and the unknown 9 are both read as a release.
  const std::pair<std::uint64_t, std::string> releases[] = {{0, "release"}, {1, "release"}, {2, "beta"}, {3, "alpha"},
                                                            {9, "release"}};
  for (const auto& [type, name] : releases) {
    CurseForgeFile file = cf_file();
    file.release_type = type;
    EXPECT_EQ(curseforge_file_to_resource_file(file).release_type, name) << type;
  }

  CurseForgeFile file = cf_file();
  // Algorithm 1 is the SHA-1 and 2 the MD5. The first entry of kind 1 is taken with its case
  // unchanged, so neither the MD5 ahead of it nor the second SHA-1 is used.
  file.hashes = {{"md5value", 2}, {"SHA1FIRST", 1}, {"sha1second", 1}};
  // The ids run along with the relations, so 105 has relation 5 and so on. The values 0 and 7 lie
  // outside the named range of 1 to 6 and count as required.
  for (std::uint64_t relation = 0; relation <= 7; ++relation) file.dependencies.push_back({100 + relation, relation});
  // A dependency on mod 0 is dropped: nine are pushed and eight come out.
  file.dependencies.push_back({0, 3});
  // This flag alone is what excludes a file from updates here; md5_only below lacks it and is not
  // excluded.
  file.is_server_pack = true;
  const auto info = curseforge_file_to_resource_file(file);
  EXPECT_EQ(info.sha1, "SHA1FIRST");
  std::vector<std::string> relations;
  for (const auto& d : info.dependencies) relations.push_back(d.resource_id + ":" + d.relation);
  EXPECT_EQ(relations, (std::vector<std::string>{"100:required", "101:embedded", "102:optional", "103:required",
                                                 "104:tool", "105:incompatible", "106:include", "107:required"}));
  EXPECT_TRUE(info.update_excluded);

  // An MD5 is not put in the place of a missing SHA-1; the field stays empty.
  CurseForgeFile md5_only = cf_file();
  md5_only.hashes = {{"md5value", 2}};
  EXPECT_EQ(curseforge_file_to_resource_file(md5_only).sha1, "");
  EXPECT_FALSE(curseforge_file_to_resource_file(md5_only).update_excluded);

  // Game versions and loaders share one list of labels. With several loaders a fixed preference
  // decides, not their position, so NeoForge wins although Forge is listed first. A label has to
  // match as a whole, which leaves "Forge 47" without a loader.
  const std::pair<std::vector<std::string>, L> loaders[] = {
      {{"1.20.1", "Forge", "NeoForge"}, "NeoForge"},
      {{"fabric", "1.20.1"}, "Fabric"},
      {{"Quilt", "LITELOADER"}, "Quilt"},
      {{"LiteLoader"}, "LiteLoader"},
      {{"1.20.1", "1.20.2"}, std::nullopt},
      {{"Forge 47"}, std::nullopt},
  };
  for (const auto& [labels, loader] : loaders) {
    CurseForgeFile labelled = cf_file();
    labelled.game_versions = labels;
    EXPECT_EQ(curseforge_file_to_resource_file(labelled).loader, loader) << labels.front();
  }
}

TEST(PageRecordsTest, CurseForgeModKindsIconsAndWebPages) {
  const std::string site = utils::addresses::endpoints().curseforge_web;
  // A missing class and one that is not known, such as 5, are both shown as a mod.
  const std::pair<std::optional<std::uint32_t>, std::string> kinds[] = {
      {std::nullopt, "mod"}, {6, "mod"},       {12, "resourcepack"}, {17, "world"},
      {4471, "modpack"},     {6552, "shader"}, {6945, "datapack"},   {5, "mod"},
  };
  for (const auto& [class_id, kind] : kinds) {
    CurseForgeMod mod;
    mod.class_id = class_id;
    EXPECT_EQ(curseforge_mod_to_resource_info(mod).type, kind);
  }
  using Logo = instance::platforms::curseforge::CurseForgeLogo;
  // The full image stands in only when the thumbnail is missing. A thumbnail that is present but
  // empty is taken as it is and gives no icon.
  const std::pair<std::optional<Logo>, std::string> icons[] = {
      {std::nullopt, ""},
      {Logo{"https://media.example/thumb.png", "https://media.example/full.png"}, "https://media.example/thumb.png"},
      {Logo{"", "https://media.example/full.png"}, ""},
      {Logo{std::nullopt, "https://media.example/full.png"}, "https://media.example/full.png"},
      {Logo{std::nullopt, ""}, ""},
      {Logo{std::nullopt, std::nullopt}, ""},
  };
  for (const auto& [logo, icon] : icons) {
    CurseForgeMod mod;
    mod.logo = logo;
    EXPECT_EQ(curseforge_mod_to_resource_info(mod).icon_src, icon);
  }

  CurseForgeMod mod;
  mod.id = 238222;
  mod.name = "Just Enough Items (JEI)";
  mod.summary = "View Items and Recipes";
  mod.download_count = 300000000;
  mod.date_modified = "2024-05-01T00:00:00Z";
  mod.categories = {{421, "API and Library"}, {423, "Map and Information"}};
  mod.authors = {{"mezz"}, {"other"}};
  auto info = curseforge_mod_to_resource_info(mod);
  EXPECT_EQ(info.id, "238222");
  EXPECT_EQ(info.source, models::OtherResourceSource::CurseForge);
  EXPECT_EQ(info.description, "View Items and Recipes");
  EXPECT_EQ(info.tags, (std::vector<std::string>{"API and Library", "Map and Information"}));
  // Of several authors only the first is shown.
  EXPECT_EQ(info.author, L("mezz"));
  // With neither a link nor a slug, the web page is addressed by the mod's id.
  EXPECT_EQ(info.website_url, site + "/minecraft/mc-mods/238222");
  // Translations and the mcmod id do not come from the platform's record, so the conversion leaves
  // them at their empty values.
  EXPECT_EQ(info.translated_name, std::nullopt);
  EXPECT_EQ(info.translated_description, std::nullopt);
  EXPECT_EQ(info.mcmod_id, 0u);
  mod.slug = "jei";
  mod.authors.clear();
  info = curseforge_mod_to_resource_info(mod);
  EXPECT_EQ(info.website_url, site + "/minecraft/jei");
  EXPECT_EQ(info.author, std::nullopt);
  // An empty link counts as none, and the address built from the slug stands. Only a link with
  // text, as in the next step, takes precedence over it.
  mod.links = instance::platforms::curseforge::CurseForgeLinks{""};
  EXPECT_EQ(curseforge_mod_to_resource_info(mod).website_url, site + "/minecraft/jei");
  mod.links = instance::platforms::curseforge::CurseForgeLinks{"https://www.curseforge.example/minecraft/mc-mods/jei"};
  EXPECT_EQ(curseforge_mod_to_resource_info(mod).website_url, "https://www.curseforge.example/minecraft/mc-mods/jei");
}

TEST(PageRecordsTest, ModrinthProjects) {
  instance::platforms::modrinth::ModrinthProject project;
  project.project_id = "1KVo5zza";
  project.project_type = "modpack";
  project.slug = "fabulously-optimized";
  project.title = "Fabulously Optimized";
  project.description = "Improve your graphics and performance";
  project.categories = {"optimization"};
  project.downloads = 42;
  project.date_modified = "2024-05-01T00:00:00Z";
  auto info = modrinth_project_to_resource_info(project);
  EXPECT_EQ(info.id, "1KVo5zza");
  EXPECT_EQ(info.type, "modpack");
  EXPECT_EQ(info.name, "Fabulously Optimized");
  EXPECT_EQ(info.icon_src, "");
  EXPECT_EQ(info.last_updated, "2024-05-01T00:00:00Z");
  EXPECT_EQ(info.source, models::OtherResourceSource::Modrinth);
  // The path has /mod/ although the project is a modpack: the project type goes into the record's
  // type but does not change the address.
  EXPECT_EQ(info.website_url, utils::addresses::endpoints().modrinth_web + "/mod/fabulously-optimized");
  EXPECT_EQ(info.author, std::nullopt);
  EXPECT_EQ(info.translated_description, std::nullopt);
  // Both fields were unset above, giving an empty icon and no author; once set, they are passed on
  // unchanged.
  project.icon_url = "https://cdn.example/icon.png";
  project.author = "robotkoer";
  info = modrinth_project_to_resource_info(project);
  EXPECT_EQ(info.icon_src, "https://cdn.example/icon.png");
  EXPECT_EQ(info.author, L("robotkoer"));
}

}  // namespace
}  // namespace olvex::resource::helpers
