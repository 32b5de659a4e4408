// Local copies of replaced skins: the two digests, when a copy is taken, and reading one back.

#include <gtest/gtest.h>

#include <thread>

#include "account/skin_backup.hpp"
#include "account_test_support.hpp"
#include "support/temp_dir.hpp"
#include "utils/image/image_decode.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using utils::image::TextureImage;

// The byte count has to equal w * h * 4, since value() is taken unchecked: the 24 bytes below fit
// both 2x3 and 3x2.
TextureImage picture(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
  return TextureImage::from_rgba(w, h, std::move(rgba)).value();
}

// 2 wide, 3 tall; two pixels fully transparent.
const std::vector<std::uint8_t> kPixels = {255, 0, 0, 255, 0, 255, 0, 128, 10, 20, 30, 0,
                                           0,   0, 255, 255, 1, 2, 3, 4, 200, 100, 50, 0};
// The same with other colours behind the transparent pixels.
const std::vector<std::uint8_t> kHiddenChanged = {255, 0, 0, 255, 0, 255, 0, 128, 99, 99, 99, 0,
                                                  0,   0, 255, 255, 1, 2, 3, 4, 0, 0, 0, 0};
// The Alex id used below has the same UUID, so those two ids differ by name alone.
const std::string kSteve = "Steve:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(SkinDigests, MatchTheirDefinitionsByteForByte) {
  // Expected values from Python's hashlib over the bytes the definitions name.
  EXPECT_EQ(texture_content_hash(picture(kPixels, 2, 3)),
            "bb2f275d3f2c0fe726833aecb2ff90843ab895fc80974ba29f5c3f7c09af4c10");
  // The colour behind a fully transparent pixel does not count: 10, 20, 30, 0 and 99, 99, 99, 0
  // give one content hash.
  EXPECT_EQ(texture_content_hash(picture(kHiddenChanged, 2, 3)),
            "bb2f275d3f2c0fe726833aecb2ff90843ab895fc80974ba29f5c3f7c09af4c10");
  // The same 24 bytes laid out 3 wide and 2 tall hash differently, so the dimensions are part of
  // the digest.
  EXPECT_EQ(texture_content_hash(picture(kPixels, 3, 2)),
            "e1006f6dd4a5147a655813a1fd793f4f47aab51b8618875ff28a4289b7c87c13");
  EXPECT_EQ(skin_backup_id(kSteve, picture(kPixels, 2, 3)),
            "7b1e085c76d236f0c9bfd41fc129293107e51190da58e86f904a719a5054925c");
  // The backup id, unlike the content hash, does change with the hidden colours.
  EXPECT_EQ(skin_backup_id(kSteve, picture(kHiddenChanged, 2, 3)),
            "f9662ce8e7fe54eb5745676bf2628ce7c0974745e32255ff38f0711624be3eb7");
  // Equal pixels on another player get another id, so two players never share one copy.
  EXPECT_EQ(skin_backup_id("Alex:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e", picture(kPixels, 2, 3)),
            "edcac591f7cf73fd9ab556608ad750e64360375792b0ecd9c447f992b8d32867");
  EXPECT_EQ(skin_backup_id(kSteve, picture(kPixels, 3, 2)),
            "53a1a78598b9b444ef6bb1f7e0200e36ccc03ecdf3f141273e5e811d593f9a56");
}

class SkinBackupTest : public ::testing::Test {
 protected:
  // The cape comes first, so a backup has to pick the skin by its type and not by position; tests
  // reach the skin as textures[1]. Slim is set to see the model carried into the index and back.
  PlayerInfo wearing(const std::string& name, TextureImage image) {
    PlayerInfo player = offline_player(name, "0f8fad5b-d9cb-469f-a165-70867728950e");
    player.textures = {skin(opaque(64, 32), TextureType::Cape), skin(std::move(image))};
    player.textures[1].model = SkinModel::Slim;
    return player;
  }
  // Counts every entry in the folder, so a leftover temporary file would show up too. The iterator
  // throws on a missing folder, hence the check for the case where nothing was copied.
  std::size_t pictures() const {
    const fs::path folder = dir_ / "skin-backups" / "textures";
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  // Declared before backups_, which is built from its path and must be destroyed first.
  olvex::test::TempDir dir_{"olvex-skins"};
  SkinBackups backups_{dir_.path()};
};

TEST_F(SkinBackupTest, CopiesEachSkinOncePerPlayerNewestFirst) {
  const PlayerInfo steve = wearing("Steve", opaque(64, 64));
  ASSERT_TRUE(backups_.backup_player_textures(steve, {}));
  // A repeat succeeds but adds nothing: three calls leave two entries.
  ASSERT_TRUE(backups_.backup_player_textures(steve, {}));
  const PlayerInfo alex = wearing("Alex", opaque(64, 64));
  ASSERT_TRUE(backups_.backup_player_textures(alex, {}));
  auto index = backups_.load_index();
  ASSERT_TRUE(index);
  ASSERT_EQ(index->backups.size(), 2u);
  EXPECT_EQ(index->backups[0].player_id, alex.id);
  EXPECT_EQ(index->backups[1].player_id, steve.id);
  EXPECT_EQ(index->backups[0].model, SkinModel::Slim);
  EXPECT_TRUE(index->backups[0].created_at.ends_with("+00:00")) << index->backups[0].created_at;
  // Both skins have the same pixels, yet there are two files because the id includes the player.
  EXPECT_EQ(pictures(), 2u);

  auto restored = backups_.restore_backup_texture(index->backups[1].id);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->image, steve.textures[1].image);
  EXPECT_EQ(restored->model, SkinModel::Slim);
  EXPECT_FALSE(restored->preset || restored->source_hash);
  auto bytes = backups_.read_backup_texture_bytes(index->backups[1].id);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, read_text(*backups_.texture_path(index->backups[1].id)));
}

TEST_F(SkinBackupTest, SkinsThatNeedNoCopy) {
  PlayerInfo from_platform = wearing("A", opaque(64, 64));
  from_platform.textures[1].source_hash = "h";
  PlayerInfo cape_only = wearing("B", opaque(64, 64));
  cape_only.textures.pop_back();
  const PlayerInfo known = wearing("C", picture(kPixels, 2, 3));
  // The known hash comes from the picture with other hidden colours, so the match must go by
  // content hash and not by raw bytes.
  const std::vector<std::string> hashes = {texture_content_hash(picture(kHiddenChanged, 2, 3))};
  for (const PlayerInfo& player : {from_platform, cape_only, known}) {
    // Skipping a skin counts as success, not as an error.
    ASSERT_TRUE(backups_.backup_player_textures(player, hashes));
  }
  EXPECT_EQ(backups_.load_index()->backups.size(), 0u);
  EXPECT_EQ(pictures(), 0u);
}

TEST_F(SkinBackupTest, Failures) {
  EXPECT_EQ(SkinBackups(std::nullopt).backup_player_textures(wearing("A", opaque(8, 8)), {}).error(),
            AccountError::TextureError);
  // "abc" is lowercase hex, so the failure is the missing entry and not the form of the id.
  EXPECT_EQ(backups_.restore_backup_texture("abc").error(), AccountError::NotFound);
  // Empty, uppercase, path-like and non-hex ids are refused before a path is returned; "../x"
  // would otherwise lead out of the textures folder.
  for (const char* id : {"", "ABC", "../x", "12g"}) {
    EXPECT_EQ(backups_.texture_path(id).error(), AccountError::TextureError) << id;
  }
  // An entry with nothing but an id does not parse. The backup must then fail and leave the file
  // byte for byte, rather than start a new index over it.
  write_text(dir_ / "skin-backups" / "index.json", R"({"backups":[{"id":"x"}]})");
  EXPECT_EQ(backups_.backup_player_textures(wearing("A", opaque(8, 8)), {}).error(), AccountError::ParseError);
  EXPECT_EQ(read_text(dir_ / "skin-backups" / "index.json"), R"({"backups":[{"id":"x"}]})") << "never repaired";
  // An unknown field is tolerated, and the same object reads the index again after the earlier
  // failure.
  write_text(dir_ / "skin-backups" / "index.json", R"({"backups":[],"other":1})");
  EXPECT_TRUE(backups_.load_index());
}

// All threads share one SkinBackups. Were two to read the index before either wrote it, one entry
// would be lost and the count would fall below 8. The pixels are equal, but the names P0 to P7
// keep the ids apart.
TEST_F(SkinBackupTest, CopiesTakenAtOnceAllReachTheIndex) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([this, i] {
      EXPECT_TRUE(backups_.backup_player_textures(wearing("P" + std::to_string(i), opaque(16, 16)), {}));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(backups_.load_index()->backups.size(), 8u);
  EXPECT_EQ(pictures(), 8u);
}

}  // namespace
}  // namespace olvex::account
