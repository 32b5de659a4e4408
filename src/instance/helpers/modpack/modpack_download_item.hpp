#pragma once
// One file that a modpack import downloads: the download itself (source, fallbacks,
// destination, expected SHA-1), its expected size, its identity across versions of the pack
// ("modrinth:<project>", "curseforge:<project>" or the path key of its path), and whether the
// pack lets the user leave it out.

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/net/download_param.hpp"

namespace olvex::instance::helpers::modpack {

struct ModpackDownloadItem {
  tasks::net::DownloadParam download;
  std::optional<std::uint64_t> size;
  std::string key;
  bool optional = false;
  friend bool operator==(const ModpackDownloadItem&, const ModpackDownloadItem&) = default;
};

}  // namespace olvex::instance::helpers::modpack
