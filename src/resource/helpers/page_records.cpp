#include "resource/helpers/page_records.hpp"

#include <string>

#include "instance/platforms/curseforge/classes.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/modrinth/labels.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers {

using models::OtherResourceDependency;
using models::OtherResourceFileInfo;
using models::OtherResourceInfo;
using models::OtherResourceSource;

namespace {

std::string release_type_name(std::uint64_t type) {
  switch (type) {
    case 2:
      return "beta";
    case 3:
      return "alpha";
    default:
      return "release";
  }
}

std::string relation_name(std::uint64_t type) {
  switch (type) {
    case 1:
      return "embedded";
    case 2:
      return "optional";
    case 4:
      return "tool";
    case 5:
      return "incompatible";
    case 6:
      return "include";
    default:
      return "required";
  }
}

// A name that cannot stand as one path segment gives no address rather than the address of
// another file.
std::string cdn_download_url(const instance::platforms::curseforge::CurseForgeFile& file) {
  auto text = curseforge::curseforge_cdn_url(file.id, file.file_name);
  if (!text) return "";
  auto url = utils::url::Url::parse(*text);
  return url ? url->text() : "";
}

std::string curseforge_icon(const std::optional<instance::platforms::curseforge::CurseForgeLogo>& logo) {
  if (!logo) return "";
  if (logo->thumbnail_url) return *logo->thumbnail_url;
  if (logo->url && !logo->url->empty()) return *logo->url;
  return "";
}

std::string curseforge_website(const instance::platforms::curseforge::CurseForgeMod& mod) {
  if (mod.links && mod.links->website_url && !mod.links->website_url->empty()) return *mod.links->website_url;
  const std::string site = utils::addresses::endpoints().curseforge_web;
  if (!mod.slug.empty()) return site + "/minecraft/" + mod.slug;
  return site + "/minecraft/mc-mods/" + std::to_string(mod.id);
}

}  // namespace

OtherResourceFileInfo curseforge_file_to_resource_file(const instance::platforms::curseforge::CurseForgeFile& file) {
  OtherResourceFileInfo info;
  info.resource_id = std::to_string(file.mod_id);
  info.file_id = std::to_string(file.id);
  info.name = file.display_name.empty() ? file.file_name : file.display_name;
  info.release_type = release_type_name(file.release_type);
  info.downloads = file.download_count;
  info.file_date = file.file_date;
  info.download_url =
      file.download_url && !file.download_url->empty() ? *file.download_url : cdn_download_url(file);
  for (const instance::platforms::curseforge::CurseForgeHash& hash : file.hashes) {
    if (hash.algo == instance::platforms::curseforge::kHashAlgoSha1) {
      info.sha1 = hash.value;
      break;
    }
  }
  info.file_name = file.file_name;
  for (const instance::platforms::curseforge::CurseForgeDependency& dependency : file.dependencies) {
    if (dependency.mod_id == 0) continue;
    info.dependencies.push_back(OtherResourceDependency{std::to_string(dependency.mod_id),
                                                        relation_name(dependency.relation_type)});
  }
  const std::vector<std::string> loaders = modrinth::loader_labels_in_list(file.game_versions);
  if (!loaders.empty()) info.loader = loaders.front();
  info.update_excluded = file.is_server_pack;
  return info;
}

OtherResourceInfo curseforge_mod_to_resource_info(const instance::platforms::curseforge::CurseForgeMod& mod) {
  OtherResourceInfo info;
  info.id = std::to_string(mod.id);
  info.type = instance::platforms::curseforge::curseforge_class_kind(mod.class_id);
  info.name = mod.name;
  info.slug = mod.slug;
  info.description = mod.summary;
  info.icon_src = curseforge_icon(mod.logo);
  for (const instance::platforms::curseforge::CurseForgeCategory& category : mod.categories) info.tags.push_back(category.name);
  info.last_updated = mod.date_modified;
  info.downloads = mod.download_count;
  info.source = OtherResourceSource::CurseForge;
  info.website_url = curseforge_website(mod);
  if (!mod.authors.empty()) info.author = mod.authors.front().name;
  return info;
}

OtherResourceInfo modrinth_project_to_resource_info(const instance::platforms::modrinth::ModrinthProject& project) {
  OtherResourceInfo info;
  info.id = project.project_id;
  info.type = project.project_type;
  info.name = project.title;
  info.slug = project.slug;
  info.description = project.description;
  info.icon_src = project.icon_url.value_or("");
  info.tags = project.categories;
  info.last_updated = project.date_modified;
  info.downloads = project.downloads;
  info.source = OtherResourceSource::Modrinth;
  // Every kind of project is linked under "/mod/": the site redirects to the right page.
  info.website_url = utils::addresses::endpoints().modrinth_web + "/mod/" + project.slug;
  info.author = project.author;
  return info;
}

}  // namespace olvex::resource::helpers
