/*
 * Passes an archive entry to the parser installed in the application's state.
 */
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"

namespace olvex::instance::modpack_update::remote {

ParsedPackManifest parse_pack_manifest_entry(const shell::AppHandle& app, std::string_view entry_name,
                                             std::string_view bytes) {
  const auto* parser = app.try_state<PackManifestParser>();
  // An installed hook with an empty function counts as none, because calling it would throw.
  if (parser == nullptr || !parser->parse) return nullptr;
  return parser->parse(entry_name, bytes);
}

}  // namespace olvex::instance::modpack_update::remote
