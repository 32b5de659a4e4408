#include "utils/image/resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace olvex::utils::image {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

TextureImage make(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  auto image = TextureImage::from_rgba(width, height, std::move(rgba));
  return image ? std::move(*image) : TextureImage();
}

struct Axis {
  std::uint32_t in_size;
  std::uint32_t out_size;
};

// One pass along one axis over premultiplied RGBA values: every line across the other axis
// (`other` of them: the rows for a horizontal pass) goes from `in_size` to `out_size` samples.
std::vector<double> filter_pass(const std::vector<double>& in, Axis axis, bool horizontal, std::uint32_t other) {
  const double scale = static_cast<double>(axis.in_size) / axis.out_size;
  const double widen = std::max(1.0, scale);
  const double support = kLobes * widen;
  std::vector<double> out(static_cast<std::size_t>(axis.out_size) * other * 4, 0.0);
  for (std::uint32_t o = 0; o < axis.out_size; ++o) {
    const double centre = (o + 0.5) * scale;
    const auto first = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto last = static_cast<std::int64_t>(std::min<double>(axis.in_size, std::ceil(centre + support)));
    std::vector<double> weights;
    double total = 0.0;
    for (std::int64_t i = first; i < last; ++i) {
      const double w = lanczos((i + 0.5 - centre) / widen);
      weights.push_back(w);
      total += w;
    }
    if (total == 0.0) total = 1.0;
    for (std::uint32_t line = 0; line < other; ++line) {
      double acc[4] = {0, 0, 0, 0};
      for (std::int64_t i = first; i < last; ++i) {
        const double w = weights[static_cast<std::size_t>(i - first)] / total;
        const std::size_t at = horizontal ? (static_cast<std::size_t>(line) * axis.in_size + i) * 4
                                          : (static_cast<std::size_t>(i) * other + line) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += in[at + c] * w;
      }
      const std::size_t to = horizontal ? (static_cast<std::size_t>(line) * axis.out_size + o) * 4
                                        : (static_cast<std::size_t>(o) * other + line) * 4;
      for (int c = 0; c < 4; ++c) out[to + c] = acc[c];
    }
  }
  return out;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

TextureImage resize_nearest(const TextureImage& source, std::uint32_t width, std::uint32_t height) {
  if (source.empty() || width == 0 || height == 0) return TextureImage();
  const auto pixels = source.pixels();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto sy = static_cast<std::uint32_t>((static_cast<std::uint64_t>(y) * 2 + 1) * source.height() / (2ull * height));
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 2 + 1) * source.width() / (2ull * width));
      const std::size_t from = (static_cast<std::size_t>(sy) * source.width() + sx) * 4;
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                  out.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * width + x) * 4));
    }
  }
  return make(width, height, std::move(out));
}

TextureImage resize_lanczos3(const TextureImage& source, std::uint32_t width, std::uint32_t height) {
  if (source.empty() || width == 0 || height == 0) return TextureImage();
  const auto pixels = source.pixels();
  std::vector<double> premultiplied(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const double alpha = pixels[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) premultiplied[i + c] = pixels[i + c] * alpha;
    premultiplied[i + 3] = pixels[i + 3];
  }
  const auto across = filter_pass(premultiplied, {source.width(), width}, true, source.height());
  const auto down = filter_pass(across, {source.height(), height}, false, width);
  std::vector<std::uint8_t> out(down.size());
  for (std::size_t i = 0; i < down.size(); i += 4) {
    const double alpha = std::clamp(down[i + 3], 0.0, 255.0);
    out[i + 3] = to_byte(alpha);
    for (int c = 0; c < 3; ++c) out[i + c] = alpha <= 0.0 ? 0 : to_byte(down[i + c] * 255.0 / alpha);
  }
  return make(width, height, std::move(out));
}

TextureImage composite_over(const TextureImage& base, const TextureImage& top, std::uint32_t x, std::uint32_t y) {
  std::vector<std::uint8_t> out(base.pixels().begin(), base.pixels().end());
  const auto over = top.pixels();
  for (std::uint32_t ty = 0; ty < top.height() && y + ty < base.height(); ++ty) {
    for (std::uint32_t tx = 0; tx < top.width() && x + tx < base.width(); ++tx) {
      const std::size_t s = (static_cast<std::size_t>(ty) * top.width() + tx) * 4;
      const std::size_t d = (static_cast<std::size_t>(y + ty) * base.width() + x + tx) * 4;
      const double sa = over[s + 3] / 255.0;
      const double da = out[d + 3] / 255.0;
      const double oa = sa + da * (1.0 - sa);
      for (int c = 0; c < 3; ++c) {
        const double blended = oa <= 0.0 ? 0.0 : (over[s + c] * sa + out[d + c] * da * (1.0 - sa)) / oa;
        out[d + c] = to_byte(blended);
      }
      out[d + 3] = to_byte(oa * 255.0);
    }
  }
  return make(base.width(), base.height(), std::move(out));
}

}  // namespace olvex::utils::image
