/*
 * Builds resource packs as zip files and as folders under a temporary directory, reads them back
 * and checks the name, description and icon that result. Pictures come from gradient, whose pixels
 * record their own coordinates, so a scaled icon shows which source pixel each sample came from.
 * png_of turns such a picture into the bytes stored as pack.png. A pack that was read is finally
 * moved into pack_item, so its icon and description have to be checked before that call.
 */
#include "instance/helpers/resourcepack/resource_pack.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "instance/helpers/resourcepack/../helpers_test_support.hpp"
#include "support/temp_dir.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::instance::helpers::resourcepack {
namespace {

namespace fs = std::filesystem;
using utils::image::TextureImage;

// A width x height picture whose pixel (x, y) holds x and y in red and green.
TextureImage gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The casts wrap above 255, so coordinates stay readable only for pictures up to 256 pixels
      // a side; the largest used here is 128.
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
    }
  }
  return std::move(TextureImage::from_rgba(width, height, std::move(rgba)).value());
}

std::string png_of(const TextureImage& image) {
  auto png = utils::image::encode_png_texture(image.pixels(), image.width(), image.height());
  return std::string(png->begin(), png->end());
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the bytes are on file
  // before a reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ResourcePack, StemsOfFileAndFolderNames) {
  // Only the last dot splits off an extension, so "b1.2.zip" keeps "b1.2", and a name whose only
  // dot comes first is kept whole.
  const std::pair<const char*, const char*> cases[] = {
      {"pack.zip", "pack"}, {"b1.2.zip", "b1.2"}, {".png", ".png"}, {"noext", "noext"}, {"a.", "a"}};
  for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem_of(name), stem);
}

TEST(ResourcePack, DescriptionOnlyFromAStringUnderPack) {
  EXPECT_EQ(*pack_description(R"({"pack":{"pack_format":15,"description":"Faithful"}})"), "Faithful");
  // The text starts with a UTF-8 byte order mark, which must be skipped before parsing.
  EXPECT_EQ(*pack_description("\xEF\xBB\xBF{\"pack\":{\"description\":\"bom\"}}"), "bom");
  // Valid JSON of the wrong shape gives an empty description; an error is kept for text that does
  // not parse.
  for (const char* text : {R"({"pack":{"description":{"text":"x"}}})", R"({"pack":{"description":["x"]}})",
                           R"({"pack":{}})", R"([1])", R"({"pack":"x"})"}) {
    EXPECT_EQ(*pack_description(text), "") << text;
  }
  EXPECT_FALSE(pack_description("{not json"));
}

TEST(ResourcePack, ZipPacks) {
  test::TempDir tmp;
  const fs::path zip = tmp.path() / "a.zip";
  testing::write_zip(zip, {{"pack.mcmeta", R"({"pack":{"description":{"text":"component"}}})"},
                           {"pack.png", png_of(gradient(128, 128))}});
  auto pack = read_zip_resource_pack(zip);
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(pack->description, "");
  ASSERT_TRUE(pack->icon);
  const TextureImage icon = icon_of_size(*pack->icon);
  ASSERT_EQ(icon.width(), 64u);
  // Every second source pixel, starting at pixel 1.
  EXPECT_EQ(icon.pixels()[0], 1);
  // Each pixel takes four bytes, so index 1 is the green of the first pixel, source row 1, and
  // index 4 is the red of the second pixel, source column 3.
  EXPECT_EQ(icon.pixels()[1], 1);
  EXPECT_EQ(icon.pixels()[4], 3);
  auto item = pack_item(zip, std::move(*pack));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "a");
  auto decoded = utils::image::decode_image(*utils::image::base64_decode(*item->icon_src));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width(), 64u);
  EXPECT_EQ(decoded->height(), 64u);

  const fs::path bare = tmp.path() / "bare.zip";
  testing::write_zip(bare, {{"assets/x.txt", "x"}});
  auto missing = read_zip_resource_pack(bare);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "pack.mcmeta not found in zip file '" + bare.string() + "'");

  const fs::path bad_icon = tmp.path() / "bad_icon.zip";
  // A picture that cannot be decoded costs the pack its icon but not its description.
  testing::write_zip(bad_icon, {{"pack.mcmeta", R"({"pack":{"description":"d"}})"}, {"pack.png", "not a picture"}});
  auto no_icon = read_zip_resource_pack(bad_icon);
  ASSERT_TRUE(no_icon);
  EXPECT_EQ(no_icon->description, "d");
  EXPECT_FALSE(no_icon->icon);
  EXPECT_FALSE(pack_item(bad_icon, std::move(*no_icon))->icon_src);

  const fs::path big_meta = tmp.path() / "big.zip";
  // The description alone is kMaxMetadataBytes long, so with the JSON around it the entry exceeds
  // the limit. The pack is still read, with an empty description.
  testing::write_zip(big_meta, {{"pack.mcmeta", R"({"pack":{"description":")" + std::string(kMaxMetadataBytes, 'x') + "\"}}"}});
  EXPECT_EQ(read_zip_resource_pack(big_meta)->description, "");

  write_file(tmp.path() / "index.json", "{}");
  EXPECT_FALSE(read_zip_resource_pack(tmp.path() / "index.json"));
}

TEST(ResourcePack, FolderPacksAndIconSizes) {
  test::TempDir tmp;
  const fs::path folder = tmp.path() / "My.Pack";
  write_file(folder / "pack.mcmeta", R"({"pack":{"description":"folder"}})");
  write_file(folder / "pack.png", png_of(gradient(16, 8)));
  auto pack = read_folder_resource_pack(folder);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->description, "folder");
  const TextureImage icon = icon_of_size(*pack->icon);
  EXPECT_EQ(icon.width(), 64u);
  EXPECT_EQ(icon.height(), 64u);
  // The sample at column 63 maps to 63 * 16 / 64, which truncates to 15; the row likewise gives 63
  // * 8 / 64, truncated to 7. The 16 x 8 picture is stretched to a square.
  EXPECT_EQ(icon.pixels()[(63 * 64 + 63) * 4], 15);      // the last column of 16
  EXPECT_EQ(icon.pixels()[(63 * 64 + 63) * 4 + 1], 7);   // the last row of 8
  // Folder names go through the same stem rule as file names, so ".Pack" is dropped.
  EXPECT_EQ(pack_item(folder, std::move(*pack))->name, "My");
  EXPECT_FALSE(read_folder_resource_pack(tmp.path() / "empty"));
  write_file(tmp.path() / "broken" / "pack.mcmeta", "{");
  EXPECT_FALSE(read_folder_resource_pack(tmp.path() / "broken"));
  const TextureImage same = gradient(64, 64);
  EXPECT_EQ(icon_of_size(same), same);
}

}  // namespace
}  // namespace olvex::instance::helpers::resourcepack
