/*
 * Writes a ZIP archive front to back into a sink: each entry's local header and data, then a
 * central directory built from what was remembered about the entries. The writer counts the bytes
 * it has put out, and those counts become the offsets and compressed sizes in the records. Sizes
 * and CRC-32 are known only after the data, so they follow it in a descriptor or are patched into
 * the header through write_at, depending on the options. One entry is open at a time; starting
 * another or finishing closes it, and the archive is complete only after finish succeeds.
 */
#include "utils/zip/zip_writer.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "utils/zip/crc32.hpp"

namespace olvex::utils::zip {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// The high byte names the system whose attributes the entry carries, the low byte takes the
// version; with Unix there, the mode in the attributes' upper half applies.
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint32_t kRegularFileAttributes = 0100644u << 16;
// These all-ones values double as the format's marker for "see the Zip64 record", so a value equal
// to one already needs Zip64; hence the >= in the comparisons.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;
constexpr std::size_t kDeflateChunk = 65536;

// ZIP fields are little-endian; writing byte by byte gives the same result on any processor.
void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFFu);
  put32(out, v >> 32);
}

bool is_ascii(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::uint16_t method_code(EntryMethod method) { return method == EntryMethod::Stored ? kMethodStored : kMethodDeflate; }

Result<void, IoError> seek_to(int fd, std::uint64_t offset) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(IoError::last_os_error());
  return ok;
}

}  // namespace

// The default for sinks that can only append; Zip64Sized headers need a sink that overrides it.
Result<void, IoError> ZipSink::write_at(std::uint64_t, std::string_view) {
  return fail(IoError::custom(IoErrorKind::Unsupported, "the archive's sink cannot write at an offset"));
}

BufferedFileSink::BufferedFileSink(int fd, std::size_t buffer_size, FileOps& ops)
    : fd_(fd), ops_(ops), capacity_(buffer_size) {
  buffer_.reserve(capacity_);
}

Result<void, IoError> BufferedFileSink::write_out(std::string_view bytes) {
  OLVEX_CHECK(write_all(ops_, fd_, bytes));
  written_ += bytes.size();
  return ok;
}

Result<void, IoError> BufferedFileSink::write_at(std::uint64_t offset, std::string_view bytes) {
  // Only bytes already accepted may be replaced, never the end extended. Testing the offset first
  // keeps `end - offset` from wrapping.
  const std::uint64_t end = written_ + buffer_.size();
  if (offset > end || bytes.size() > end - offset) {
    return fail(IoError::custom(IoErrorKind::InvalidInput, "write_at past the bytes written"));
  }
  // The whole range is still in memory, so no seek is needed.
  if (offset >= written_) {
    buffer_.replace(static_cast<std::size_t>(offset - written_), bytes.size(), bytes);
    return ok;
  }
  // The range may reach from the file into the buffer, so all of it goes to the file first.
  // Offsets count from the file's start, so the descriptor must have stood at 0 when the sink
  // began.
  OLVEX_CHECK(flush());
  OLVEX_CHECK(seek_to(fd_, offset));
  auto patched = write_all(ops_, fd_, bytes);
  // Later writes continue at the end, whatever the patch did.
  auto back = seek_to(fd_, written_);
  // When both failed, the patch's error is the one reported.
  OLVEX_CHECK(std::move(patched));
  return back;
}

Result<void, IoError> BufferedFileSink::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    OLVEX_CHECK(flush());
    // A piece larger than the buffer goes straight through, as a buffered writer does.
    if (bytes.size() >= capacity_) return write_out(bytes);
  }
  buffer_.append(bytes);
  return ok;
}

Result<void, IoError> BufferedFileSink::flush() {
  if (buffer_.empty()) return ok;
  auto written = write_out(buffer_);
  // Emptied even after a failed write, so a later flush does not send the same bytes again.
  buffer_.clear();
  return written;
}

// Reads the time as UTC and packs it into the two DOS fields, whose seconds go in steps of two.
// 2024-05-06 13:45:31 gives time 13<<11 | 45<<5 | 15 = 28079 and date 44<<9 | 5<<5 | 6 = 22694.
// The year has seven bits from 1980, so years outside 1980 to 2107 give a default DosTime.
DosTime dos_time_from_unix(std::int64_t unix_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (gmtime_r(&seconds, &tm) == nullptr) return {};
  const int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return {};
  DosTime out;
  out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return out;
}

// zlib's state points back at its z_stream, so the stream must keep its address; it lives on the
// heap behind a pointer for that.
struct EntryDeflater::State {
  z_stream stream{};
  std::array<char, kDeflateChunk> chunk;
};

EntryDeflater::EntryDeflater(int level) : state_(std::make_unique<State>()) {
  // Raw deflate (no zlib header), the library's default window and memory.
  deflateInit2(&state_->stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

EntryDeflater::~EntryDeflater() { deflateEnd(&state_->stream); }

void EntryDeflater::run(std::string_view bytes, int flush, std::string& out) {
  z_stream& z = state_->stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(state_->chunk.data());
    z.avail_out = static_cast<uInt>(state_->chunk.size());
    const int status = deflate(&z, flush);
    out.append(state_->chunk.data(), state_->chunk.size() - z.avail_out);
    // When finishing, only Z_STREAM_END is the end. Otherwise a completely filled chunk may mean
    // that more output is waiting, so the loop stops only with the input used up and room left
    // over.
    if (flush == Z_FINISH ? status == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
}

void EntryDeflater::feed(std::string_view bytes, std::string& out) {
  // zlib counts in 32-bit pieces; feed large buffers in slices.
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, std::size_t{1} << 30);
    // The CRC-32 and the size are taken before compression, as the ZIP records want them.
    crc_ = crc32_update(crc_, piece.data(), piece.size());
    size_ += piece.size();
    run(piece, Z_NO_FLUSH, out);
    bytes.remove_prefix(piece.size());
  }
}

// Writes out what zlib still holds and the end marker; nothing may be fed afterwards.
void EntryDeflater::finish(std::string& out) { run({}, Z_FINISH, out); }

// Compresses without a writer or shared state, so the result can be made apart and handed to
// add_deflated later.
DeflatedEntry deflate_bytes(std::string_view bytes) {
  EntryDeflater deflater;
  DeflatedEntry entry;
  deflater.feed(bytes, entry.compressed);
  deflater.finish(entry.compressed);
  entry.crc32 = deflater.crc32();
  entry.size = deflater.size();
  return entry;
}

ZipWriter::ZipWriter(ZipSink& sink, DosTime time, ZipWriterOptions options)
    : sink_(sink), time_(time), options_(options) {}

ZipWriter::~ZipWriter() = default;

Result<void, std::string> ZipWriter::put(std::string_view bytes) {
  if (auto written = sink_.write(bytes); !written) return fail(written.error().to_string());
  // Counts only what the sink accepted; header offsets, compressed sizes and the directory's place
  // all derive from it.
  offset_ += bytes.size();
  return ok;
}

Result<void, std::string> ZipWriter::check_name(std::string_view name) const {
  if (finished_) return fail(std::string("the archive is already finished"));
  if (name.empty()) return fail(std::string("empty entry name"));
  // The name's length is a 16-bit field in the headers.
  if (name.size() > kMax16) return fail("entry name too long: " + std::string(name.substr(0, 64)) + "...");
  if (names_.contains(std::string(name))) return fail("duplicate entry name: " + std::string(name));
  return ok;
}

// Called in begin, and with Zip64Sized again in close_entry to overwrite the first header. Both
// must give the same length or the patch would run into the data, so the sizes are always in the
// extra field, even when small.
void ZipWriter::local_header(const CentralEntry& entry, std::string& out) const {
  const bool sized = options_.local_headers == LocalHeaders::Zip64Sized;
  std::string extra;
  if (sized) {
    put64(extra, entry.size);
    put64(extra, entry.compressed_size);
    if (entry.offset >= kMax32) put64(extra, entry.offset);
  }
  put32(out, kLocalHeader);
  put16(out, sized ? kVersionZip64 : kVersionDeflate);
  put16(out, (sized ? 0 : kFlagDescriptor) | (is_ascii(entry.name) ? 0 : kFlagUtf8));
  put16(out, method_code(entry.method));
  put16(out, time_.time);
  put16(out, time_.date);
  // Descriptor: CRC-32 and sizes follow the data. Sized: the real CRC-32, the sizes in the extra.
  put32(out, sized ? entry.crc32 : 0);
  put32(out, sized ? kMax32 : 0);
  put32(out, sized ? kMax32 : 0);
  put16(out, entry.name.size());
  // The 4 added bytes are the extra's own id and length: two sizes make 16 bytes, so the field
  // says 20.
  put16(out, extra.empty() ? 0 : extra.size() + 4);
  out += entry.name;
  if (!extra.empty()) {
    put16(out, kZip64ExtraId);
    put16(out, extra.size());
    out += extra;
  }
}

Result<void, std::string> ZipWriter::begin(std::string_view name, EntryMethod method) {
  // Checked before the open entry is ended, so a refused name leaves that entry open and writable.
  OLVEX_CHECK(check_name(name));
  OLVEX_CHECK(end_open_entry());
  names_.insert(std::string(name));
  CentralEntry entry;
  entry.name = std::string(name);
  entry.method = method;
  // Taken after end_open_entry, which may still write data and a descriptor.
  entry.offset = offset_;
  scratch_.clear();
  local_header(entry, scratch_);
  entries_.push_back(std::move(entry));
  OLVEX_CHECK(put(scratch_));
  // The data begins behind the header; close_entry subtracts this to get the compressed size.
  open_data_start_ = offset_;
  return ok;
}

Result<void, std::string> ZipWriter::close_entry(std::uint32_t crc, std::uint64_t size) {
  CentralEntry& entry = entries_.back();
  entry.crc32 = crc;
  entry.size = size;
  entry.compressed_size = offset_ - open_data_start_;
  scratch_.clear();
  if (options_.local_headers == LocalHeaders::Zip64Sized) {
    local_header(entry, scratch_);
    // The patch replaces bytes already counted, so offset_ stays as it is.
    if (auto patched = sink_.write_at(entry.offset, scratch_); !patched) return fail(patched.error().to_string());
    return ok;
  }
  put32(scratch_, kDataDescriptor);
  put32(scratch_, crc);
  // Both sizes widen to 8 bytes together, even when only one of them needs it.
  if (entry.size >= kMax32 || entry.compressed_size >= kMax32) {
    put64(scratch_, entry.compressed_size);
    put64(scratch_, entry.size);
  } else {
    put32(scratch_, entry.compressed_size);
    put32(scratch_, entry.size);
  }
  return put(scratch_);
}

Result<void, std::string> ZipWriter::end_open_entry() {
  if (!open_) return ok;
  // Moved out and reset first, so an entry whose closing fails is not closed a second time.
  OpenEntry entry = std::move(*open_);
  open_.reset();
  if (!entry.deflater) return close_entry(entry.crc32, entry.size);
  scratch_.clear();
  entry.deflater->finish(scratch_);
  // The deflater's last bytes must be out before close_entry, which measures the compressed size
  // from offset_ and reuses scratch_.
  OLVEX_CHECK(put(scratch_));
  return close_entry(entry.deflater->crc32(), entry.deflater->size());
}

Result<void, std::string> ZipWriter::start_entry(std::string_view name, EntryMethod method) {
  OLVEX_CHECK(begin(name, method));
  open_.emplace();
  if (method == EntryMethod::Deflate) open_->deflater = std::make_unique<EntryDeflater>(options_.deflate_level);
  return ok;
}

Result<void, std::string> ZipWriter::write(std::string_view bytes) {
  if (!open_) return fail(std::string("no entry is open"));
  if (!open_->deflater) {
    open_->crc32 = crc32_update(open_->crc32, bytes.data(), bytes.size());
    open_->size += bytes.size();
    return put(bytes);
  }
  scratch_.clear();
  open_->deflater->feed(bytes, scratch_);
  // zlib often keeps small input back, so there may be nothing to write yet.
  if (scratch_.empty()) return ok;
  return put(scratch_);
}

// The data must be a finished raw deflate stream, as deflate_bytes makes it; its CRC-32 and size
// go into the records unchecked.
Result<void, std::string> ZipWriter::add_deflated(std::string_view name, const DeflatedEntry& entry) {
  OLVEX_CHECK(begin(name, EntryMethod::Deflate));
  OLVEX_CHECK(put(entry.compressed));
  return close_entry(entry.crc32, entry.size);
}

Result<void, std::string> ZipWriter::finish() {
  if (finished_) return fail(std::string("the archive is already finished"));
  OLVEX_CHECK(end_open_entry());
  // Set before the directory is written, so a finish that fails from here on cannot be repeated.
  finished_ = true;
  const std::uint64_t directory_start = offset_;
  for (const CentralEntry& entry : entries_) {
    std::string extra;
    // Only the fields that carry the marker below may appear here, in this order, since a reader
    // matches them by it. An entry of 1000 bytes at 5 GiB gets just its offset: 8 bytes, 12 with
    // id and length.
    if (entry.size >= kMax32) put64(extra, entry.size);
    if (entry.compressed_size >= kMax32) put64(extra, entry.compressed_size);
    if (entry.offset >= kMax32) put64(extra, entry.offset);
    std::string zip64;
    if (!extra.empty()) {
      put16(zip64, 0x0001);
      put16(zip64, extra.size());
      zip64 += extra;
    }
    const bool sized = options_.local_headers == LocalHeaders::Zip64Sized;
    const std::uint16_t version = zip64.empty() && !sized ? kVersionDeflate : kVersionZip64;
    scratch_.clear();
    put32(scratch_, kCentralHeader);
    put16(scratch_, kMadeByUnix | version);
    put16(scratch_, version);
    put16(scratch_, (sized ? 0 : kFlagDescriptor) | (is_ascii(entry.name) ? 0 : kFlagUtf8));
    put16(scratch_, method_code(entry.method));
    put16(scratch_, time_.time);
    put16(scratch_, time_.date);
    put32(scratch_, entry.crc32);
    put32(scratch_, std::min(entry.compressed_size, kMax32));
    put32(scratch_, std::min(entry.size, kMax32));
    put16(scratch_, entry.name.size());
    put16(scratch_, zip64.size());
    put16(scratch_, 0);  // comment
    put16(scratch_, 0);  // disk
    put16(scratch_, 0);  // internal attributes
    put32(scratch_, kRegularFileAttributes);
    put32(scratch_, std::min(entry.offset, kMax32));
    scratch_ += entry.name;
    scratch_ += zip64;
    OLVEX_CHECK(put(scratch_));
  }
  const std::uint64_t directory_size = offset_ - directory_start;
  const std::uint64_t count = entries_.size();
  scratch_.clear();
  // Any one value that does not fit brings in the Zip64 end record and its locator; the plain end
  // record follows in either case, with the markers where needed.
  if (count >= kMax16 || directory_size >= kMax32 || directory_start >= kMax32) {
    const std::uint64_t zip64_end = offset_;
    put32(scratch_, kZip64End);
    // The record's length without its signature and this field: 2+2+4+4 and four times 8 make 44.
    put64(scratch_, 44);
    put16(scratch_, kMadeByUnix | kVersionZip64);
    put16(scratch_, kVersionZip64);
    put32(scratch_, 0);
    put32(scratch_, 0);
    put64(scratch_, count);
    put64(scratch_, count);
    put64(scratch_, directory_size);
    put64(scratch_, directory_start);
    put32(scratch_, kZip64Locator);
    put32(scratch_, 0);
    // The locator points back at the Zip64 record, whose place was noted before the locator was
    // added.
    put64(scratch_, zip64_end);
    put32(scratch_, 1);
  }
  put32(scratch_, kEnd);
  put16(scratch_, 0);
  put16(scratch_, 0);
  put16(scratch_, std::min(count, kMax16));
  put16(scratch_, std::min(count, kMax16));
  put32(scratch_, std::min(directory_size, kMax32));
  put32(scratch_, std::min(directory_start, kMax32));
  put16(scratch_, 0);
  OLVEX_CHECK(put(scratch_));
  // The sink may still hold the directory in its buffer, so success is reported only after the
  // flush.
  if (auto flushed = sink_.flush(); !flushed) return fail(flushed.error().to_string());
  return ok;
}

}  // namespace olvex::utils::zip
