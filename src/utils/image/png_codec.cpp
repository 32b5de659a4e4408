// libpng reports errors by longjmp. Every function that sets a jump point below holds only C
// values in its frame, so a jump never skips a C++ destructor; the C++ callers own the buffers
// and the libpng structures and release them on every path.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utils/image/format_decoders.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::utils::image {

namespace {

constexpr std::size_t kMessageSize = 256;
// Ancillary chunks (text, ICC profiles) are kept small; pixel data is streamed, not buffered.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct PngContext {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[kMessageSize];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, kMessageSize, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (length > ctx->size - ctx->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, ctx->data + ctx->pos, length);
  ctx->pos += length;
}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  png_size_t row_bytes;
};

// Reads the header and sets up the conversion of every colour type and depth to RGBA8.
bool read_png_header(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_png_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

struct ReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

namespace detail {

Result<TextureImage, ImageError> decode_png(Bytes data, const DecodeLimits& limits) {
  PngContext ctx{data.data(), data.size(), 0, {}};
  ReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (guard.png == nullptr) return fail(malformed("PNG", "cannot start the decoder"));
  guard.info = png_create_info_struct(guard.png);
  if (guard.info == nullptr) return fail(malformed("PNG", "cannot start the decoder"));
  png_set_read_fn(guard.png, &ctx, read_from_memory);
  // Width and height are bounded only through the pixel cap, not by libpng's defaults.
  png_set_user_limits(guard.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(guard.png, kMaxChunkBytes);

  PngHeader header{};
  if (!read_png_header(guard.png, guard.info, &header)) return fail(malformed("PNG", ctx.message));
  OLVEX_TRY(const std::size_t bytes, checked_pixel_bytes(header.width, header.height, limits));
  if (header.row_bytes != std::size_t{header.width} * 4) {
    return fail(malformed("PNG", "unexpected row layout"));
  }

  std::vector<std::uint8_t> pixels(bytes);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = pixels.data() + y * header.row_bytes;
  if (!read_png_rows(guard.png, rows.data())) return fail(malformed("PNG", ctx.message));
  return TextureImage::from_rgba(header.width, header.height, std::move(pixels));
}

}  // namespace detail

namespace {

// A malloc'd growable buffer: the write callback runs between libpng's jump points, where a
// C++ allocation failure could not unwind.
struct PngOutput {
  unsigned char* data;
  std::size_t size;
  std::size_t capacity;
  char message[kMessageSize];
};

void on_png_write_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(out->message, kMessageSize, "%s", message);
  png_longjmp(png, 1);
}

void write_to_memory(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (length > out->capacity - out->size) {
    std::size_t capacity = out->capacity == 0 ? 4096 : out->capacity;
    while (capacity - out->size < length) capacity *= 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(out->data, capacity));
    if (grown == nullptr) png_error(png, "out of memory");
    out->data = grown;
    out->capacity = capacity;
  }
  std::memcpy(out->data + out->size, bytes, length);
  out->size += length;
}

void flush_memory(png_structp) {}

bool write_png(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

struct WriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngOutput out{nullptr, 0, 0, {}};
  ~WriteGuard() {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::free(out.data);
  }
};

ImageError encoding_error(std::string_view detail) {
  return ImageError{ImageErrorKind::Encoding, "PNG encoding failed: " + std::string(detail)};
}

}  // namespace

Result<std::vector<std::uint8_t>, ImageError> encode_png_texture(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height) {
  if (std::uint64_t{width} * height * 4 != rgba.size()) {
    return fail(encoding_error("pixel buffer does not match the image size"));
  }
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) {
    return fail(encoding_error("image size out of range"));
  }
  WriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &guard.out, on_png_write_error,
                                      on_png_warning);
  if (guard.png == nullptr) return fail(encoding_error("cannot start the encoder"));
  guard.info = png_create_info_struct(guard.png);
  if (guard.info == nullptr) return fail(encoding_error("cannot start the encoder"));
  png_set_write_fn(guard.png, &guard.out, write_to_memory, flush_memory);
  // libpng refuses to write images wider or higher than 1,000,000 pixels unless told otherwise;
  // anything the decoders accepted (the pixel cap bounds it) must be writable again.
  png_set_user_limits(guard.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(rgba.data() + std::size_t{y} * width * 4);
  }
  if (!write_png(guard.png, guard.info, width, height, rows.data())) {
    return fail(encoding_error(guard.out.message));
  }
  return std::vector<std::uint8_t>(guard.out.data, guard.out.data + guard.out.size);
}

}  // namespace olvex::utils::image
