/*
 * Ties the JSON keys of the two pack manifests to struct members and builds reading and writing on
 * those tables. Both deserialize functions run through one template and differ only in the record
 * type. Writing exists for the Modrinth record alone.
 */
#include "resource/helpers/modpack/modpack_manifests.hpp"

#include "utils/codec/record.hpp"

namespace olvex::resource::helpers::modpack {

// Only "version" may be missing; a manifest without "author" or "overrides" is refused instead of
// being read with empty text.
OLVEX_RECORD_DEFINE(CurseForgeManifest, "CurseForgeManifest", Lenient,
                    field("name", &CurseForgeManifest::name, Required),
                    field("version", &CurseForgeManifest::version, Optional),
                    field("author", &CurseForgeManifest::author, Required),
                    field("overrides", &CurseForgeManifest::overrides, Required),
                    field("minecraft", &CurseForgeManifest::minecraft, Required),
                    field("files", &CurseForgeManifest::files, Required));

// "formatVersion" and "game" are not required, and their values are not compared with anything
// here, so a different format number does not by itself cause a refusal.
OLVEX_RECORD_DEFINE(ModrinthManifest, "ModrinthManifest", Lenient,
                    field("formatVersion", &ModrinthManifest::format_version, Defaulted),
                    field("game", &ModrinthManifest::game, Defaulted),
                    field("versionId", &ModrinthManifest::version_id, Required),
                    field("name", &ModrinthManifest::name, Required),
                    field("summary", &ModrinthManifest::summary, Optional),
                    field("files", &ModrinthManifest::files, Required),
                    field("dependencies", &ModrinthManifest::dependencies, Required));

namespace {

template <class T>
utils::Result<T, std::string> read_manifest(std::string_view bytes) {
  // Members start at their defaults, so format_version is 0 until the decoder writes it. On a
  // refusal the partly filled record is dropped and only the error text leaves.
  T manifest;
  if (auto read = codec::decode_text(bytes, manifest); !read) return utils::fail(read.error().to_string());
  return manifest;
}

}  // namespace

utils::Result<CurseForgeManifest, std::string> curseforge_manifest_deserialize(std::string_view bytes) {
  return read_manifest<CurseForgeManifest>(bytes);
}

utils::Result<ModrinthManifest, std::string> modrinth_manifest_deserialize(std::string_view bytes) {
  return read_manifest<ModrinthManifest>(bytes);
}

std::string modrinth_manifest_serialize_pretty(const ModrinthManifest& manifest) {
  // Every member has a JSON form, so writing cannot fail.
  return codec::encode_pretty(manifest).value();
}

}  // namespace olvex::resource::helpers::modpack
