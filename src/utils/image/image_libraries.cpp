// libjpeg, giflib and libwebp, loaded when the launcher first decodes such a picture
// (utils/lazy_library.hpp): the executable is not linked with them, and these forwarders define
// the part of their interfaces the decoders call. A function a decoder starts to use needs a
// line here.
//
// Without a library its decoder fails as it does on a file it cannot read: libjpeg through the
// caller's error handler, giflib with D_GIF_ERR_OPEN_FAILED, libwebp with a failed decoding.

#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

#pragma GCC visibility push(hidden)
#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/demux.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {

constinit olvex::utils::LazyLibrary kJpeg("libjpeg.so.62");
constinit olvex::utils::LazyLibrary kGif("libgif.so.7");
constinit olvex::utils::LazyLibrary kWebp("libwebp.so.7");
constinit olvex::utils::LazyLibrary kWebpDemux("libwebpdemux.so.2");

constexpr const char* kJpegMissing = "libjpeg could not be loaded";

void format_missing_jpeg(j_common_ptr, char* buffer) { std::snprintf(buffer, JMSG_LENGTH_MAX, "%s", kJpegMissing); }

// What libjpeg does with an error it cannot go on from: hands it to the caller's handler, which
// does not return.
void fail_without_jpeg(j_decompress_ptr cinfo) {
  if (cinfo->err != nullptr && cinfo->err->error_exit != nullptr) {
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

// Without the library: a manager that only says so, for the caller to fill in its handlers.
struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  OLVEX_LAZY_REAL(kJpeg, jpeg_std_error);
  if (real != nullptr) return real(err);
  std::memset(err, 0, sizeof *err);
  err->format_message = format_missing_jpeg;
  return err;
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t size) {
  OLVEX_LAZY_REAL(kJpeg, jpeg_CreateDecompress);
  if (real == nullptr) return fail_without_jpeg(cinfo);
  real(cinfo, version, size);
}

// Reached only after a decompressor was created, so with the library loaded.
OLVEX_LAZY_FORWARD_VOID(kJpeg, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))
OLVEX_LAZY_FORWARD_VOID(kJpeg, jpeg_mem_src, (j_decompress_ptr cinfo, const unsigned char* data, unsigned long size),
                        (cinfo, data, size))
OLVEX_LAZY_FORWARD(kJpeg, int, jpeg_read_header, JPEG_SUSPENDED, (j_decompress_ptr cinfo, boolean require_image),
                   (cinfo, require_image))
OLVEX_LAZY_FORWARD_VOID(kJpeg, jpeg_calc_output_dimensions, (j_decompress_ptr cinfo), (cinfo))
OLVEX_LAZY_FORWARD(kJpeg, boolean, jpeg_start_decompress, FALSE, (j_decompress_ptr cinfo), (cinfo))
OLVEX_LAZY_FORWARD(kJpeg, JDIMENSION, jpeg_read_scanlines, 0,
                   (j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION max_lines), (cinfo, rows, max_lines))

GifFileType* DGifOpen(void* user, InputFunc read, int* error) {
  OLVEX_LAZY_REAL(kGif, DGifOpen);
  if (real != nullptr) return real(user, read, error);
  if (error != nullptr) *error = D_GIF_ERR_OPEN_FAILED;
  return nullptr;
}

OLVEX_LAZY_FORWARD(kGif, const char*, GifErrorString, "giflib could not be loaded", (int code), (code))
// Reached only with an open file, so with the library loaded.
OLVEX_LAZY_FORWARD(kGif, int, DGifCloseFile, GIF_ERROR, (GifFileType * gif, int* error), (gif, error))
OLVEX_LAZY_FORWARD(kGif, int, DGifGetRecordType, GIF_ERROR, (GifFileType * gif, GifRecordType* type), (gif, type))
OLVEX_LAZY_FORWARD(kGif, int, DGifGetImageDesc, GIF_ERROR, (GifFileType * gif), (gif))
OLVEX_LAZY_FORWARD(kGif, int, DGifGetLine, GIF_ERROR, (GifFileType * gif, GifPixelType* line, int length),
                   (gif, line, length))
OLVEX_LAZY_FORWARD(kGif, int, DGifGetExtension, GIF_ERROR, (GifFileType * gif, int* code, GifByteType** extension),
                   (gif, code, extension))
OLVEX_LAZY_FORWARD(kGif, int, DGifGetExtensionNext, GIF_ERROR, (GifFileType * gif, GifByteType** extension),
                   (gif, extension))
OLVEX_LAZY_FORWARD(kGif, int, DGifExtensionToGCB, GIF_ERROR,
                   (const size_t length, const GifByteType* extension, GraphicsControlBlock* gcb),
                   (length, extension, gcb))

OLVEX_LAZY_FORWARD(kWebp, VP8StatusCode, WebPGetFeaturesInternal, VP8_STATUS_UNSUPPORTED_FEATURE,
                   (const uint8_t* data, size_t size, WebPBitstreamFeatures* features, int version),
                   (data, size, features, version))
OLVEX_LAZY_FORWARD(kWebp, uint8_t*, WebPDecodeRGBAInto, nullptr,
                   (const uint8_t* data, size_t size, uint8_t* out, size_t out_size, int stride),
                   (data, size, out, out_size, stride))
OLVEX_LAZY_FORWARD(kWebpDemux, int, WebPAnimDecoderOptionsInitInternal, 0,
                   (WebPAnimDecoderOptions * options, int version), (options, version))
OLVEX_LAZY_FORWARD(kWebpDemux, WebPAnimDecoder*, WebPAnimDecoderNewInternal, nullptr,
                   (const WebPData* data, const WebPAnimDecoderOptions* options, int version),
                   (data, options, version))
OLVEX_LAZY_FORWARD(kWebpDemux, int, WebPAnimDecoderGetInfo, 0, (const WebPAnimDecoder* dec, WebPAnimInfo* info),
                   (dec, info))
OLVEX_LAZY_FORWARD(kWebpDemux, int, WebPAnimDecoderGetNext, 0, (WebPAnimDecoder * dec, uint8_t** buf, int* timestamp),
                   (dec, buf, timestamp))
OLVEX_LAZY_FORWARD_VOID(kWebpDemux, WebPAnimDecoderDelete, (WebPAnimDecoder * dec), (dec))

}  // extern "C"
#pragma GCC visibility pop
