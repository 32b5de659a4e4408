#pragma once
// The local skin backup: before the launcher replaces or clears a player's own skin it keeps
// a copy in "skin-backups" of the application data folder: "index.json" ({"backups": [...]},
// newest first) and "textures/<id>.png". Copies are only ever added.
//
// Two SHA-256 digests in lower-case hex name and compare skins:
// - the backup id: the player's id, width and height (4 bytes little-endian each), then the
//   RGBA bytes as stored;
// - the content hash: width and height (4 bytes big-endian each), then column by column, top
//   to bottom, each pixel as alpha, red, green, blue, the colour zeroed where alpha is 0; the
//   hash the platform wardrobe's entries are compared with.
//
// Index updates (load, change, save) run under one process-wide lock; the index and the
// pictures are written atomically. Failures answer TEXTURE_ERROR (folders, files, pictures, no
// data folder) or PARSE_ERROR (an index that is not one).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "account/account_error.hpp"
#include "account/player_info.hpp"
#include "utils/codec/declare.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::account {

struct LocalSkinBackup {
  std::string id;
  std::string player_id;
  std::string player_name;
  SkinModel model = SkinModel::Default;
  // RFC 3339 in UTC with the offset written "+00:00".
  std::string created_at;
  friend bool operator==(const LocalSkinBackup&, const LocalSkinBackup&) = default;
};
OLVEX_RECORD_DECLARE(LocalSkinBackup)

struct LocalSkinBackupIndex {
  std::vector<LocalSkinBackup> backups;
  friend bool operator==(const LocalSkinBackupIndex&, const LocalSkinBackupIndex&) = default;
};
OLVEX_RECORD_DECLARE(LocalSkinBackupIndex)

std::string texture_content_hash(const utils::image::TextureImage& image);
std::string skin_backup_id(std::string_view player_id, const utils::image::TextureImage& image);

// Where the copies live: the application data folder, or none when it is not known yet.
class SkinBackups {
 public:
  explicit SkinBackups(std::optional<std::filesystem::path> app_data_dir) : data_dir_(std::move(app_data_dir)) {}

  // A missing index is an empty one.
  utils::Result<LocalSkinBackupIndex, AccountError> load_index() const;
  utils::Result<void, AccountError> save_index(const LocalSkinBackupIndex& index) const;
  // Only ids of 0-9 and a-f (not empty) are joined into a path.
  utils::Result<std::filesystem::path, AccountError> texture_path(std::string_view id) const;

  // Copies the player's first SKIN unless it has a source hash, its content hash is among
  // `known_hashes`, or the index holds its backup id already.
  utils::Result<void, AccountError> backup_player_textures(const PlayerInfo& player,
                                                           std::span<const std::string> known_hashes) const;
  // The copy as a SKIN with its model, no preset and no source hash; NOT_FOUND when the index
  // has no such id.
  utils::Result<Texture, AccountError> restore_backup_texture(std::string_view id) const;
  // The copy's PNG file byte for byte (the index is not consulted).
  utils::Result<std::string, AccountError> read_backup_texture_bytes(std::string_view id) const;

 private:
  std::optional<std::filesystem::path> data_dir_;
};

}  // namespace olvex::account
