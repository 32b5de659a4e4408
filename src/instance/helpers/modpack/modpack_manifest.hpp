#pragma once
// One parsed modpack manifest, whatever platform the pack comes from (CurseForge, Modrinth,
// MultiMC): the code that imports, inspects or updates a pack asks it for the game version,
// the loader, the meta information shown before an import, the files to download and the
// folders copied over the instance, without knowing the kind. Each implementation owns its
// parsed manifest and changes nothing; the asynchronous operations can be dropped while they
// wait and leave no state behind. They read the manifest while they run, so the object must
// outlive the awaitables it hands out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_download_item.hpp"
#include "instance/models/instance.hpp"
#include "instance/models/instance_error.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

// The loader a manifest names, as it names it (not yet checked against any version list).
struct PackLoader {
  ModLoaderType type = ModLoaderType::Unknown;
  std::string version;
  friend bool operator==(const PackLoader&, const PackLoader&) = default;
};

// What the pages show of a pack before importing it. Written compact with every key, none as
// null: name, version, description, author, modpackSource, clientVersion, modLoader.
struct ModpackMetaInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> author;
  OtherResourceSource modpack_source = OtherResourceSource::Unknown;
  std::string client_version;
  // A platform pack's resolved against the loader's version list, a MultiMC export's as the pack
  // names it; none when the manifest names no usable loader.
  std::optional<ModLoader> mod_loader;
  friend bool operator==(const ModpackMetaInfo&, const ModpackMetaInfo&) = default;
};
OLVEX_RECORD_DECLARE(ModpackMetaInfo)

// The loader of a pack's meta information: none when the pack names no usable loader (its
// error is dropped), else the pack's loader (Installed, no branch) checked against the version
// list of its kind for `game_version`, whose error is answered as it is.
boost::asio::awaitable<utils::Result<std::optional<ModLoader>, utils::OlvexError>> resolved_pack_loader(
    shell::AppHandle app, std::string game_version, utils::Result<PackLoader, InstanceError> loader);

class ModpackManifest {
 public:
  virtual ~ModpackManifest() = default;

  // The game version the pack is for.
  virtual utils::Result<std::string, InstanceError> client_version() const = 0;
  // The pack's loader kind and version text; "MODPACK_MANIFEST_PARSE_ERROR" when it names none.
  virtual utils::Result<PackLoader, InstanceError> mod_loader() const = 0;
  // The meta information with the loader (resolved where the format asks for it); a manifest
  // without a usable loader gives a null loader rather than an error.
  virtual boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle app) const = 0;
  // The files to download into `target` (the game directory of the instance being made), in
  // the manifest's order. The handle gives the implementations that ask a platform their
  // clients, source order and caches.
  virtual boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> download_items(
      shell::AppHandle app, std::filesystem::path target) const = 0;
  // At least one file the user may leave out.
  virtual bool has_optional_files() const = 0;
  // The archive folders whose contents are copied over the instance, in order.
  virtual std::vector<std::string> override_dirs() const = 0;
  // Memory the pack recommends, in MiB, when the manifest says.
  virtual std::optional<std::uint32_t> recommended_ram() const = 0;
  // The pack's format as its refusals name it: "CurseForge", "Modrinth" or "MultiMC".
  virtual std::string_view format_name() const = 0;
};

}  // namespace olvex::instance::helpers::modpack
