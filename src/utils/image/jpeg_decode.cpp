// libjpeg reports errors by longjmp. The functions that set a jump point hold only C values
// in their frames, so a jump never skips a C++ destructor; the caller owns the decoder and the
// pixel buffer and releases them on every path.

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "utils/image/format_decoders.hpp"

namespace olvex::utils::image::detail {

namespace {

// Progressive files may hold any number of scans, each one a pass over the whole picture; a
// crafted file with thousands of tiny scans would take minutes to decode.
constexpr int kMaxScans = 1000;

struct JpegErrors {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are ignored except running out of data: libjpeg would pad a truncated file with
// grey and call it a success.
void on_jpeg_message(j_common_ptr cinfo, int level) {
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_jpeg_error(cinfo);
}

void on_jpeg_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
      auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
      std::snprintf(errors->message, JMSG_LENGTH_MAX, "more than %d scans", kMaxScans);
      std::longjmp(errors->jump, 1);
    }
  }
}

struct JpegHeader {
  JDIMENSION width;
  JDIMENSION height;
  int components;
  bool cmyk;
  bool inverted_cmyk;
};

struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  bool created;
};

bool read_jpeg_header(JpegDecoder* dec, const unsigned char* data, unsigned long size,
                      unsigned long max_memory, JpegHeader* header) {
  dec->cinfo.err = jpeg_std_error(&dec->errors.pub);
  dec->errors.pub.error_exit = on_jpeg_error;
  dec->errors.pub.emit_message = on_jpeg_message;
  if (setjmp(dec->errors.jump)) return false;
  jpeg_create_decompress(&dec->cinfo);
  dec->created = true;
  dec->cinfo.mem->max_memory_to_use = static_cast<long>(max_memory);
  dec->progress.progress_monitor = on_jpeg_progress;
  dec->cinfo.progress = &dec->progress;
  jpeg_mem_src(&dec->cinfo, data, size);
  jpeg_read_header(&dec->cinfo, TRUE);
  const J_COLOR_SPACE space = dec->cinfo.jpeg_color_space;
  header->cmyk = space == JCS_CMYK || space == JCS_YCCK;
  header->inverted_cmyk = header->cmyk && dec->cinfo.saw_Adobe_marker;
  dec->cinfo.out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&dec->cinfo);
  header->width = dec->cinfo.output_width;
  header->height = dec->cinfo.output_height;
  header->components = dec->cinfo.output_components;
  return true;
}

bool read_jpeg_rows(JpegDecoder* dec, JSAMPARRAY rows, JDIMENSION height) {
  if (setjmp(dec->errors.jump)) return false;
  jpeg_start_decompress(&dec->cinfo);
  while (dec->cinfo.output_scanline < height) {
    const JDIMENSION at = dec->cinfo.output_scanline;
    if (jpeg_read_scanlines(&dec->cinfo, rows + at, height - at) == 0) {
      std::snprintf(dec->errors.message, JMSG_LENGTH_MAX, "no progress reading scanlines");
      return false;
    }
  }
  return true;
}

// Adobe writes CMYK inverted (0 is full ink); others store plain ink amounts.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    pixels[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    pixels[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

struct DecoderGuard {
  JpegDecoder* dec;
  ~DecoderGuard() {
    if (dec->created) jpeg_destroy_decompress(&dec->cinfo);
  }
};

}  // namespace

Result<TextureImage, ImageError> decode_jpeg(Bytes data, const DecodeLimits& limits) {
  JpegDecoder dec;
  std::memset(&dec, 0, sizeof dec);
  DecoderGuard guard{&dec};
  JpegHeader header{};
  const auto max_memory = static_cast<unsigned long>(
      std::min<std::uint64_t>(limits.max_pixel_bytes, static_cast<std::uint64_t>(LONG_MAX)));
  if (!read_jpeg_header(&dec, data.data(), data.size(), max_memory, &header)) {
    return fail(malformed("JPEG", dec.errors.message));
  }
  OLVEX_TRY(const std::size_t bytes, checked_pixel_bytes(header.width, header.height, limits));
  if (header.components != 4) return fail(malformed("JPEG", "unexpected colour layout"));

  std::vector<std::uint8_t> pixels(bytes);
  std::vector<JSAMPROW> rows(header.height);
  for (JDIMENSION y = 0; y < header.height; ++y) {
    rows[y] = pixels.data() + std::size_t{y} * header.width * 4;
  }
  if (!read_jpeg_rows(&dec, rows.data(), header.height)) {
    return fail(malformed("JPEG", dec.errors.message));
  }
  if (header.cmyk) cmyk_to_rgba(pixels, header.inverted_cmyk);
  return TextureImage::from_rgba(header.width, header.height, std::move(pixels));
}

}  // namespace olvex::utils::image::detail
