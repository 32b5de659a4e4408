#pragma once
// A modpack archive that single entries are read from by range requests: its platform,
// version, address and SHA-1. The plan cache keeps it as the "range" of its diff sources; the
// archive's central directory is a tasks::download::ZipListing.

#include <string>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::modpack_update {

// The platform a modpack archive comes from: the platforms of a modpack origin.
using ModpackPlatform = OriginPlatform;

struct RangeArchive {
  ModpackPlatform platform = ModpackPlatform::Modrinth;
  std::string version_id;
  std::string url;
  std::string sha1;
  friend bool operator==(const RangeArchive&, const RangeArchive&) = default;
};
OLVEX_RECORD_DECLARE(RangeArchive)

}  // namespace olvex::instance::modpack_update
