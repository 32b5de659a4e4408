#pragma once
// Parsing a pack manifest read out of an archive entry. The platform manifests are modelled
// with the platform clients above the instance code, so they install the parsing here as a hook
// when the application is set up; without it no entry parses.

#include <functional>
#include <memory>
#include <string_view>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update::remote {

using ParsedPackManifest = std::unique_ptr<helpers::modpack::ModpackManifest>;

// Managed state: "manifest.json" as a CurseForge manifest, "modrinth.index.json" as a Modrinth
// index; null for another name, bytes that are not UTF-8 or a manifest that does not parse.
struct PackManifestParser {
  std::function<ParsedPackManifest(std::string_view entry_name, std::string_view bytes)> parse;
};

// Null as above, and when no parser is installed.
ParsedPackManifest parse_pack_manifest_entry(const shell::AppHandle& app, std::string_view entry_name,
                                             std::string_view bytes);

}  // namespace olvex::instance::modpack_update::remote
