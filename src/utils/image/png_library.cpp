// libpng, loaded when the launcher first decodes or encodes a PNG picture
// (utils/lazy_library.hpp): the executable is not linked with it, and these forwarders define the
// part of its interface the codec calls. A function the codec starts to use needs a line here.
//
// Without the library the codec fails as it does when libpng cannot start: no read or write
// structure is made. Every other function is reached only through such a structure, so with the
// library loaded; releasing no structure loads nothing.

#include <cstdlib>

#pragma GCC visibility push(hidden)
#include <png.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kPng("libpng16.so.16");
}  // namespace

#define OLVEX_PNG_FORWARD(ret, name, fallback, params, args) OLVEX_LAZY_FORWARD(kPng, ret, name, fallback, params, args)
#define OLVEX_PNG_FORWARD_VOID(name, params, args) OLVEX_LAZY_FORWARD_VOID(kPng, name, params, args)

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_PNG_FORWARD(png_structp, png_create_read_struct, nullptr,
                  (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
                  (version, error_ptr, error_fn, warn_fn))
OLVEX_PNG_FORWARD(png_structp, png_create_write_struct, nullptr,
                  (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
                  (version, error_ptr, error_fn, warn_fn))

void png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp end_info) {
  if (png == nullptr || *png == nullptr) return;
  OLVEX_LAZY_REAL(kPng, png_destroy_read_struct);
  if (real != nullptr) real(png, info, end_info);
}

void png_destroy_write_struct(png_structpp png, png_infopp info) {
  if (png == nullptr || *png == nullptr) return;
  OLVEX_LAZY_REAL(kPng, png_destroy_write_struct);
  if (real != nullptr) real(png, info);
}

// Reached only with a structure.
OLVEX_PNG_FORWARD(png_infop, png_create_info_struct, nullptr, (png_const_structrp png), (png))

void png_error(png_const_structrp png, png_const_charp message) {
  OLVEX_LAZY_REAL(kPng, png_error);
  if (real != nullptr) real(png, message);
  std::abort();
}

void png_longjmp(png_const_structrp png, int value) {
  OLVEX_LAZY_REAL(kPng, png_longjmp);
  if (real != nullptr) real(png, value);
  std::abort();
}

OLVEX_PNG_FORWARD(jmp_buf*, png_set_longjmp_fn, nullptr, (png_structrp png, png_longjmp_ptr fn, size_t size),
                  (png, fn, size))
OLVEX_PNG_FORWARD(png_voidp, png_get_error_ptr, nullptr, (png_const_structrp png), (png))
OLVEX_PNG_FORWARD(png_voidp, png_get_io_ptr, nullptr, (png_const_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_read_fn, (png_structrp png, png_voidp io, png_rw_ptr fn), (png, io, fn))
OLVEX_PNG_FORWARD_VOID(png_set_write_fn, (png_structrp png, png_voidp io, png_rw_ptr fn, png_flush_ptr flush),
                       (png, io, fn, flush))
OLVEX_PNG_FORWARD_VOID(png_set_user_limits, (png_structrp png, png_uint_32 width, png_uint_32 height),
                       (png, width, height))
OLVEX_PNG_FORWARD_VOID(png_set_chunk_malloc_max, (png_structrp png, png_alloc_size_t max), (png, max))

OLVEX_PNG_FORWARD_VOID(png_read_info, (png_structrp png, png_inforp info), (png, info))
OLVEX_PNG_FORWARD_VOID(png_read_update_info, (png_structrp png, png_inforp info), (png, info))
OLVEX_PNG_FORWARD_VOID(png_read_image, (png_structrp png, png_bytepp rows), (png, rows))
OLVEX_PNG_FORWARD(png_byte, png_get_bit_depth, 0, (png_const_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD(png_byte, png_get_color_type, 0, (png_const_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD(png_uint_32, png_get_image_width, 0, (png_const_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD(png_uint_32, png_get_image_height, 0, (png_const_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD(size_t, png_get_rowbytes, 0, (png_const_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD(png_uint_32, png_get_valid, 0, (png_const_structrp png, png_const_inforp info, png_uint_32 flag),
                  (png, info, flag))
OLVEX_PNG_FORWARD_VOID(png_set_palette_to_rgb, (png_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_expand_gray_1_2_4_to_8, (png_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_tRNS_to_alpha, (png_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_scale_16, (png_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_gray_to_rgb, (png_structrp png), (png))
OLVEX_PNG_FORWARD_VOID(png_set_filler, (png_structrp png, png_uint_32 filler, int flags), (png, filler, flags))
OLVEX_PNG_FORWARD(int, png_set_interlace_handling, 1, (png_structrp png), (png))

OLVEX_PNG_FORWARD_VOID(png_set_IHDR,
                       (png_const_structrp png, png_inforp info, png_uint_32 width, png_uint_32 height, int bit_depth,
                        int color_type, int interlace, int compression, int filter),
                       (png, info, width, height, bit_depth, color_type, interlace, compression, filter))
OLVEX_PNG_FORWARD_VOID(png_set_compression_level, (png_structrp png, int level), (png, level))
OLVEX_PNG_FORWARD_VOID(png_set_filter, (png_structrp png, int method, int filters), (png, method, filters))
OLVEX_PNG_FORWARD_VOID(png_write_info, (png_structrp png, png_const_inforp info), (png, info))
OLVEX_PNG_FORWARD_VOID(png_write_image, (png_structrp png, png_bytepp rows), (png, rows))
OLVEX_PNG_FORWARD_VOID(png_write_end, (png_structrp png, png_inforp info), (png, info))

}  // extern "C"
#pragma GCC visibility pop
