// Any bytes handed to the picture decoder either decode into a consistent image or fail with
// an error: no crash, no leak, no unbounded allocation. A decoded image must survive a PNG
// encode and decode unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>

#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"

using namespace olvex::utils::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeLimits limits;
  limits.max_pixel_bytes = 64u << 20;  // keeps the fuzzer inside its memory budget
  auto decoded = decode_image(std::span<const std::uint8_t>(data, size), limits);
  if (!decoded) return 0;
  const auto& image = *decoded;
  if (image.pixels().size() != std::size_t(image.width()) * image.height() * 4) std::abort();
  if (image.empty()) return 0;
  auto png = encode_png_texture(image.pixels(), image.width(), image.height());
  if (!png) std::abort();
  auto again = decode_image(*png, limits);
  if (!again || again->width() != image.width() || again->height() != image.height() ||
      !std::ranges::equal(again->pixels(), image.pixels())) {
    std::abort();
  }
  return 0;
}
