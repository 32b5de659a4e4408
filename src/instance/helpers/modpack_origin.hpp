#pragma once
// ModpackOriginInput: where the pages say a new instance comes from (the `origin` argument of
// instance creation): a modpack version on an origin platform, where its archive is fetched
// from and the SHA-1 it must have, a label, the pack's loader kind and, for a pack on disk, its
// path. Texts are taken as given; what they may name is for instance creation to check.
//
// Read from a JSON object by key, in ascending byte order of the keys (the first failing key in
// that order decides the error; unknown keys are skipped unseen), or from an array of the
// values in field order of which the first four are required. platform, projectId, versionId
// and expectedSha1 are required; url, label and localPath take a string or null (none); an
// absent loaderType is Unknown, a null one is refused.

#include <optional>
#include <string>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance {

struct ModpackOriginInput {
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string project_id;
  std::string version_id;
  std::string expected_sha1;
  std::optional<std::string> url;
  std::optional<std::string> label;
  ModLoaderType loader_type = ModLoaderType::Unknown;
  std::optional<std::string> local_path;
  friend bool operator==(const ModpackOriginInput&, const ModpackOriginInput&) = default;
};
// Reading as above. The launcher never writes the record; the writers exist for the codec and
// give the object form with every member.
OLVEX_JSON_DECLARE(ModpackOriginInput)

}  // namespace olvex::instance
