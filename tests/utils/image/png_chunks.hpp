#pragma once
// Reading back the chunk structure of a PNG file, to check what the encoder wrote.

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace olvex::utils::image::testing {

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The chunks after the signature; empty when the signature or a length is wrong.
inline std::vector<PngChunk> png_chunks(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<PngChunk> chunks;
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return {};
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(png.data() + at);
    if (at + 12 + len > png.size()) return {};
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    chunk.data.assign(png.begin() + at + 8, png.begin() + at + 8 + len);
    chunks.push_back(std::move(chunk));
    at += 12 + len;
  }
  return chunks;
}

// The filtered scanlines: all IDAT data inflated.
inline std::vector<std::uint8_t> png_inflated_rows(const std::vector<PngChunk>& chunks,
                                                   std::size_t expected_size) {
  std::vector<std::uint8_t> zdata;
  for (const auto& c : chunks) {
    if (c.type == "IDAT") zdata.insert(zdata.end(), c.data.begin(), c.data.end());
  }
  std::vector<std::uint8_t> out(expected_size);
  uLongf out_len = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &out_len, zdata.data(), static_cast<uLong>(zdata.size())) != Z_OK) {
    return {};
  }
  out.resize(out_len);
  return out;
}

}  // namespace olvex::utils::image::testing
