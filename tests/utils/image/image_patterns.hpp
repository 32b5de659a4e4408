#pragma once
// The pictures the image test files hold, computed: tests/data/images/make_images.cpp draws
// the files from these same functions, so a decoder's output can be checked pixel by pixel.

#include <cstdint>
#include <vector>

namespace olvex::utils::image::testing {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Every pixel different, alpha varying (255, 195, 135, 75).
inline Rgba pattern_pixel(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(40 * x + 10), static_cast<std::uint8_t>(50 * y + 20),
          static_cast<std::uint8_t>(255 - 30 * x - 20 * y),
          static_cast<std::uint8_t>(255 - 60 * ((x + y) % 4))};
}

inline std::uint8_t grey_pixel(std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint8_t>(20 * x + 60 * y);
}

// For lossy formats: four solid 8x8 quadrants of a 16x16 picture, red, green, blue, white.
inline Rgba quadrant_pixel(std::uint32_t x, std::uint32_t y) {
  const int q = (x >= 8 ? 1 : 0) + (y >= 8 ? 2 : 0);
  switch (q) {
    case 0: return {255, 0, 0, 255};
    case 1: return {0, 255, 0, 255};
    case 2: return {0, 0, 255, 255};
    default: return {255, 255, 255, 255};
  }
}

inline std::uint8_t grey_quadrant_pixel(std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint8_t>(85 * ((x >= 8 ? 1 : 0) + (y >= 8 ? 2 : 0)));
}

template <class F>
std::vector<std::uint8_t> rgba_of(std::uint32_t w, std::uint32_t h, F pixel) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return out;
}

}  // namespace olvex::utils::image::testing
