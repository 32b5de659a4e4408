// mcmod.info, the descriptor of mods for the old Forge loader: a JSON array of mod entries of
// which only the first counts. The later object form that wraps the list is not read.

#include <vector>

#include "instance/helpers/mods/descriptor_entry.hpp"
#include "instance/helpers/mods/jar_metadata.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::mods {
namespace legacy_forge_records {

// One element of the mcmod.info array. `author_list` keeps its elements as raw JSON, so they need
// not be strings.
struct LegacyForgeModMetadata {
  std::string modid;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> version;
  std::optional<std::string> logo_file;
  std::optional<std::string> mcversion;
  std::optional<std::string> url;
  std::optional<std::string> update_url;
  std::optional<std::string> credits;
  std::optional<std::vector<json::Value>> author_list;
};
// `modid` is Defaulted and the rest Optional, so no field is marked Required and an entry may
// carry very little. The keys "logoFile", "updateUrl" and "authorList" are spelled differently
// from their members.
OLVEX_RECORD_DEFINE(LegacyForgeModMetadata, "LegacyForgeModMetadata", Lenient,
                    field("modid", &LegacyForgeModMetadata::modid, Defaulted),
                    field("name", &LegacyForgeModMetadata::name, Optional),
                    field("description", &LegacyForgeModMetadata::description, Optional),
                    field("version", &LegacyForgeModMetadata::version, Optional),
                    field("logoFile", &LegacyForgeModMetadata::logo_file, Optional),
                    field("mcversion", &LegacyForgeModMetadata::mcversion, Optional),
                    field("url", &LegacyForgeModMetadata::url, Optional),
                    field("updateUrl", &LegacyForgeModMetadata::update_url, Optional),
                    field("credits", &LegacyForgeModMetadata::credits, Optional),
                    field("authorList", &LegacyForgeModMetadata::author_list, Optional));

}  // namespace legacy_forge_records

using legacy_forge_records::LegacyForgeModMetadata;

// Reads the entry, decodes the whole array and then uses its first element alone. Any failure on
// the way gives none.
std::optional<LocalModInfo> get_legacy_forge_mod_metadata(struct zip* archive) {
  const auto text = read_descriptor_entry(archive, "mcmod.info");
  if (!text) return std::nullopt;
  std::vector<LegacyForgeModMetadata> entries;
  // The order matters: an array such as [] decodes well but has no first element, and front() on
  // an empty vector is undefined.
  if (!codec::decode_text(*text, entries) || entries.empty()) return std::nullopt;
  const LegacyForgeModMetadata& first = entries.front();
  LocalModInfo info;
  // The result does not carry the kind LegacyForge, so a caller cannot compare it with the kind it
  // asked for.
  info.loader_type = ModLoaderType::Forge;
  info.name = first.name.value_or("");
  info.version = first.version.value_or("");
  info.description = first.description.value_or("");
  // The logo is looked up in the same archive, which must still be open; without a logo the icon
  // stays empty.
  if (first.logo_file) info.icon_src = read_mod_icon(archive, *first.logo_file);
  return info;
}

}  // namespace olvex::instance::helpers::mods
