/*
 * Decodes the first picture of a GIF held in memory, using giflib. decode_gif opens the library on
 * a GifSource, walks the records up to the first image descriptor and notes the transparent index
 * from extensions on the way. It then settles the canvas size, checks it against the limits and
 * paints the frame one line at a time. Nothing after that frame is read. giflib keeps its state in
 * the GifFileType, so the calls must follow the order of the file.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "utils/image/format_decoders.hpp"

namespace olvex::utils::image::detail {

namespace {

struct GifSource {
  Bytes data;
  std::size_t pos = 0;
};

// giflib calls this for its input and finds the GifSource in UserData. At the end of the data it
// returns fewer bytes than asked, which giflib reports as a read error. `pos` never passes the
// size, so the subtraction cannot wrap.
int read_from_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                              src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// Closes the file on each return path, the early failures included.
struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() {
    if (gif != nullptr) {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
  }
};

ImageError gif_error(int code) {
  const char* text = GifErrorString(code);
  return malformed("GIF", text != nullptr ? text : "decoding failed");
}

// Skips an extension, keeping the transparent colour of a graphics control block.
bool read_extension(GifFileType* gif, int* transparent_index) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  // giflib gives each block with its length in the first byte, and null after the last one. The
  // loop runs to that null even when the colour is already known, because the next record starts
  // only after the whole extension.
  while (block != nullptr) {
    if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        *transparent_index = gcb.TransparentColor;
      }
    }
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

// The first frame, drawn at its place on a transparent canvas of the logical screen's size.
Result<TextureImage, ImageError> decode_gif(Bytes data, const DecodeLimits& limits) {
  // Must stay declared before the closer: giflib holds a pointer to it, and locals are destroyed
  // in reverse order, so the file is closed while the source still exists.
  GifSource source{data};
  int error = 0;
  GifCloser closer;
  closer.gif = DGifOpen(&source, read_from_memory, &error);
  if (closer.gif == nullptr) return fail(gif_error(error));
  GifFileType* gif = closer.gif;

  // Several control blocks may come before the image; the last one read sets this value.
  int transparent_index = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return fail(malformed("GIF", "no image in the file"));
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif, &transparent_index)) return fail(gif_error(gif->Error));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(gif_error(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
    return fail(malformed("GIF", "bad frame size"));
  }
  // A frame's own colour table takes precedence over the one shared by the file.
  const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colors == nullptr) return fail(malformed("GIF", "no colour table"));

  std::uint64_t canvas_w = static_cast<std::uint64_t>(gif->SWidth);
  std::uint64_t canvas_h = static_cast<std::uint64_t>(gif->SHeight);
  // With no usable screen size the canvas grows to fit the frame: left 10 and width 20 give a
  // canvas 30 wide.
  if (canvas_w == 0 || canvas_h == 0) {
    canvas_w = static_cast<std::uint64_t>(frame.Left) + frame.Width;
    canvas_h = static_cast<std::uint64_t>(frame.Top) + frame.Height;
  }
  OLVEX_TRY(const std::size_t bytes, checked_pixel_bytes(canvas_w, canvas_h, limits));
  // The frame's own rows are read through one line buffer; a frame larger than the canvas is
  // clipped, but its line length still counts against the cap.
  OLVEX_TRY(const std::size_t line_bytes, checked_pixel_bytes(frame.Width, 1, limits));
  (void)line_bytes;

  // All zeros is transparent black, so whatever the frame does not paint stays transparent.
  std::vector<std::uint8_t> pixels(bytes, 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

  // Paints the line buffer as row `row` of the frame. Parts outside the canvas are dropped. The
  // transparent index and indexes beyond the colour table leave the pixel as it was. On a canvas
  // 10 wide, column 3 of row 2 starts at byte (2 * 10 + 3) * 4 = 92.
  auto draw_row = [&](int row) {
    const std::uint64_t y = static_cast<std::uint64_t>(frame.Top) + row;
    if (y >= canvas_h) return;
    for (int x = 0; x < frame.Width; ++x) {
      const std::uint64_t cx = static_cast<std::uint64_t>(frame.Left) + x;
      if (cx >= canvas_w) break;
      const int index = line[static_cast<std::size_t>(x)];
      if (index == transparent_index || index >= colors->ColorCount) continue;
      const GifColorType& c = colors->Colors[index];
      std::uint8_t* px = pixels.data() + (y * canvas_w + cx) * 4;
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
      px[3] = 255;
    }
  };

  // Interlaced rows are stored in four passes. For a height of 10 the order is 0, 8, then 4, then
  // 2, 6, then 1, 3, 5, 7, 9. Rows below the canvas are still read, since the lines form one
  // stream and a later pass may hold visible ones.
  if (frame.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
          return fail(gif_error(gif->Error));
        }
        draw_row(row);
      }
    }
  } else {
    for (int row = 0; row < frame.Height; ++row) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        return fail(gif_error(gif->Error));
      }
      draw_row(row);
    }
  }
  return TextureImage::from_rgba(static_cast<std::uint32_t>(canvas_w),
                                 static_cast<std::uint32_t>(canvas_h), std::move(pixels));
}

}  // namespace olvex::utils::image::detail
