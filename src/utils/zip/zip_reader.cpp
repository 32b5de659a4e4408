/*
 * Answers questions about single entries of an open libzip archive and reads their content, with
 * failures reported as text. Whole reads pull decoded pieces from zip_entry_reader and stop at the
 * caller's limit. Streaming takes the stored bytes of unencrypted stored or deflated entries and
 * does the inflating and the CRC-32 itself, leaving other entries to that same reader. The sink
 * receives bytes before the final check, so what it collected counts only once the call has
 * succeeded.
 */
#include "utils/zip/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <span>
#include <vector>

#include <zlib.h>

#include "utils/io_error.hpp"
#include "utils/regular_file.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/zip/crc32.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::utils::zip {

namespace {

constexpr std::size_t kChunk = 65536;
// The stored bytes are read in larger pieces: libzip's own inflating path reads them 8 KiB at a
// time through several layers, which costs a third of the speed on large packs.
constexpr std::size_t kRawChunk = 256 * 1024;

// Lets a unique_ptr own the open entry, so that each early return closes it.
struct FileCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// The entry's stored bytes through zlib (raw deflate) or as they are, checked against the
// recorded CRC-32 and size at the end, as libzip's own reader would.
Result<std::uint64_t, std::string> stream_raw_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                                    const std::function<void(std::string_view)>& sink) {
  // ZIP_FL_COMPRESSED makes libzip hand out the bytes as stored, neither inflated nor checked, so
  // both are done below.
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!file) return fail(std::string(zip_strerror(archive)));
  const bool deflated = stat.comp_method == ZIP_CM_DEFLATE;
  z_stream stream{};
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail(std::string("Zlib error: cannot start inflating"));
  // Releases zlib's state on each way out, also when the sink throws. A stored entry never
  // initialised the stream, so for it this does nothing.
  struct Ender {
    z_stream* stream;
    bool active;
    ~Ender() {
      if (active) inflateEnd(stream);
    }
  } ender{&stream, deflated};
  // One pair of buffers per thread, not per entry: packs hold thousands of small entries.
  thread_local const std::unique_ptr<char[]> in_buffer(new char[kRawChunk]);
  thread_local const std::unique_ptr<char[]> out_buffer(new char[kRawChunk]);
  const std::span<char> in(in_buffer.get(), kRawChunk);
  const std::span<char> out(out_buffer.get(), kRawChunk);
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  // A stored entry has no end marker of its own; for a deflated one only Z_STREAM_END sets this.
  bool ended = !deflated;
  // The view points into a buffer that the next piece overwrites, so a sink must copy what it
  // wants to keep. The CRC-32 and the total cover the uncompressed bytes.
  auto emit = [&](const char* data, std::size_t size) {
    crc = crc32_update(crc, data, size);
    sink(std::string_view(data, size));
    total += size;
  };
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), in.data(), in.size());
    if (n < 0) return fail(std::string(zip_error_strerror(zip_file_get_error(file.get()))));
    if (n == 0) break;
    if (!deflated) {
      emit(in.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (ended) continue;  // bytes past the end of the deflate stream are not content
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(n);
    // One input piece can inflate to many output buffers, so the output is offered afresh until
    // the input is used up or the stream ends.
    while (stream.avail_in > 0 && !ended) {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible with these buffers, so it is not
      // treated as bad data.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return fail(std::string("Zlib error: ") + (stream.msg ? stream.msg : "invalid data"));
      emit(out.data(), out.size() - stream.avail_out);
      ended = status == Z_STREAM_END;
      if (status == Z_BUF_ERROR) break;
    }
  }
  if (deflated && !ended) {
    // Drain what zlib still holds once the input is over.
    for (;;) {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&stream, Z_FINISH);
      emit(out.data(), out.size() - stream.avail_out);
      if (status == Z_STREAM_END) {
        ended = true;
        break;
      }
      // No output and no end marker means that the stream was cut short; without this stop the
      // loop would never end.
      if (out.size() - stream.avail_out == 0) break;
    }
    if (!ended) return fail(std::string("Premature end of file"));
  }
  // The CRC-32 must match in any case, the size only when one is recorded. The sink already holds
  // all the bytes by now, so a caller has to discard them on failure.
  if (crc != stat.crc || ((stat.valid & ZIP_STAT_SIZE) != 0 && total != stat.size)) return fail(std::string("CRC error"));
  return total;
}

}  // namespace

Result<void, std::string> check_archive_file(const std::filesystem::path& path) {
  // The descriptor only proves that the file can be opened, so it is closed again at once.
  auto fd = open_regular_file(path);
  if (!fd) return fail(fd.error().to_string());
  ::close(*fd);
  return {};
}

Result<std::string, std::string> entry_name(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return fail(std::string(zip_strerror(archive)));
  std::string name(raw);
  // Bytes that are valid UTF-8 are kept as they are, whether or not the entry's flags declare them
  // so.
  if (is_valid_utf8(name)) return name;
  const char* converted = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (converted == nullptr) return fail(std::string(zip_strerror(archive)));
  return utf8_lossy(converted);
}

bool is_regular_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  // An entry whose name cannot be read counts as not regular instead of raising an error.
  if (raw == nullptr) return false;
  return zip_entry_info(archive, index, raw).kind == ZipEntryKind::File;
}

std::optional<std::uint64_t> recorded_size(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // libzip marks in `valid` which fields it filled in; without the size bit the field says
  // nothing.
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
  return static_cast<std::uint64_t>(stat.size);
}

std::optional<zip_uint64_t> find_entry(zip_t* archive, std::string_view name) {
  const zip_int64_t found = zip_name_locate(archive, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (found >= 0) return static_cast<zip_uint64_t>(found);
  // A name stored in code page 437 is matched by its text form.
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // This walk converts names one by one, so it costs time in proportion to the archive, and a
  // missing name always pays for it. The first match wins, and entries whose names cannot be read
  // are passed over.
  for (zip_int64_t i = 0; i < count; ++i) {
    auto text = entry_name(archive, static_cast<zip_uint64_t>(i));
    if (text && *text == name) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

Result<void, std::string> check_entry_opens(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Both fields must be marked valid before they are compared; store and deflate without
  // encryption are what libzip can always read.
  const bool plain = zip_stat_index(archive, index, 0, &stat) == 0 &&
                     (stat.valid & (ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD)) ==
                         (ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD) &&
                     stat.encryption_method == ZIP_EM_NONE &&
                     (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
  if (plain) return {};
  // For the rest the answer depends on what libzip was built with, so it is asked by opening the
  // entry and closing it again.
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return fail(std::string(zip_strerror(archive)));
  zip_fclose(file);
  return {};
}

Result<CappedRead, std::string> read_entry_capped(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(std::move(reader).error());
  CappedRead read;
  // One allocation for an entry whose recorded size is honest: growing by doubling would hold up
  // to twice a large entry at once. The reservation never passes what the caller allows.
  if (auto size = recorded_size(archive, index)) read.bytes.reserve(static_cast<std::size_t>(std::min(*size, limit)));
  std::vector<char> buffer(kChunk);
  for (;;) {
    auto got = (*reader)(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    // Never wraps, because no more than `limit` bytes are ever kept. With a limit of 100 and 90
    // held, a piece of 20 adds 10 and sets the flag; a piece of 10 fills the limit, and the next
    // read of 0 ends without it.
    const std::uint64_t room = limit - read.bytes.size();
    if (*got > room) {
      read.bytes.append(buffer.data(), static_cast<std::size_t>(room));
      read.limit_exceeded = true;
      break;
    }
    read.bytes.append(buffer.data(), *got);
  }
  return read;
}

Result<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  // Refuses before anything is read or reserved. The recorded size may be too small or absent, so
  // the check after the read is needed as well.
  if (auto size = recorded_size(archive, index); size && *size > limit) {
    return fail(ZipError::size_limit_exceeded(*size, limit).to_string());
  }
  OLVEX_TRY(CappedRead read, read_entry_capped(archive, index, limit));
  // Exactly `limit` bytes are held here and the real size is unknown, so the error names one more,
  // the least it can be.
  if (read.limit_exceeded) return fail(ZipError::size_limit_exceeded(read.bytes.size() + 1, limit).to_string());
  return std::move(read.bytes);
}

Result<std::uint64_t, std::string> stream_entry(zip_t* archive, zip_uint64_t index,
                                                const std::function<void(std::string_view)>& sink) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The CRC-32 must be known too, since the raw path has to compare it itself.
  const bool known = zip_stat_index(archive, index, 0, &stat) == 0 &&
                     (stat.valid & (ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD)) ==
                         (ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD) &&
                     stat.encryption_method == ZIP_EM_NONE;
  if (known && (stat.comp_method == ZIP_CM_DEFLATE || stat.comp_method == ZIP_CM_STORE)) {
    return stream_raw_entry(archive, index, stat, sink);
  }
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(std::move(reader).error());
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  for (;;) {
    auto got = (*reader)(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    sink(std::string_view(buffer.data(), *got));
    total += *got;
  }
  return total;
}

}  // namespace olvex::utils::zip
