#pragma once
// Resizing and layering texture images, for the icons the launcher makes itself: exact target
// sizes (the aspect ratio is not kept), nearest-neighbour sampling or Lanczos filtering over
// three lobes, and one picture laid over another by its alpha.

#include <cstdint>

#include "utils/image/texture_image.hpp"

namespace olvex::utils::image {

// Each target pixel takes the source pixel under its centre. An empty source or target size
// gives the empty image.
TextureImage resize_nearest(const TextureImage& source, std::uint32_t width, std::uint32_t height);

// Separable Lanczos-3 filtering, widened by the scale when shrinking so every source pixel
// counts; colours are weighed by their alpha, so transparent pixels lend no colour to edges.
TextureImage resize_lanczos3(const TextureImage& source, std::uint32_t width, std::uint32_t height);

// `top` laid over `base` with its top-left corner at (x, y), blended source-over by the top
// pixel's alpha; what falls outside `base` is cut off.
TextureImage composite_over(const TextureImage& base, const TextureImage& top, std::uint32_t x, std::uint32_t y);

}  // namespace olvex::utils::image
