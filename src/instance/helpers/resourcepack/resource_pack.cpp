/*
 * Reads the description and icon of a resource pack from an archive or a folder and shapes them
 * into a list item. Either reader fills a `PackContent`, which `pack_item` then combines with the
 * path, scaling the icon and encoding it as Base64 text. The metadata decides whether a pack is
 * accepted at all, while a problem in reading or decoding the icon only leaves it out. Both
 * sources are read in blocks against a size limit, so a huge entry is not loaded whole.
 */
#include "instance/helpers/resourcepack/resource_pack.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "utils/codec/record.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::helpers::resourcepack {

OLVEX_RECORD_DEFINE(ResourcePackInfo, "ResourcePackInfo", Lenient,
                    field("name", &ResourcePackInfo::name, Defaulted),
                    field("description", &ResourcePackInfo::description, Defaulted),
                    field("iconSrc", &ResourcePackInfo::icon_src, Optional),
                    field("filePath", &ResourcePackInfo::file_path, Defaulted));

namespace {

constexpr std::string_view kMetadataName = "pack.mcmeta";
constexpr std::string_view kIconName = "pack.png";

// Discarding closes the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The outcomes stay apart because callers treat them differently: absent or unreadable metadata
// rejects the pack, oversized metadata only costs it the description.
enum class EntryRead { Missing, TooLarge, Failed, Read };

// One entry whole, unless it is larger than `limit`.
EntryRead read_entry(zip_t* archive, std::string_view name, std::size_t limit, std::string& out, std::string& error) {
  // The C library needs a terminated string, which a string view does not promise.
  const std::string owned(name);
  // Without flags the full entry name must match, including case, so a "pack.png" inside a
  // subfolder of the archive is not found.
  const zip_int64_t index = zip_name_locate(archive, owned.c_str(), 0);
  if (index < 0) return EntryRead::Missing;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // When the archive states a size, an oversized entry is turned away before any of it is
  // decompressed. The valid bit is tested because the size field may be unset.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > limit)
    return EntryRead::TooLarge;
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) {
    error = zip_strerror(archive);
    return EntryRead::Failed;
  }
  out.clear();
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      error = zip_file_strerror(file.get());
      return EntryRead::Failed;
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
    // The bytes really read are counted as well, since the stated size may be absent or wrong.
    // With a limit of 1,048,576 an entry of exactly that length passes and one byte more is too
    // large; `out` exceeds the limit by at most one buffer.
    if (out.size() > limit) return EntryRead::TooLarge;
  }
  return EntryRead::Read;
}

enum class FileRead { Failed, TooLarge, Read };

FileRead read_file_capped(const std::filesystem::path& path, std::size_t limit, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::Failed;
  out.clear();
  char buffer[64 * 1024];
  // The last, shorter block makes `read` report failure although it delivered bytes, so `gcount`
  // is checked too. A file of 100,000 bytes arrives as 65,536 and then 34,464; the next attempt
  // delivers none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (out.size() > limit) return FileRead::TooLarge;
  }
  // Reaching the end sets the fail bit as well, so only the bad bit tells a real read error from a
  // normal finish.
  return in.bad() ? FileRead::Failed : FileRead::Read;
}

std::optional<utils::image::TextureImage> icon_from(const std::string& bytes) {
  auto decoded = utils::image::decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace

std::string file_stem_of(std::string_view name) {
  // Only the last dot counts: "a.b.zip" gives "a.b", while ".zip" stays ".zip" rather than
  // becoming empty.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

utils::Result<std::string, std::string> pack_description(std::string_view bytes) {
  // Taking `substr` from position 0 is valid for input shorter than three bytes too, so empty
  // input goes on to the parser.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  auto parsed = json::parse(bytes);
  if (!parsed) return utils::fail(parsed.error().to_string());
  if (const json::Value* pack = parsed->find("pack"); pack && pack->is_object()) {
    if (const json::Value* d = pack->find("description"); d && d->is_string()) return d->as_string();
  }
  return std::string();
}

utils::Result<PackContent, std::string> read_zip_resource_pack(const std::filesystem::path& path) {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return utils::fail(utils::zip_open_error_text(code));
  PackContent content;
  std::string bytes;
  std::string error;
  switch (read_entry(archive.get(), kMetadataName, kMaxMetadataBytes, bytes, error)) {
    case EntryRead::Missing: return utils::fail("pack.mcmeta not found in zip file '" + path.string() + "'");
    case EntryRead::Failed: return utils::fail(std::move(error));
    // An oversized description is not an error: the field stays empty and the icon is still tried.
    case EntryRead::TooLarge: break;
    case EntryRead::Read: {
      OLVEX_TRY(content.description, pack_description(bytes));
      break;
    }
  }
  // `bytes` can be reused because the description is a string of its own and the reader clears the
  // buffer before filling it.
  if (read_entry(archive.get(), kIconName, kMaxIconBytes, bytes, error) == EntryRead::Read) content.icon = icon_from(bytes);
  return content;
}

utils::Result<PackContent, std::string> read_folder_resource_pack(const std::filesystem::path& folder) {
  PackContent content;
  std::string bytes;
  switch (read_file_capped(folder / kMetadataName, kMaxMetadataBytes, bytes)) {
    // A file that is absent and one that cannot be opened give the same result here, unlike in an
    // archive.
    case FileRead::Failed: return utils::fail("cannot read " + (folder / kMetadataName).string());
    case FileRead::TooLarge: break;
    case FileRead::Read: {
      OLVEX_TRY(content.description, pack_description(bytes));
      break;
    }
  }
  if (read_file_capped(folder / kIconName, kMaxIconBytes, bytes) == FileRead::Read) content.icon = icon_from(bytes);
  return content;
}

utils::image::TextureImage icon_of_size(const utils::image::TextureImage& image) {
  if (image.width() == kIconSize && image.height() == kIconSize) return image;
  // Four bytes per pixel, all zero, make a fully transparent square, which is also the result for
  // an empty image.
  std::vector<std::uint8_t> out(std::size_t{kIconSize} * kIconSize * 4, 0);
  if (!image.empty()) {
    const auto pixels = image.pixels();
    for (std::uint32_t y = 0; y < kIconSize; ++y) {
      // Doubling both sides keeps the half-pixel offset in whole numbers. For a height of 128, row
      // 0 takes source row 1 * 128 / 128 = 1 and row 63 takes 127; for a height of 16, row 63
      // takes 127 * 16 / 128 = 15. The subtraction of 1 relies on the image not being empty.
      const auto sy = std::min<std::uint64_t>(image.height() - 1, (2ull * y + 1) * image.height() / (2ull * kIconSize));
      for (std::uint32_t x = 0; x < kIconSize; ++x) {
        const auto sx = std::min<std::uint64_t>(image.width() - 1, (2ull * x + 1) * image.width() / (2ull * kIconSize));
        const std::size_t from = (sy * image.width() + sx) * 4;
        const std::size_t to = (std::size_t{y} * kIconSize + x) * 4;
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), 4, out.begin() + static_cast<std::ptrdiff_t>(to));
      }
    }
  }
  return std::move(utils::image::TextureImage::from_rgba(kIconSize, kIconSize, std::move(out)).value());
}

utils::Result<ResourcePackInfo, std::string> pack_item(const std::filesystem::path& path, PackContent content) {
  ResourcePackInfo item;
  // File names need not be valid UTF-8, so the name and the path are both converted before they
  // enter the record.
  item.name = file_stem_of(utils::utf8_lossy(path.filename().string()));
  item.description = std::move(content.description);
  item.file_path = utils::utf8_lossy(path.string());
  if (content.icon) {
    const auto icon = icon_of_size(*content.icon);
    auto png = utils::image::encode_png_texture(icon.pixels(), icon.width(), icon.height());
    if (!png) return utils::fail(png.error().message);
    item.icon_src = utils::image::base64_encode(*png);
  }
  return item;
}

}  // namespace olvex::instance::helpers::resourcepack
