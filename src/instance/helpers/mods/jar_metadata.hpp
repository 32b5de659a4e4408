#pragma once
// The descriptor readers of mod archives, one loader kind at a time. Each looks only at its own
// kind's file and answers a record or nothing, never why: the listing tries the next kind.
//
//   Unknown      META-INF/MANIFEST.MF (its title, version and vendor attributes)
//   Fabric       fabric.mod.json
//   Quilt        quilt.mod.json (its "quilt_loader" object)
//   Forge,
//   NeoForge     META-INF/mods.toml, else META-INF/neoforge.mods.toml (the file decides the kind)
//   LegacyForge  mcmod.info, reported as Forge
//   LiteLoader   litemod.json
//
// The record carries the icon (64 x 64 or empty), name, version, description and loader kind;
// everything the file system says is left for the listing. The archive is only read.

#include <optional>
#include <string>
#include <string_view>

#include "instance/helpers/mods/local_mod_info.hpp"
#include "instance/models/instance.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace olvex::instance::helpers::mods {

std::optional<LocalModInfo> get_mod_metadata_from_jar(struct zip* archive, ModLoaderType kind);

// mcmod.info: the first entry of its top-level array.
std::optional<LocalModInfo> get_legacy_forge_mod_metadata(struct zip* archive);

// META-INF/mods.toml or META-INF/neoforge.mods.toml.
std::optional<LocalModInfo> get_forge_mod_metadata(struct zip* archive);

// The name of a manifest attribute of the package's interface family for `field` ("Title",
// "Version", "Vendor"); the "Implementation-…" family wins over it.
std::string package_interface_attribute(std::string_view field);

}  // namespace olvex::instance::helpers::mods
