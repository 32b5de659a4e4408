// META-INF/mods.toml (Forge) and META-INF/neoforge.mods.toml (NeoForge). Which of the two files
// is present decides the kind; the first mod table gives name, version and description, every
// table may give the icon.

#include <zip.h>

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "instance/helpers/mods/descriptor_entry.hpp"
#include "instance/helpers/mods/jar_metadata.hpp"
#include "instance/helpers/mods/manifest_properties.hpp"
#include "utils/image/texture_text.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {
namespace {

constexpr std::string_view kJarVersionPlaceholder = "${file.jarVersion}";

struct ForgeModSubItem {
  std::optional<std::string> version;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> logo_file;
};

struct ForgeModMetadata {
  std::vector<ForgeModSubItem> mods;
  std::optional<std::string> logo_file;
  std::optional<utils::image::TextureImage> valid_logo_file;
};

// A listed key holding anything but a string makes the document unreadable; an absent one is
// none.
bool read_text(const toml::table& table, std::string_view key, std::optional<std::string>& out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return true;
  const auto* text = node->as_string();
  if (text == nullptr) return false;
  out = text->get();
  return true;
}

bool read_texts(const toml::table& table, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    std::optional<std::string> ignored;
    if (!read_text(table, key, ignored)) return false;
  }
  return true;
}

std::optional<ForgeModSubItem> read_sub_item(const toml::node& node) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return std::nullopt;
  ForgeModSubItem item;
  if (!read_texts(*table, {"modId", "namespace", "displayUrl", "credits"}) ||
      !read_text(*table, "version", item.version) || !read_text(*table, "displayName", item.display_name) ||
      !read_text(*table, "description", item.description) || !read_text(*table, "logoFile", item.logo_file)) {
    return std::nullopt;
  }
  return item;
}

std::optional<ForgeModMetadata> read_metadata(const std::string& text) {
  if (!utils::is_valid_utf8(text)) return std::nullopt;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  ForgeModMetadata meta;
  if (!read_texts(root, {"modLoader", "loaderVersion", "license"}) || !read_text(root, "logoFile", meta.logo_file)) {
    return std::nullopt;
  }
  if (const toml::node* loader = root.get("loaderType")) {
    const auto* name = loader->as_string();
    if (name == nullptr || !mod_loader_type_from_str(name->get())) return std::nullopt;
  }
  if (const toml::node* logo = root.get("validLogoFile")) {
    const auto* encoded = logo->as_string();
    if (encoded == nullptr) return std::nullopt;
    auto image = utils::image::texture_image_from_text(encoded->get());
    if (!image) return std::nullopt;
    meta.valid_logo_file = std::move(image).value();
  }
  if (const toml::node* mods = root.get("mods")) {
    const toml::array* list = mods->as_array();
    if (list == nullptr) return std::nullopt;
    for (const toml::node& entry : *list) {
      auto item = read_sub_item(entry);
      if (!item) return std::nullopt;
      meta.mods.push_back(std::move(*item));
    }
  }
  return meta;
}

utils::image::TextureImage pick_icon(struct zip* archive, const ForgeModMetadata& meta) {
  std::vector<const std::string*> candidates;
  if (meta.logo_file) candidates.push_back(&*meta.logo_file);
  for (const ForgeModSubItem& item : meta.mods) {
    if (item.logo_file) candidates.push_back(&*item.logo_file);
  }
  for (const std::string* name : candidates) {
    utils::image::TextureImage icon = read_mod_icon(archive, *name);
    if (!icon.empty()) return icon;
  }
  if (meta.valid_logo_file) return scale_mod_icon(*meta.valid_logo_file);
  return {};
}

}  // namespace

std::optional<LocalModInfo> get_forge_mod_metadata(struct zip* archive) {
  // The file that is there decides, even when it then proves unreadable.
  const bool forge = zip_name_locate(archive, "META-INF/mods.toml", 0) >= 0;
  const ModLoaderType kind = forge ? ModLoaderType::Forge : ModLoaderType::NeoForge;
  const auto text = read_descriptor_entry(archive, forge ? "META-INF/mods.toml" : "META-INF/neoforge.mods.toml");
  if (!text) return std::nullopt;
  const auto meta = read_metadata(*text);
  if (!meta || meta->mods.empty()) return std::nullopt;
  const ForgeModSubItem& first = meta->mods.front();
  LocalModInfo info;
  info.loader_type = kind;
  info.icon_src = pick_icon(archive, *meta);
  info.name = first.display_name.value_or("");
  info.version = first.version.value_or("");
  info.description = first.description.value_or("");
  if (info.version == kJarVersionPlaceholder) {
    if (const auto manifest = read_descriptor_entry(archive, "META-INF/MANIFEST.MF")) {
      if (const auto attributes = read_manifest_properties(*manifest)) {
        if (const auto it = attributes->find("Implementation-Version"); it != attributes->end()) info.version = it->second;
      }
    }
  }
  return info;
}

}  // namespace olvex::instance::helpers::mods
