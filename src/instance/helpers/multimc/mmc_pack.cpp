#include "instance/helpers/multimc/mmc_pack.hpp"

#include <algorithm>
#include <optional>

#include "instance/models/instance_error.hpp"
#include "utils/codec/record.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::helpers::multimc {

OLVEX_RECORD_DEFINE(MultiMcPackFile, "MultiMcPackFile", Lenient,
                    field("components", &MultiMcPackFile::components, Required),
                    field("formatVersion", &MultiMcPackFile::format_version, Required));

namespace {

using utils::fail;

constexpr std::string_view kPackFile = "mmc-pack.json";

struct NamedEntry {
  std::string name;
  zip_uint64_t index = 0;
  bool link = false;
};

// Entry names as text: UTF-8 as stored, code page 437 where the stored bytes are not UTF-8.
utils::Result<std::vector<NamedEntry>, std::string> entry_names(zip_t* archive) {
  std::vector<NamedEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  entries.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(std::string(zip_strerror(archive)));
    std::string name(raw);
    if (!utils::is_valid_utf8(name)) {
      const char* converted = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
      if (converted == nullptr) return fail(std::string(zip_strerror(archive)));
      name = utils::utf8_lossy(converted);
    }
    const bool link = utils::zip_entry_info(archive, index, raw).kind == utils::ZipEntryKind::Link;
    entries.push_back({std::move(name), index, link});
  }
  return entries;
}

// A link entry holds its target, not the file it names: it never counts as the pack file or
// the instance configuration.
const NamedEntry* find_file(const std::vector<NamedEntry>& entries, std::string_view name) {
  for (const NamedEntry& entry : entries) {
    if (!entry.link && entry.name == name) return &entry;
  }
  return nullptr;
}

bool can_open(zip_t* archive, zip_uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return false;
  zip_fclose(file);
  return true;
}

// The whole entry, refused past `limit` bytes whatever its header declares.
utils::Result<std::string, std::string> read_capped(zip_t* archive, const NamedEntry& entry, std::uint64_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, entry.index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit) {
    return fail(utils::ZipError::size_limit_exceeded(stat.size, limit).to_string());
  }
  auto reader = utils::zip_entry_reader(archive, entry.index);
  if (!reader) return fail(std::move(reader).error());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = (*reader)(buffer, sizeof buffer);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    bytes.append(buffer, *got);
    if (bytes.size() > limit) return fail(utils::ZipError::size_limit_exceeded(bytes.size(), limit).to_string());
  }
  return bytes;
}

utils::Result<std::string, std::string> read_text_entry(zip_t* archive, const std::vector<NamedEntry>& entries,
                                                        const std::string& name) {
  const NamedEntry* entry = find_file(entries, name);
  if (entry == nullptr) return fail(utils::ZipError::file_not_found().to_string());
  auto bytes = read_capped(archive, *entry, kMultiMcTextEntryLimit);
  if (!bytes) return fail(std::move(bytes).error());
  if (!utils::is_valid_utf8(*bytes)) return fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, "stream did not contain valid UTF-8").to_string());
  return std::move(bytes).value();
}

// The folder of the first entry named "mmc-pack.json" at most two folders deep; an exact
// top-level entry wins over all.
utils::Result<std::string, std::string> find_root_prefix(zip_t* archive, const std::vector<NamedEntry>& entries) {
  if (const NamedEntry* top = find_file(entries, kPackFile); top != nullptr && can_open(archive, top->index)) return std::string();
  for (const NamedEntry& entry : entries) {
    if (!can_open(archive, entry.index)) return fail(std::string(zip_strerror(archive)));
    if (entry.link) continue;
    const std::size_t slash = entry.name.rfind('/');
    if (slash == std::string::npos || entry.name.substr(slash + 1) != kPackFile) continue;
    const std::string_view folders = std::string_view(entry.name).substr(0, slash);
    if (std::count(folders.begin(), folders.end(), '/') > 1) continue;
    return entry.name.substr(0, slash + 1);
  }
  return fail(std::string(code_text(InstanceError::ModpackManifestParseError)));
}

}  // namespace

utils::Result<MultiMcPackFile, std::string> parse_mmc_pack(std::string_view text) {
  MultiMcPackFile file;
  if (auto read = codec::decode_text(text, file); !read) return fail(read.error().to_string());
  return file;
}

utils::Result<MultiMcManifest, std::string> read_mmc_pack(zip_t* archive) {
  return read_mmc_pack(archive, nullptr);
}

utils::Result<MultiMcManifest, std::string> read_mmc_pack(zip_t* archive, const PackFileReader& read_pack_file) {
  OLVEX_TRY(const std::vector<NamedEntry> entries, entry_names(archive));
  OLVEX_TRY(std::string root, find_root_prefix(archive, entries));
  std::string pack_text;
  if (read_pack_file) {
    OLVEX_TRY(pack_text, read_pack_file(root, archive));
    if (!utils::is_valid_utf8(pack_text)) {
      return fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, "stream did not contain valid UTF-8").to_string());
    }
  } else {
    OLVEX_TRY(pack_text, read_text_entry(archive, entries, root + std::string(kPackFile)));
  }
  OLVEX_TRY(MultiMcPackFile file, parse_mmc_pack(pack_text));
  OLVEX_TRY(const std::string cfg_text, read_text_entry(archive, entries, root + "instance.cfg"));
  OLVEX_TRY(InstanceCfg cfg, read_instance_cfg(cfg_text));
  const std::string plain_game_dir = root + "minecraft/";
  bool plain = false;
  for (const NamedEntry& entry : entries) plain = plain || entry.name.starts_with(plain_game_dir);
  MultiMcManifest manifest;
  manifest.components = std::move(file.components);
  manifest.format_version = file.format_version;
  manifest.root_prefix = std::move(root);
  manifest.game_dir = plain ? "minecraft/" : ".minecraft/";
  manifest.instance_cfg = std::move(cfg);
  return manifest;
}

utils::Result<MultiMcManifest, std::string> read_mmc_pack_file(const std::filesystem::path& path) {
  OLVEX_TRY(utils::ZipArchive archive, utils::open_zip_archive(path));
  return read_mmc_pack(archive.get());
}

std::string write_mmc_pack(const MultiMcManifest& manifest) {
  const MultiMcPackFile file{manifest.components, manifest.format_version};
  // Texts, flags and lists only: the writer has nothing here that it could refuse.
  return codec::encode_pretty(file).value();
}

const std::optional<std::string>& component_version(const MultiMcComponent& component) {
  return component.version ? component.version : component.cached_version;
}

utils::Result<std::string, InstanceError> multimc_game_version_from_components(const MultiMcManifest& manifest) {
  for (const MultiMcComponent& component : manifest.components) {
    if (component.uid != "net.minecraft") continue;
    if (const auto& version = component_version(component)) return *version;
    break;
  }
  return fail(InstanceError::ModpackManifestParseError);
}

utils::Result<std::pair<ModLoaderType, std::string>, InstanceError> multimc_loader_from_components(
    const MultiMcManifest& manifest) {
  static constexpr std::pair<std::string_view, ModLoaderType> kLoaders[] = {
      {"net.minecraftforge", ModLoaderType::Forge},
      {"net.neoforged", ModLoaderType::NeoForge},
      {"net.fabricmc.fabric-loader", ModLoaderType::Fabric},
      {"org.quiltmc.quilt-loader", ModLoaderType::Quilt},
  };
  for (const MultiMcComponent& component : manifest.components) {
    for (const auto& [uid, kind] : kLoaders) {
      if (component.uid != uid) continue;
      if (const auto& version = component_version(component)) return std::pair{kind, *version};
      return fail(InstanceError::ModpackManifestParseError);
    }
  }
  return fail(InstanceError::ModpackManifestParseError);
}

}  // namespace olvex::instance::helpers::multimc
