// Writes the image test files of this folder. Not part of the build; run it by hand from the
// repository root after a change to the pictures (tests/utils/image/image_patterns.hpp holds
// what they show), then commit the files:
//
//   g++ -std=c++20 -O1 -I tests tests/data/images/make_images.cpp -lpng -ljpeg -lgif
//       -lwebp -lwebpmux -lz -o /tmp/make_images
//   /tmp/make_images tests/data/images

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "utils/image/image_patterns.hpp"

namespace fs = std::filesystem;
using olvex::utils::image::testing::grey_pixel;
using olvex::utils::image::testing::grey_quadrant_pixel;
using olvex::utils::image::testing::pattern_pixel;
using olvex::utils::image::testing::quadrant_pixel;
using olvex::utils::image::testing::rgba_of;
using olvex::utils::image::testing::Rgba;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Encodes small pictures in memory and writes them, one folder per format, below the output
// folder. Each make_ function takes pixels from the shared pattern functions or from short
// formulas, runs them through the format's library or lays the bytes out by hand, and passes the
// result to save. The files under corrupt/ are either a valid file read back with load and
// patched, so that file must be saved first, or a handwritten header that claims a huge size. main
// sets g_out before anything else, because save and load both build their paths from it.
fs::path g_out;

// The name carries its subfolder, as in "png/rgba_4x3.png", which is created on demand. An
// existing file of that name is replaced whole.
void save(const std::string& name, const Bytes& data) {
  const fs::path path = g_out / name;
  fs::create_directories(path.parent_path());
  // Binary mode matters on systems that translate line ends, where text mode would change every
  // 0x0A byte in the image.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::printf("%-36s %6zu bytes\n", name.c_str(), data.size());
}

// Reads back a file that save wrote earlier in the same run; make_pngs patches a fixed offset in
// the result.
Bytes load(const std::string& name) {
  std::ifstream in(g_out / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian, as GIF, WebP, BMP and ICO store numbers: 0x1234 becomes 34 12. Bits above the low
// 16 are dropped.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Big-endian, for PNG lengths, sizes and checksums: 30000 becomes 00 00 75 30.
void put32be(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// ---- PNG -------------------------------------------------------------------------------

struct PngSpec {
  std::uint32_t width, height;
  int color_type, bit_depth;
  bool interlaced = false;
  // Empty means that no PLTE chunk is written; a palette image must fill it.
  std::vector<png_color> palette;
  // One alpha for each palette entry from the first on. It may be shorter than the palette, and
  // the entries left over are opaque.
  std::vector<png_byte> trns;
  // One element per row, already in PNG's own layout: packed bits for depths below 8, high byte
  // first for 16. Each row must hold all the bytes that width, colour type and depth call for,
  // since libpng reads that many from the bare pointer.
  std::vector<Bytes> rows;
};

void append_png(png_structp png, png_bytep data, png_size_t len) {
  // The pointer is the one given to png_set_write_fn, so each piece libpng produces lands at the
  // end of encode_png's buffer.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

Bytes encode_png(PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and its alphas have to be set before png_write_info, which writes these chunks
  // ahead of the pixel data.
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.trns.empty()) {
    // The null last argument means there is no transparent key colour, so trns serves palette
    // images only.
    png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (auto& r : spec.rows) rows.push_back(r.data());
  // Takes the complete rows once and runs the Adam7 passes itself when the image is interlaced.
  // The pointers refer into spec.rows, which must not change until this returns.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Calls pixel(x, y) row by row from the top and stores four bytes per pixel. The result is not
// interlaced unless the caller sets the flag afterwards.
template <class F>
PngSpec rgba_png(std::uint32_t w, std::uint32_t h, F pixel) {
  PngSpec s{w, h, PNG_COLOR_TYPE_RGBA, 8};
  for (std::uint32_t y = 0; y < h; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      row.insert(row.end(), {p.r, p.g, p.b, p.a});
    }
    s.rows.push_back(row);
  }
  return s;
}

void make_pngs() {
  auto rgba = rgba_png(4, 3, pattern_pixel);
  save("png/rgba_4x3.png", encode_png(rgba));

  PngSpec grey{4, 3, PNG_COLOR_TYPE_GRAY, 8};
  PngSpec grey_alpha{4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8};
  PngSpec rgb16{4, 3, PNG_COLOR_TYPE_RGB, 16};
  PngSpec palette{4, 3, PNG_COLOR_TYPE_PALETTE, 8};
  palette.palette = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
  palette.trns = {0, 128};  // entry 0 transparent, entry 1 half
  for (std::uint32_t y = 0; y < 3; ++y) {
    Bytes g, ga, c16, p;
    for (std::uint32_t x = 0; x < 4; ++x) {
      const Rgba px = pattern_pixel(x, y);
      g.push_back(grey_pixel(x, y));
      ga.insert(ga.end(), {grey_pixel(x, y), px.a});
      // Doubling the byte scales 8 bits to 16 exactly: 200 becomes 0xC8C8 = 51400, and both
      // dividing by 257 and keeping the high byte give 200 again.
      for (std::uint8_t v : {px.r, px.g, px.b}) c16.insert(c16.end(), {v, v});  // v * 257
      // pal8_4x3.bmp uses the same formula and colours, so the two show the same picture apart
      // from the alphas. Pixel (2, 1) has index 3, the blue entry.
      p.push_back(static_cast<std::uint8_t>((x + y) % 4));
    }
    grey.rows.push_back(g);
    grey_alpha.rows.push_back(ga);
    rgb16.rows.push_back(c16);
    palette.rows.push_back(p);
  }
  save("png/grey_4x3.png", encode_png(grey));
  save("png/grey_alpha_4x3.png", encode_png(grey_alpha));
  save("png/rgb16_4x3.png", encode_png(rgb16));
  save("png/palette_trns_4x3.png", encode_png(palette));

  PngSpec bits{8, 2, PNG_COLOR_TYPE_GRAY, 1};
  // The leftmost pixel is the highest bit, so the first row reads 1 0 1 1 0 0 1 0. The second row
  // is its complement, and eight pixels fill each byte without padding.
  bits.rows = {Bytes{0b10110010}, Bytes{0b01001101}};
  save("png/grey_1bit_8x2.png", encode_png(bits));

  // Nine is one more than Adam7's 8x8 cell, so the passes reach into a second, partly filled cell:
  // pass 1 holds 2x2 pixels and pass 2 one column of two.
  auto interlaced = rgba_png(9, 9, pattern_pixel);
  interlaced.interlaced = true;
  save("png/interlaced_9x9.png", encode_png(interlaced));

  // Corrupt: a flipped byte in the IHDR checksum.
  Bytes bad = load("png/rgba_4x3.png");
  // 8 bytes of signature, 8 of chunk length and type and 13 of data put the checksum at offset 29;
  // offset 31 is its third byte.
  bad[8 + 8 + 13 + 2] ^= 0x40;
  save("corrupt/bad_crc.png", bad);

  // Claims 30000 x 30000 RGBA (3.6 GB of pixels) with a valid header and almost no data.
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Type and data are kept together because the checksum covers both but not the length: 17 bytes
  // go into the CRC while the length field says 13.
  Bytes ihdr = {'I', 'H', 'D', 'R'};
  put32be(ihdr, 30000);
  put32be(ihdr, 30000);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put32be(huge, 13);
  huge.insert(huge.end(), ihdr.begin(), ihdr.end());
  put32be(huge, static_cast<std::uint32_t>(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()))));
  Bytes idat = {'I', 'D', 'A', 'T'};
  Bytes zeros(64, 0), packed(128);
  // In and out: compress reads the capacity here and leaves the number of bytes it wrote, which
  // sets the chunk's length below.
  uLongf packed_len = static_cast<uLongf>(packed.size());
  // The stream is valid but unpacks to 64 bytes, while a single row of the claimed picture takes 1
  // + 30000 * 4 = 120001.
  compress(packed.data(), &packed_len, zeros.data(), static_cast<uLong>(zeros.size()));
  idat.insert(idat.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_len));
  put32be(huge, static_cast<std::uint32_t>(packed_len));
  huge.insert(huge.end(), idat.begin(), idat.end());
  put32be(huge, static_cast<std::uint32_t>(crc32(0, idat.data(), static_cast<uInt>(idat.size()))));
  Bytes iend = {'I', 'E', 'N', 'D'};
  put32be(huge, 0);
  huge.insert(huge.end(), iend.begin(), iend.end());
  put32be(huge, static_cast<std::uint32_t>(crc32(0, iend.data(), 4)));
  save("corrupt/huge_dims.png", huge);
}

// ---- JPEG ------------------------------------------------------------------------------

Bytes encode_jpeg(std::uint32_t w, std::uint32_t h, int components, J_COLOR_SPACE space,
                  bool progressive, const Bytes& samples) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // Must be in place before jpeg_create_compress, which already reports through it. The standard
  // handler prints the message and ends the program on an error.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and may replace it as it grows, so buf and size are final
  // only after jpeg_finish_compress. The caller releases the buffer with free.
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // Derives its settings from in_color_space, so that must be set first, and it resets quality,
  // sampling and scans, so changes to those come after it.
  jpeg_set_defaults(&cinfo);
  if (space == JCS_CMYK) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // Keeps every component at full resolution. The default for colour pictures halves the chroma in
  // both directions, which would blend colours across the edges in the picture.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * w * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&cinfo);
  free(buf);
  return out;
}

void make_jpegs() {
  Bytes rgb, grey, cmyk;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const Rgba p = quadrant_pixel(x, y);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
      grey.push_back(grey_quadrant_pixel(x, y));
      // Adobe-style inverted CMYK with no black ink: stored C, M, Y read as R, G, B.
      cmyk.insert(cmyk.end(), {p.r, p.g, p.b, 255});
    }
  }
  save("jpeg/rgb_16x16.jpg", encode_jpeg(16, 16, 3, JCS_RGB, false, rgb));
  // Same samples and quality as the file above; only the arrangement of the scans differs.
  save("jpeg/progressive_16x16.jpg", encode_jpeg(16, 16, 3, JCS_RGB, true, rgb));
  save("jpeg/grey_16x16.jpg", encode_jpeg(16, 16, 1, JCS_GRAYSCALE, false, grey));
  save("jpeg/cmyk_16x16.jpg", encode_jpeg(16, 16, 4, JCS_CMYK, false, cmyk));

  // Claims 60000 x 60000 in its frame header.
  Bytes huge = load("jpeg/rgb_16x16.jpg");
  // Looks for FF C0, the start of a baseline frame, so it needs the baseline file and not the
  // progressive one. The bound keeps i + 8 inside the data.
  for (std::size_t i = 0; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // After the marker come two bytes of length and one of precision, then height and width,
      // high byte first: 60000 is EA 60.
      huge[i + 5] = 60000 >> 8;
      huge[i + 6] = 60000 & 0xFF;
      huge[i + 7] = 60000 >> 8;
      huge[i + 8] = 60000 & 0xFF;
      break;
    }
  }
  save("corrupt/huge_dims.jpg", huge);
}

// ---- GIF -------------------------------------------------------------------------------

int append_gif(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  // giflib takes a count other than len as a failed write.
  return len;
}

void make_gifs() {
  {
    // A 6x5 screen; the first frame is 4x3 at (1,1) with colour 0 transparent, the second
    // covers the whole screen in colour 1.
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, append_gif, &err);
    // Selects the GIF89a signature, which the graphics control extensions need. It has to come
    // before EGifPutScreenDesc, which writes the signature.
    EGifSetGifVersion(gif, true);
    GifColorType colors[8];
    for (int i = 0; i < 8; ++i) {
      colors[i] = {static_cast<GifByteType>(i * 32), static_cast<GifByteType>(200 - i * 20),
                   static_cast<GifByteType>(50 + i * 25)};
    }
    ColorMapObject* map = GifMakeMapObject(8, colors);
    EGifPutScreenDesc(gif, 6, 5, 8, 0, map);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    // In hundredths of a second, so each frame lasts 0.1 s.
    gcb.DelayTime = 10;
    gcb.TransparentColor = 0;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the next image only, so one is written ahead of each
    // image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 1, 1, 4, 3, false, nullptr);
    for (int y = 0; y < 3; ++y) {
      GifPixelType line[4];
      // Gives index 0 once per row, at (0, 0), (1, 1) and (2, 2) of the frame. With the frame at
      // (1, 1), the transparent screen pixels are (1, 1), (2, 2) and (3, 3).
      for (int x = 0; x < 4; ++x) line[x] = static_cast<GifPixelType>((x * 3 + y * 5) % 8);
      EGifPutLine(gif, line, 4);
    }
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 0, 0, 6, 5, false, nullptr);
    for (int y = 0; y < 5; ++y) {
      GifPixelType line[6] = {1, 1, 1, 1, 1, 1};
      EGifPutLine(gif, line, 6);
    }
    EGifCloseFile(gif, &err);
    // EGifPutScreenDesc made its own copy of the map, so this one is released separately.
    GifFreeMapObject(map);
    save("gif/two_frames_6x5.gif", out);
  }
  {
    // Interlaced 3x10: row y holds colour y % 8, written in the four passes' order.
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, append_gif, &err);
    GifColorType colors[8];
    for (int i = 0; i < 8; ++i) {
      colors[i] = {static_cast<GifByteType>(i * 30), static_cast<GifByteType>(255 - i * 30),
                   static_cast<GifByteType>(i * 10)};
    }
    ColorMapObject* map = GifMakeMapObject(8, colors);
    EGifPutScreenDesc(gif, 3, 10, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, 3, 10, true, nullptr);
    // EGifPutLine writes lines in the order it gets them, so the interlacing has to be done here.
    // For ten rows the passes are 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < 10; y += step[pass]) {
        GifPixelType line[3];
        for (auto& v : line) v = static_cast<GifPixelType>(y % 8);
        EGifPutLine(gif, line, 3);
      }
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    save("gif/interlaced_3x10.gif", out);
  }
  // A 65535 x 65535 screen and frame with no pixel data.
  Bytes huge = {'G', 'I', 'F', '8', '9', 'a'};
  put16(huge, 65535);
  put16(huge, 65535);
  // The flag byte 0x80 announces a global table of two colours, given here as black and white;
  // 0x2C then opens the image descriptor.
  huge.insert(huge.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C});
  put16(huge, 0);
  put16(huge, 0);
  put16(huge, 65535);
  put16(huge, 65535);
  // No local colour table, an LZW code size of 2, an empty block that ends the data at once, and
  // the trailer.
  huge.insert(huge.end(), {0, 2, 0, 0x3B});
  save("corrupt/huge_dims.gif", huge);
}

// ---- WebP ------------------------------------------------------------------------------

void make_webps() {
  const Bytes pattern = rgba_of(4, 3, pattern_pixel);
  uint8_t* out = nullptr;
  // The stride of 16 is 4 pixels of 4 bytes. This simple call may change the colour of fully
  // transparent pixels; the animation below sets exact to keep it.
  size_t size = WebPEncodeLosslessRGBA(pattern.data(), 4, 3, 16, &out);
  save("webp/lossless_4x3.webp", Bytes(out, out + size));
  WebPFree(out);

  Bytes rgb;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const Rgba p = quadrant_pixel(x, y);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
  }
  // The stride is 16 * 3 = 48. Even at quality 100 lossy WebP stores chroma at half resolution, so
  // pixels next to a colour edge need not come back exactly.
  size = WebPEncodeRGB(rgb.data(), 16, 16, 48, 100, &out);
  save("webp/lossy_16x16.webp", Bytes(out, out + size));
  WebPFree(out);

  // Two frames: the pattern, then solid red.
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(4, 3, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  config.exact = 1;
  const Bytes red = rgba_of(4, 3, [](std::uint32_t, std::uint32_t) { return Rgba{255, 0, 0, 255}; });
  int timestamp = 0;
  for (const Bytes* frame : {&pattern, &red}) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Must be set before the import, which otherwise converts the pixels to YUV and loses exact
    // values.
    pic.use_argb = 1;
    pic.width = 4;
    pic.height = 3;
    WebPPictureImportRGBA(&pic, frame->data(), 16);
    WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // The null frame ends the animation. Frames start at 0 and 100 ms, and this closing time of 200
  // gives the last one its 100 ms.
  WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  save("webp/animated_4x3.webp", Bytes(data.bytes, data.bytes + data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);

  // A lossless header claiming 16384 x 16384 (1 GiB of pixels).
  Bytes huge = {'R', 'I', 'F', 'F'};
  // Counts what follows this field: 4 bytes of "WEBP", 8 of chunk header and 6 of chunk data.
  put32(huge, 4 + 8 + 6);
  huge.insert(huge.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  put32(huge, 6);
  // Width and height are stored less one in 14 bits each, so 16383 stands for 16384, the largest
  // size the field can state. Bit 28 is the alpha hint, and the version bits above it stay zero.
  const std::uint32_t bits = 16383u | (16383u << 14) | (1u << 28);
  huge.push_back(0x2F);
  put32(huge, bits);
  huge.push_back(0);
  save("corrupt/huge_dims.webp", huge);
}

// ---- BMP and ICO -----------------------------------------------------------------------

// BITMAPINFOHEADER fields after the size.
void put_info_header(Bytes& b, std::int32_t w, std::int32_t h, std::uint16_t bpp,
                     std::uint32_t compression, std::uint32_t colors_used) {
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  // Written as given: a negative height keeps its two's complement bits, and an icon passes twice
  // its picture height to count the mask rows too.
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, bpp);
  put32(b, compression);
  put32(b, 0);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colors_used);
  put32(b, 0);
}

Bytes bmp_file(const Bytes& dib, std::uint32_t pixel_offset_in_dib) {
  Bytes b = {'B', 'M'};
  put32(b, static_cast<std::uint32_t>(14 + dib.size()));
  put32(b, 0);
  // Offsets count from the start of the file, so the 14 bytes of file header are added: pixels at
  // 40 in the DIB lie at 54 in the file.
  put32(b, 14 + pixel_offset_in_dib);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

// 24-bit rows, bottom-up, padded to four bytes.
void put_rgb24_rows(Bytes& b, std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint32_t y = h - 1 - r;
    std::size_t written = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba p = pattern_pixel(x, y);
      b.insert(b.end(), {p.b, p.g, p.r});
      written += 3;
    }
    // At width 3 a row has 9 bytes and gets three zeros; at width 4 it has 12 and gets none.
    while (written % 4 != 0) {
      b.push_back(0);
      ++written;
    }
  }
}

// Four bytes per pixel keep each row a multiple of four, so no padding is needed at any width.
void put_bgra32_rows(Bytes& b, std::uint32_t w, std::uint32_t h, bool top_down) {
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint32_t y = top_down ? r : h - 1 - r;
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba p = pattern_pixel(x, y);
      b.insert(b.end(), {p.b, p.g, p.r, p.a});
    }
  }
}

// In the 4x4 icon this picks six pixels: (0, 0), (3, 0), (2, 1), (1, 2), (0, 3) and (3, 3).
bool masked(std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0; }

void make_bmps_and_icos() {
  {
    Bytes dib;
    put_info_header(dib, 3, 2, 24, 0, 0);
    put_rgb24_rows(dib, 3, 2);
    save("bmp/rgb24_3x2.bmp", bmp_file(dib, 40));
  }
  {
    // BITMAPV4HEADER with explicit channel masks, rows top-down.
    Bytes dib;
    put32(dib, 108);
    put32(dib, 4);
    // A negative height marks rows stored top-down, which matches the true passed to
    // put_bgra32_rows below.
    put32(dib, static_cast<std::uint32_t>(-3));
    put16(dib, 1);
    put16(dib, 32);
    put32(dib, 3);
    put32(dib, 4 * 3 * 4);
    put32(dib, 2835);
    put32(dib, 2835);
    put32(dib, 0);
    put32(dib, 0);
    // Masks for red, green, blue and alpha apply to a little-endian 32-bit value, so the bytes in
    // the file run B, G, R, A.
    put32(dib, 0x00FF0000);
    put32(dib, 0x0000FF00);
    put32(dib, 0x000000FF);
    put32(dib, 0xFF000000);
    put32(dib, 0x73524742);  // 'sRGB'
    // 60 bytes are written so far; the zeros fill the colour endpoints and gamma fields up to the
    // declared 108.
    dib.resize(108, 0);
    put_bgra32_rows(dib, 4, 3, true);
    save("bmp/bgra32_topdown_4x3.bmp", bmp_file(dib, 108));
  }
  {
    Bytes dib;
    put_info_header(dib, 4, 3, 8, 0, 4);
    const Rgba palette[] = {{10, 20, 30, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}};
    for (const Rgba& c : palette) dib.insert(dib.end(), {c.b, c.g, c.r, 0});
    for (std::uint32_t r = 0; r < 3; ++r) {
      const std::uint32_t y = 2 - r;
      for (std::uint32_t x = 0; x < 4; ++x) dib.push_back(static_cast<std::uint8_t>((x + y) % 4));
    }
    save("bmp/pal8_4x3.bmp", bmp_file(dib, 40 + 16));
  }

  auto ico = [](const std::vector<std::pair<std::array<std::uint8_t, 2>, Bytes>>& entries,
                std::uint16_t bpp) {
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<std::uint16_t>(entries.size()));
    // Image data follows the 6-byte header and all 16-byte entries, so it starts at 22 for one
    // image and 38 for two. Each entry then advances the offset by its data size, and the data
    // must be appended in the same order.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [size, data] : entries) {
      b.insert(b.end(), {size[0], size[1], 0, 0});
      put16(b, 1);
      put16(b, bpp);
      put32(b, static_cast<std::uint32_t>(data.size()));
      put32(b, offset);
      offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& entry : entries) b.insert(b.end(), entry.second.begin(), entry.second.end());
    return b;
  };
  auto and_mask = [](std::uint32_t w, std::uint32_t h, bool any) {
    Bytes b;
    // One bit per pixel, rounded up to whole 32-bit words: width 4 takes 4 bytes and width 33
    // would take 8.
    const std::uint32_t stride = (w + 31) / 32 * 4;
    for (std::uint32_t r = 0; r < h; ++r) {
      const std::uint32_t y = h - 1 - r;
      Bytes row(stride, 0);
      for (std::uint32_t x = 0; x < w; ++x) {
        // The leftmost pixel is the highest bit, and a set bit means transparent. The top row of
        // the 4x4 icon has x = 0 and 3 set, which gives 0x90.
        if (any && masked(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      b.insert(b.end(), row.begin(), row.end());
    }
    return b;
  };

  Bytes dib32;
  // The height is 6 for a picture of 3 rows, because an icon's DIB counts the colour rows and the
  // mask rows together; the directory entry keeps the real 3.
  put_info_header(dib32, 4, 6, 32, 0, 0);
  put_bgra32_rows(dib32, 4, 3, false);
  const Bytes mask32 = and_mask(4, 3, false);
  dib32.insert(dib32.end(), mask32.begin(), mask32.end());
  save("ico/dib32_4x3.ico", ico({{{4, 3}, dib32}}, 32));

  Bytes dib24;
  put_info_header(dib24, 4, 8, 24, 0, 0);
  put_rgb24_rows(dib24, 4, 4);
  // 24-bit pixels carry no alpha, so this mask is the icon's only source of transparency. The
  // 32-bit icon has an all-zero mask and relies on its alpha bytes.
  const Bytes mask24 = and_mask(4, 4, true);
  dib24.insert(dib24.end(), mask24.begin(), mask24.end());
  save("ico/dib24_mask_4x4.ico", ico({{{4, 4}, dib24}}, 24));

  auto big = rgba_png(16, 16, pattern_pixel);
  // The PNG is embedded as a complete file, so a reader has to tell the two kinds of entry apart
  // by their first bytes. The first entry takes 40 + 48 + 12 = 100 bytes, which puts the PNG at
  // offset 138.
  save("ico/png_and_dib.ico", ico({{{4, 3}, dib32}, {{16, 16}, encode_png(big)}}, 32));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  g_out = argv[1];
  make_pngs();
  make_jpegs();
  make_gifs();
  make_webps();
  make_bmps_and_icos();
  return 0;
}
