#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

#include "utils/image/format_decoders.hpp"

namespace olvex::utils::image::detail {

namespace {

const char* vp8_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    case VP8_STATUS_OK: break;
  }
  return "decoding failed";
}

struct AnimDecoderGuard {
  WebPAnimDecoder* dec = nullptr;
  ~AnimDecoderGuard() {
    if (dec != nullptr) WebPAnimDecoderDelete(dec);
  }
};

// An animation is composed on libwebp's own canvas (it keeps the current and the previous
// frame), then copied out: three canvases at once count against the cap.
Result<TextureImage, ImageError> decode_first_frame(Bytes data, int width, int height,
                                                    const DecodeLimits& limits) {
  OLVEX_TRY(const std::size_t bytes, checked_pixel_bytes(static_cast<std::uint64_t>(width),
                                                         static_cast<std::uint64_t>(height),
                                                         limits, 3));
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(malformed("WebP", "decoder version"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData webp{data.data(), data.size()};
  AnimDecoderGuard guard;
  guard.dec = WebPAnimDecoderNew(&webp, &options);
  if (guard.dec == nullptr) return fail(malformed("WebP", "bad animation"));
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(guard.dec, &info)) return fail(malformed("WebP", "bad animation"));
  if (info.canvas_width != static_cast<std::uint32_t>(width) ||
      info.canvas_height != static_cast<std::uint32_t>(height)) {
    return fail(malformed("WebP", "inconsistent canvas size"));
  }
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(guard.dec, &frame, &timestamp) || frame == nullptr) {
    return fail(malformed("WebP", "cannot decode the first frame"));
  }
  std::vector<std::uint8_t> pixels(frame, frame + bytes);
  return TextureImage::from_rgba(info.canvas_width, info.canvas_height, std::move(pixels));
}

}  // namespace

Result<TextureImage, ImageError> decode_webp(Bytes data, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) return fail(malformed("WebP", vp8_status_text(status)));
  if (features.has_animation) {
    return decode_first_frame(data, features.width, features.height, limits);
  }
  OLVEX_TRY(const std::size_t bytes,
            checked_pixel_bytes(static_cast<std::uint64_t>(features.width),
                                static_cast<std::uint64_t>(features.height), limits));
  std::vector<std::uint8_t> pixels(bytes);
  const int stride = features.width * 4;
  if (WebPDecodeRGBAInto(data.data(), data.size(), pixels.data(), pixels.size(), stride) ==
      nullptr) {
    return fail(malformed("WebP", "cannot decode the picture"));
  }
  return TextureImage::from_rgba(static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height), std::move(pixels));
}

}  // namespace olvex::utils::image::detail
