/*
 * Turns the descriptor inside a mod archive into a LocalModInfo. The requested loader kind picks a
 * reader; the JSON readers share one template that fetches the entry and decodes it into a struct
 * shaped like the file, then copy a few fields over, while the manifest reader looks its values up
 * in a flat attribute map. Both Forge families are handed on to their own functions. Nothing is
 * remembered between calls, and the archive has to stay open for the whole call, because an icon
 * is fetched from it after the descriptor has been decoded.
 */
#include "instance/helpers/mods/jar_metadata.hpp"

#include <map>
#include <string>
#include <vector>

#include "instance/helpers/mods/descriptor_entry.hpp"
#include "instance/helpers/mods/manifest_properties.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::mods {
// Named rather than anonymous: the field tables define functions nothing here calls.
namespace descriptor_records {

// Mirrors fabric.mod.json. `authors` stays raw JSON because the format allows plain strings and
// objects in that list, whereas `contact` is typed as a map of text to text.
struct FabricModMetadata {
  std::string id;
  std::string version;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<json::Value> authors;
  std::optional<std::map<std::string, std::string>> contact;
};
// Only `id` and `version` are Required, which is why read_fabric copies the version directly but
// passes the name and description through value_or. The quoted names are the file's own keys, so
// renaming a member must leave them alone.
OLVEX_RECORD_DEFINE(FabricModMetadata, "FabricModMetadata", Lenient, field("id", &FabricModMetadata::id, Required),
                    field("version", &FabricModMetadata::version, Required),
                    field("name", &FabricModMetadata::name, Optional),
                    field("description", &FabricModMetadata::description, Optional),
                    field("icon", &FabricModMetadata::icon, Optional),
                    field("authors", &FabricModMetadata::authors, Optional),
                    field("contact", &FabricModMetadata::contact, Optional));

// The display half of a Quilt descriptor. `contributors` and `contact` are kept as raw JSON, so
// their inner shape is not fixed here.
struct QuiltLoaderMetadata {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<json::Value> contributors;
  std::optional<std::string> icon;
  std::optional<json::Value> contact;
};
OLVEX_RECORD_DEFINE(QuiltLoaderMetadata, "QuiltLoaderMetadata", Lenient,
                    field("name", &QuiltLoaderMetadata::name, Optional),
                    field("description", &QuiltLoaderMetadata::description, Optional),
                    field("contributors", &QuiltLoaderMetadata::contributors, Optional),
                    field("icon", &QuiltLoaderMetadata::icon, Optional),
                    field("contact", &QuiltLoaderMetadata::contact, Optional));

// Identity and version sit at this level, the texts and the icon one level deeper in `metadata`;
// read_quilt has to draw on both.
struct QuiltLoader {
  std::string group;
  std::string id;
  std::string version;
  QuiltLoaderMetadata metadata;
};
// Unlike in the Fabric record, the identity fields are Defaulted and not Required, so `version` is
// a plain string that may be empty.
OLVEX_RECORD_DEFINE(QuiltLoader, "QuiltLoader", Lenient, field("group", &QuiltLoader::group, Defaulted),
                    field("id", &QuiltLoader::id, Defaulted), field("version", &QuiltLoader::version, Defaulted),
                    field("metadata", &QuiltLoader::metadata, Defaulted));

struct QuiltModJson {
  QuiltLoader quilt_loader;
};
OLVEX_RECORD_DEFINE(QuiltModJson, "QuiltModJson", Lenient,
                    field("quilt_loader", &QuiltModJson::quilt_loader, Defaulted));

struct LiteloaderModMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<json::Value> author;
  std::optional<std::string> revision;
  std::optional<std::string> mcversion;
  std::optional<std::string> update_uri;
  std::optional<std::string> modpack_name;
  std::optional<std::string> modpack_version;
  std::optional<std::string> check_update_url;
  std::vector<std::string> class_transformer_classes;
};
// Here the C++ names and the JSON keys differ: `update_uri` is stored under "updateUri", for
// example. The list of transformer classes is a plain vector, so no entry and an empty list look
// the same.
OLVEX_RECORD_DEFINE(LiteloaderModMetadata, "LiteloaderModMetadata", Lenient,
                    field("name", &LiteloaderModMetadata::name, Optional),
                    field("version", &LiteloaderModMetadata::version, Optional),
                    field("description", &LiteloaderModMetadata::description, Optional),
                    field("author", &LiteloaderModMetadata::author, Optional),
                    field("revision", &LiteloaderModMetadata::revision, Optional),
                    field("mcversion", &LiteloaderModMetadata::mcversion, Optional),
                    field("updateUri", &LiteloaderModMetadata::update_uri, Optional),
                    field("modpackName", &LiteloaderModMetadata::modpack_name, Optional),
                    field("modpackVersion", &LiteloaderModMetadata::modpack_version, Optional),
                    field("checkUpdateUrl", &LiteloaderModMetadata::check_update_url, Optional),
                    field("classTransformerClasses", &LiteloaderModMetadata::class_transformer_classes, Defaulted));

}  // namespace descriptor_records

namespace {

using namespace descriptor_records;

// Reads the named entry and decodes it as `Record`, which must be default-constructible and have a
// codec definition. An absent entry and text that does not decode both give none, so the callers
// need one check only.
template <class Record>
std::optional<Record> read_json_entry(struct zip* archive, std::string_view name) {
  const auto text = read_descriptor_entry(archive, name);
  if (!text) return std::nullopt;
  Record record;
  // A record that was only partly filled when decoding failed is dropped here and never reaches a
  // reader.
  if (!codec::decode_text(*text, record)) return std::nullopt;
  return record;
}

// Sets the kind and leaves every other member at its initial value: disabled, no path, no
// translations, empty icon. The file facts are not known at this level.
LocalModInfo base_record(ModLoaderType kind) {
  LocalModInfo info;
  info.loader_type = kind;
  return info;
}

std::optional<LocalModInfo> read_fabric(struct zip* archive) {
  const auto meta = read_json_entry<FabricModMetadata>(archive, "fabric.mod.json");
  if (!meta) return std::nullopt;
  LocalModInfo info = base_record(ModLoaderType::Fabric);
  // A mod without a name gets an empty one; its id is not put in its place.
  info.name = meta->name.value_or("");
  info.version = meta->version;
  info.description = meta->description.value_or("");
  // The icon value is a path inside the same archive. Without one, `icon_src` keeps its initial
  // empty image.
  if (meta->icon) info.icon_src = read_mod_icon(archive, *meta->icon);
  return info;
}

std::optional<LocalModInfo> read_quilt(struct zip* archive) {
  const auto meta = read_json_entry<QuiltModJson>(archive, "quilt.mod.json");
  if (!meta) return std::nullopt;
  // A reference into `meta`, so `meta` has to live until the fields have been copied.
  const QuiltLoader& loader = meta->quilt_loader;
  LocalModInfo info = base_record(ModLoaderType::Quilt);
  info.name = loader.metadata.name.value_or("");
  info.version = loader.version;
  info.description = loader.metadata.description.value_or("");
  if (loader.metadata.icon) info.icon_src = read_mod_icon(archive, *loader.metadata.icon);
  return info;
}

// Even the version is optional in this format, so a descriptor with none of the three texts still
// gives a record, with empty strings. No icon is looked for.
std::optional<LocalModInfo> read_liteloader(struct zip* archive) {
  const auto meta = read_json_entry<LiteloaderModMetadata>(archive, "litemod.json");
  if (!meta) return std::nullopt;
  LocalModInfo info = base_record(ModLoaderType::LiteLoader);
  info.name = meta->name.value_or("");
  info.version = meta->version.value_or("");
  info.description = meta->description.value_or("");
  return info;
}

// The first attribute present wins, even when its value is empty.
std::string first_attribute(const ManifestAttributes& attributes, std::initializer_list<std::string_view> keys) {
  // The order of `keys` is the order of preference. With {"A", "B"} and only "B" in the map, the
  // first lookup misses and the value of "B" is returned; with neither, the result is empty text.
  for (const std::string_view key : keys) {
    if (const auto it = attributes.find(std::string(key)); it != attributes.end()) return it->second;
  }
  return {};
}

// Gives none only when the manifest is absent or its parsing fails. A manifest holding none of the
// wanted attributes still yields a record of kind Unknown with empty texts.
std::optional<LocalModInfo> read_manifest(struct zip* archive) {
  const auto bytes = read_descriptor_entry(archive, "META-INF/MANIFEST.MF");
  if (!bytes) return std::nullopt;
  const auto attributes = read_manifest_properties(*bytes);
  if (!attributes) return std::nullopt;
  LocalModInfo info = base_record(ModLoaderType::Unknown);
  // The attribute names are the jar manifest format's own; the implementation ones win.
  const std::string title = package_interface_attribute("Title");
  // These strings are kept in locals because the lists below hold only views of them, which must
  // stay valid until first_attribute returns.
  const std::string version = package_interface_attribute("Version");
  const std::string vendor = package_interface_attribute("Vendor");
  // The name has a third fallback that the version and the vendor lack. The vendor fills the
  // description, as no description attribute is read.
  info.name = first_attribute(*attributes, {"Implementation-Title", title, "Bundle-Name"});
  info.version = first_attribute(*attributes, {"Implementation-Version", version});
  info.description = first_attribute(*attributes, {"Implementation-Vendor", vendor});
  return info;
}

}  // namespace

// The kind asked for selects the reader but need not be the kind reported: the Forge readers set
// `loader_type` themselves. There is no default label, so compilers that check enum switches can
// point out a newly added kind.
std::optional<LocalModInfo> get_mod_metadata_from_jar(struct zip* archive, ModLoaderType kind) {
  switch (kind) {
    case ModLoaderType::Unknown: return read_manifest(archive);
    case ModLoaderType::Fabric: return read_fabric(archive);
    case ModLoaderType::LegacyForge: return get_legacy_forge_mod_metadata(archive);
    case ModLoaderType::LiteLoader: return read_liteloader(archive);
    case ModLoaderType::Quilt: return read_quilt(archive);
    case ModLoaderType::Forge:
    case ModLoaderType::NeoForge: return get_forge_mod_metadata(archive);
  }
  // Reached only by a value that matches none of the cases.
  return std::nullopt;
}

// Java's manifest names each attribute of a package twice over: once for the package as built
// ("Implementation-…") and once for the interface it follows; this is that second family.
std::string package_interface_attribute(std::string_view field) {
  // Adjacent literals are joined at compile time, so "Title" gives "Specification-Title". The dash
  // belongs to the prefix; `field` must come without one.
  static constexpr std::string_view kFamily = "Spec" "ification-";
  return std::string(kFamily) + std::string(field);
}

}  // namespace olvex::instance::helpers::mods
