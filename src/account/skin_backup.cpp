/*
 * Keeps copies of players' skins on disk: one PNG per copy, named by its id, and one index that
 * lists them. backup_player_textures hashes the skin, then under the index mutex loads the index,
 * writes the picture and saves the changed index. Restoring goes from the index entry to the PNG
 * and joins the two into a texture. Two different hashes are in use: texture_content_hash
 * recognises pictures that are already known, while skin_backup_id names a copy of one player.
 */
#include "account/skin_backup.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/hex.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/utc_time.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(LocalSkinBackup, "LocalSkinBackup", Lenient,
                    field("id", &LocalSkinBackup::id, Required),
                    field("playerId", &LocalSkinBackup::player_id, Required),
                    field("playerName", &LocalSkinBackup::player_name, Required),
                    field("model", &LocalSkinBackup::model, Required),
                    field("createdAt", &LocalSkinBackup::created_at, Required));

OLVEX_RECORD_DEFINE(LocalSkinBackupIndex, "LocalSkinBackupIndex", Lenient,
                    field("backups", &LocalSkinBackupIndex::backups, Required));

namespace {

constexpr std::string_view kFolder = "skin-backups";
constexpr std::string_view kIndexName = "index.json";
constexpr std::string_view kTexturesFolder = "textures";

// Copies are taken by commands that may run at once; the index is read, changed and written
// whole, so those steps run one caller at a time.
std::mutex& index_mutex() {
  // Shared by all SkinBackups objects of the process; C++ makes the first initialisation of a
  // local static thread-safe.
  static std::mutex mutex;
  return mutex;
}

// A SHA-256 run fed in pieces. Call the update methods in the order the bytes should count, then
// hex() once, since finishing the digest ends the context's use.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
  // Least significant byte first: 64 is fed as 40 00 00 00 in hex, whereas u32_be feeds 00 00 00
  // 40. The two hashes below differ in this, so the helpers are not interchangeable.
  void u32_le(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    update(b, 4);
  }
  void u32_be(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    update(b, 4);
  }
  // A SHA-256 digest has 32 bytes, which gives 64 lower-case hex characters, the alphabet valid_id
  // accepts.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &length);
    return utils::hex_lower(std::span(digest, length));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Ids become file names, so only lower-case hex digits pass. A separator or a dot is refused, and
// the length is not checked.
bool valid_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Hashes what is visible: the size, then the pixels column by column as alpha, red, green, blue. A
// pixel (10, 20, 30, 255) feeds 255, 10, 20, 30, but with alpha 0 it feeds four zeros, so colours
// hidden under full transparency make no difference. The result is compared with known_hashes, so
// a change of byte order or traversal would stop the matches.
std::string texture_content_hash(const utils::image::TextureImage& image) {
  Sha256 sha;
  sha.u32_be(image.width());
  sha.u32_be(image.height());
  const auto pixels = image.pixels();
  // One buffer is reused for each column, so the digest is updated once per column and not once
  // per pixel.
  std::vector<std::uint8_t> column;
  column.reserve(static_cast<std::size_t>(image.height()) * 4);
  for (std::uint32_t x = 0; x < image.width(); ++x) {
    column.clear();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
      const bool hidden = p[3] == 0;
      column.push_back(p[3]);
      column.push_back(hidden ? 0 : p[0]);
      column.push_back(hidden ? 0 : p[1]);
      column.push_back(hidden ? 0 : p[2]);
    }
    sha.update(column.data(), column.size());
  }
  return sha.hex();
}

// Mixes in the player id, so the same picture gives two players separate copies. Pixels go in raw
// and in row order, including colours under transparent pixels. Existing copies are found by this
// value: with another recipe a skin already saved would be stored a second time.
std::string skin_backup_id(std::string_view player_id, const utils::image::TextureImage& image) {
  Sha256 sha;
  sha.update(player_id.data(), player_id.size());
  sha.u32_le(image.width());
  sha.u32_le(image.height());
  sha.update(image.pixels().data(), image.pixels().size());
  return sha.hex();
}

utils::Result<LocalSkinBackupIndex, AccountError> SkinBackups::load_index() const {
  if (!data_dir_) return utils::fail(AccountError::TextureError);
  const std::filesystem::path path = *data_dir_ / kFolder / kIndexName;
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return LocalSkinBackupIndex{};
  auto text = utils::read_file(path);
  // An index that cannot be read or decoded is an error and not an empty list; otherwise the next
  // copy would save a new index over it and lose the older entries.
  if (!text) return utils::fail(AccountError::TextureError);
  LocalSkinBackupIndex index;
  if (!codec::decode_text(*text, index)) return utils::fail(AccountError::ParseError);
  return index;
}

// Replaces the whole index and takes no lock itself. A caller that changes the index must hold
// index_mutex from load to save, or it could overwrite an entry added in between. Locking here as
// well would deadlock, as std::mutex is not recursive.
utils::Result<void, AccountError> SkinBackups::save_index(const LocalSkinBackupIndex& index) const {
  if (!data_dir_) return utils::fail(AccountError::TextureError);
  auto saved = storage::save_json_file(index, *data_dir_ / kFolder / kIndexName);
  if (!saved) {
    return utils::fail(saved.error().step == storage::SaveStep::encode ? AccountError::ParseError
                                                                         : AccountError::TextureError);
  }
  return utils::ok;
}

utils::Result<std::filesystem::path, AccountError> SkinBackups::texture_path(std::string_view id) const {
  // The id is checked before it becomes part of a path, so reads and writes of pictures both pass
  // this test.
  if (!data_dir_ || !valid_id(id)) return utils::fail(AccountError::TextureError);
  return *data_dir_ / kFolder / kTexturesFolder / (std::string(id) + ".png");
}

// Saves the player's first Skin texture unless it is already accounted for. A player without a
// skin, a skin with a source hash, a hash in known_hashes and a copy already in the index all
// count as success with nothing written.
utils::Result<void, AccountError> SkinBackups::backup_player_textures(const PlayerInfo& player,
                                                                      std::span<const std::string> known_hashes) const {
  const auto skin = std::find_if(player.textures.begin(), player.textures.end(),
                                 [](const Texture& t) { return t.texture_type == TextureType::Skin; });
  if (skin == player.textures.end() || skin->source_hash) return utils::ok;
  const std::string hash = texture_content_hash(skin->image);
  if (std::find(known_hashes.begin(), known_hashes.end(), hash) != known_hashes.end()) return utils::ok;
  const std::string id = skin_backup_id(player.id, skin->image);

  // The hashing is done before this point to keep the locked part short. From here the check for
  // an existing id and the save form one step, so two callers with the same skin cannot both add
  // it.
  std::lock_guard lock(index_mutex());
  OLVEX_TRY(LocalSkinBackupIndex index, load_index());
  if (std::any_of(index.backups.begin(), index.backups.end(), [&](const LocalSkinBackup& b) { return b.id == id; })) {
    return utils::ok;
  }
  OLVEX_TRY(const std::filesystem::path path, texture_path(id));
  auto png = utils::image::encode_png_texture(skin->image.pixels(), skin->image.width(), skin->image.height());
  if (!png) return utils::fail(AccountError::TextureError);
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  // The picture is written before the index. If the save then fails, an unlisted PNG remains,
  // which a later attempt writes again under the same id; the reverse order could list a copy that
  // has no picture.
  if (!utils::create_dir_all(path.parent_path()) || !utils::write_file_atomically(path, bytes)) {
    return utils::fail(AccountError::TextureError);
  }
  // New copies go to the front, so the index runs from newest to oldest.
  index.backups.insert(index.backups.begin(),
                       LocalSkinBackup{id, player.id, player.name, skin->model,
                                       utils::format_rfc3339_offset(utils::UtcTime::now())});
  return save_index(index);
}

utils::Result<Texture, AccountError> SkinBackups::restore_backup_texture(std::string_view id) const {
  OLVEX_TRY(const LocalSkinBackupIndex index, load_index());
  const auto copy = std::find_if(index.backups.begin(), index.backups.end(),
                                 [&](const LocalSkinBackup& b) { return b.id == id; });
  // An id missing from the index is NotFound even if its PNG exists, because the entry is needed
  // for the model.
  if (copy == index.backups.end()) return utils::fail(AccountError::NotFound);
  OLVEX_TRY(const std::string bytes, read_backup_texture_bytes(id));
  auto image = utils::image::decode_image(as_bytes(bytes));
  if (!image) return utils::fail(AccountError::TextureError);
  Texture texture;
  texture.texture_type = TextureType::Skin;
  texture.image = std::move(*image);
  // The model comes from the index entry, since decoding the PNG yields only the picture.
  texture.model = copy->model;
  return texture;
}

// Gives the PNG bytes undecoded and does not consult the index. A malformed id and an unreadable
// file both end as TextureError.
utils::Result<std::string, AccountError> SkinBackups::read_backup_texture_bytes(std::string_view id) const {
  OLVEX_TRY(const std::filesystem::path path, texture_path(id));
  auto bytes = utils::read_file(path);
  if (!bytes) return utils::fail(AccountError::TextureError);
  return std::move(bytes).value();
}

}  // namespace olvex::account
