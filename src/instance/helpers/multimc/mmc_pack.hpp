#pragma once
// The MultiMC pack file "mmc-pack.json" and the pack that holds it. A pack is a ZIP archive with
// the pack file at its top or one or two folders deep, "instance.cfg" beside it and the game
// folder ("minecraft/" or ".minecraft/") below the same folder. The game version and the mod
// loader are told from the components.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/helpers/multimc/instance_cfg.hpp"
#include "instance/models/instance.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/platform_entries.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

using modpack_update::MultiMcCacheRequires;
using modpack_update::MultiMcComponent;

// The two members as the file holds them; other keys are ignored, a key given twice refused.
struct MultiMcPackFile {
  std::vector<MultiMcComponent> components;
  std::uint64_t format_version = 0;
  friend bool operator==(const MultiMcPackFile&, const MultiMcPackFile&) = default;
};
OLVEX_RECORD_DECLARE(MultiMcPackFile)

struct MultiMcManifest {
  std::vector<MultiMcComponent> components;
  std::uint64_t format_version = 1;
  // Never written to the pack file: the folder holding "mmc-pack.json" with its trailing "/"
  // (empty at the top of the archive), the game folder below it, and "instance.cfg".
  std::string root_prefix;
  std::string game_dir;
  InstanceCfg instance_cfg;
  friend bool operator==(const MultiMcManifest&, const MultiMcManifest&) = default;
};

// Entries holding the pack file or the instance configuration are read up to this size.
inline constexpr std::uint64_t kMultiMcTextEntryLimit = 4ull * 1024 * 1024;

// The pack file text: the JSON reader's message with its position on a refusal.
utils::Result<MultiMcPackFile, std::string> parse_mmc_pack(std::string_view text);

// Reads the pack from an open archive. Errors are the archive reader's, the JSON reader's or the
// INI reader's text, or "MODPACK_MANIFEST_PARSE_ERROR" when no entry qualifies as the pack file.
utils::Result<MultiMcManifest, std::string> read_mmc_pack(zip_t* archive);
// The same with the pack file's bytes read by `read_pack_file` from the folder found for it (its
// root prefix); a reader with caps and texts of its own is the one that applies.
using PackFileReader = std::function<utils::Result<std::string, std::string>(std::string_view root, zip_t* archive)>;
utils::Result<MultiMcManifest, std::string> read_mmc_pack(zip_t* archive, const PackFileReader& read_pack_file);
// The same for the archive file at `path` (libzip's text when it cannot be opened).
utils::Result<MultiMcManifest, std::string> read_mmc_pack_file(const std::filesystem::path& path);

// Two-space indented; "components" then "formatVersion", every component key written (null
// for what is absent); no final line break.
std::string write_mmc_pack(const MultiMcManifest& manifest);

// "version", else "cachedVersion", else none.
const std::optional<std::string>& component_version(const MultiMcComponent& component);

// The version of the first "net.minecraft" component; MODPACK_MANIFEST_PARSE_ERROR without one.
utils::Result<std::string, InstanceError> multimc_game_version_from_components(const MultiMcManifest& manifest);
// The first Forge, NeoForge, Fabric or Quilt loader component with its version;
// MODPACK_MANIFEST_PARSE_ERROR without one.
utils::Result<std::pair<ModLoaderType, std::string>, InstanceError> multimc_loader_from_components(
    const MultiMcManifest& manifest);

}  // namespace olvex::instance::helpers::multimc
