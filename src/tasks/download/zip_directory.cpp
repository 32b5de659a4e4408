/*
 * Works from the end of an archive towards its front to build a checked list of its entries. The
 * end record found in the tail yields the directory's count, size and offset, directly or by way
 * of the zip64 records, and both ways fill the same DirectoryBounds. The directory's bytes then
 * come from the tail or from a further request, are parsed header by header, and each entry is
 * held against the directory's start. Parsing works on views into buffers that the coroutine holds
 * until it returns. The first failure ends the listing, so a caller gets a complete list or an
 * error.
 */
#include "tasks/download/zip_directory.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "utils/logging/format.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::tasks::download {
namespace {

using utils::logging::format;

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kLongestComment = 65'535;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// All ones in a 32-bit or 16-bit field means that the real value stands in the zip64 data.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// a + b, or none when it would not fit.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  if (a > kU64Max - b) return std::nullopt;
  return a + b;
}

struct DirectoryBounds {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  // The archive offset where the end records begin; the directory must end exactly there.
  std::uint64_t records_end = 0;
};

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// comparison. An empty text passes.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The zip64 values of one central header: the sizes and the offset that are 0xFFFFFFFF in the
// header come from the extra field, in the order uncompressed, compressed, offset.
RangeResult<void> apply_zip64_extra(std::string_view extra, const std::string& name, std::uint64_t& size,
                                    std::uint64_t& compressed, std::uint64_t& offset) {
  // Which values to read is settled by the header's markers, since a value that is not marked
  // takes up no room in the field. With size and offset marked and compressed not, size is read at
  // 0 and offset at 8, so the field needs 16 bytes.
  const bool need_size = size == kZip64Marker32;
  const bool need_compressed = compressed == kZip64Marker32;
  const bool need_offset = offset == kZip64Marker32;
  if (extra.size() < 4) return utils::fail(format("{}: zip64 values are missing", name));
  std::size_t pos = 0;
  std::optional<std::string_view> field;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t id = read_le_u16(extra, pos);
    const std::uint16_t length = read_le_u16(extra, pos + 2);
    if (pos + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      field = extra.substr(pos + 4, length);
      break;
    }
    // Each step is at least the 4 bytes of the block's own header, so blocks of length zero cannot
    // stall the loop.
    pos += 4 + static_cast<std::size_t>(length);
  }
  if (!field) return utils::fail(format("{}: zip64 values are missing", name));
  std::size_t at = 0;
  auto take = [&](std::uint64_t& value) -> bool {
    if (at + 8 > field->size()) return false;
    value = read_le_u64(*field, at);
    at += 8;
    return true;
  };
  // The order of these calls is the order of the values in the field, because each take moves `at`
  // on by 8. A failure can leave some of the outputs already replaced; the caller drops the entry
  // then.
  if ((need_size && !take(size)) || (need_compressed && !take(compressed)) || (need_offset && !take(offset))) {
    return utils::fail(format("{}: zip64 extra field is cut short", name));
  }
  return utils::ok;
}

// The classic end record's view of the directory, or none when one of its fields says that
// the zip64 records hold the real values.
std::optional<DirectoryBounds> classic_bounds(std::string_view tail, std::size_t p, std::uint64_t tail_start) {
  const std::uint16_t on_disk = read_le_u16(tail, p + 8);
  const std::uint16_t total = read_le_u16(tail, p + 10);
  const std::uint32_t size = read_le_u32(tail, p + 12);
  const std::uint32_t offset = read_le_u32(tail, p + 16);
  if (total == kZip64Marker16 || on_disk == kZip64Marker16 || size == kZip64Marker32 || offset == kZip64Marker32) {
    return std::nullopt;
  }
  return DirectoryBounds{total, size, offset, tail_start + p};
}

// Follows the locator, which sits directly in front of the end record, to the zip64 end record.
// `p` is the end record's position in `tail`, and `tail_start` turns such positions into archive
// offsets.
boost::asio::awaitable<RangeResult<DirectoryBounds>> zip64_bounds(const RangeSource& source, std::string_view tail,
                                                                  std::size_t p, std::uint64_t tail_start) {
  if (p < kZip64LocatorSize) co_return utils::fail(std::string("zip64 locator is missing"));
  const std::size_t locator = p - kZip64LocatorSize;
  if (read_le_u32(tail, locator) != kZip64LocatorSignature || read_le_u32(tail, locator + 4) != 0) {
    co_return utils::fail(std::string("zip64 locator is missing"));
  }
  const std::uint64_t z = read_le_u64(tail, locator + 8);
  const std::uint64_t z_end = checked_add(z, kZip64EndSize).value_or(kU64Max);
  if (z_end > tail_start + p) co_return utils::fail(std::string("zip64 end of central directory is out of range"));

  std::string fetched;
  std::string_view record;
  if (z < tail_start) {
    auto got = co_await source.range(z, kZip64EndSize);
    if (!got) co_return utils::fail(std::move(got).error());
    fetched = std::move(got).value();
    record = fetched;
  } else {
    // z + 56 <= tail_start + p, so the record lies inside the tail.
    record = tail.substr(static_cast<std::size_t>(z - tail_start), kZip64EndSize);
  }
  if (record.size() < kZip64EndSize || read_le_u32(record, 0) != kZip64EndSignature) {
    co_return utils::fail(std::string("zip64 end of central directory is missing"));
  }
  const std::uint64_t on_disk = read_le_u64(record, 24);
  if (read_le_u32(record, 16) != 0 || read_le_u32(record, 20) != 0 || on_disk != read_le_u64(record, 32)) {
    co_return utils::fail(std::string(kMultiDiskRefusal));
  }
  // The directory has to end at the zip64 record here, not at the classic one, so z is handed on
  // as the place where the records begin.
  co_return DirectoryBounds{on_disk, read_le_u64(record, 40), read_le_u64(record, 48), z};
}

// The length of the local header's extra field is not known yet, so the end computed here is the
// lowest possible one. An entry at 100 with a 5-byte name and 20 compressed bytes ends at 155 or
// later, and passes if the directory starts at 155. locate_data repeats the check with the real
// length.
RangeResult<void> check_entry_bounds(const std::vector<ZipEntry>& entries, std::uint64_t directory_offset) {
  for (const ZipEntry& entry : entries) {
    auto end = checked_add(entry.header_offset, 30);
    if (end) end = checked_add(*end, entry.name.size());
    if (end) end = checked_add(*end, entry.compressed_size);
    if (!end || *end > directory_offset) return utils::fail(format("{} points outside the archive", entry.name));
  }
  return utils::ok;
}

}  // namespace

std::uint16_t read_le_u16(std::string_view bytes, std::size_t offset) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t read_le_u32(std::string_view bytes, std::size_t offset) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  // Each byte is widened before its shift; as an int, a high byte shifted by 24 could reach the
  // sign bit. The bytes 50 4B 05 06 read as 0x06054b50 on any host.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t read_le_u64(std::string_view bytes, std::size_t offset) noexcept {
  return static_cast<std::uint64_t>(read_le_u32(bytes, offset)) |
         (static_cast<std::uint64_t>(read_le_u32(bytes, offset + 4)) << 32);
}

std::optional<std::size_t> find_end_record(std::string_view tail) {
  if (tail.size() < kEndRecordSize) return std::nullopt;
  const std::size_t highest = tail.size() - kEndRecordSize;
  // A comment's length is a 16-bit field, so the record cannot begin further back: in a tail of
  // 131,072 bytes the lowest position is 65,515.
  const std::size_t lowest = tail.size() > kEndRecordSize + kLongestComment ? tail.size() - kEndRecordSize - kLongestComment : 0;
  // Counts down through `lowest` itself without using a wrapped index: for a tail of 22 bytes p
  // starts at 1, the test lets it through as 0, and the next test ends the loop.
  for (std::size_t p = highest + 1; p-- > lowest;) {
    if (read_le_u32(tail, p) != kEndSignature) continue;
    // A signature may also occur inside a comment, so the lengths have to add up: at position 68
    // of a 100-byte tail the comment must be 10 bytes long.
    if (p + kEndRecordSize + read_le_u16(tail, p + 20) == tail.size()) return p;
  }
  return std::nullopt;
}

RangeResult<std::vector<ZipEntry>> parse_central_directory_entries(std::string_view directory, std::uint64_t count) {
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::min(count, kMaxDirectoryEntries)));
  // Holds views into `directory`, not into the entries, whose strings move when they are added to
  // the vector.
  std::unordered_set<std::string_view> seen;
  seen.reserve(static_cast<std::size_t>(std::min(count, kMaxDirectoryEntries)));
  std::size_t q = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // q never exceeds the directory's length, so these sums cannot overflow.
    if (q + kCentralHeaderSize > directory.size()) return utils::fail(std::string("central directory is cut short"));
    if (read_le_u32(directory, q) != kCentralHeaderSignature) {
      return utils::fail(std::string("bad central directory entry"));
    }
    if (read_le_u16(directory, q + 34) != 0) return utils::fail(std::string(kMultiDiskRefusal));
    const std::size_t name_len = read_le_u16(directory, q + 28);
    const std::size_t extra_len = read_le_u16(directory, q + 30);
    const std::size_t comment_len = read_le_u16(directory, q + 32);
    // The next header follows the three variable parts: with a name of 9, an extra field of 20 and
    // no comment it begins 75 bytes after this one. The check below must come before the name and
    // the extra field are cut out.
    const std::size_t next = q + kCentralHeaderSize + name_len + extra_len + comment_len;
    if (next > directory.size()) return utils::fail(std::string("central directory is cut short"));

    const std::uint16_t flags = read_le_u16(directory, q + 8);
    const std::string_view raw_name = directory.substr(q + kCentralHeaderSize, name_len);
    const bool name_ok = (flags & kUtf8Flag) != 0 ? utils::is_valid_utf8(raw_name) : is_ascii(raw_name);
    if (!name_ok) return utils::fail(std::string("entry name is not UTF-8"));

    ZipEntry entry;
    entry.name = std::string(raw_name);
    entry.compressed_size = read_le_u32(directory, q + 20);
    entry.size = read_le_u32(directory, q + 24);
    entry.header_offset = read_le_u32(directory, q + 42);
    if (entry.compressed_size == kZip64Marker32 || entry.size == kZip64Marker32 ||
        entry.header_offset == kZip64Marker32) {
      const std::string_view extra = directory.substr(q + kCentralHeaderSize + name_len, extra_len);
      OLVEX_CHECK(apply_zip64_extra(extra, entry.name, entry.size, entry.compressed_size, entry.header_offset));
    }
    if (!seen.insert(raw_name).second) return utils::fail(std::string(kDuplicateEntryLead) + entry.name);
    entry.crc32 = read_le_u32(directory, q + 16);
    entry.method = read_le_u16(directory, q + 10);
    entry.flags = flags;
    entry.made_by = read_le_u16(directory, q + 4);
    entry.external_attributes = read_le_u32(directory, q + 38);
    entries.push_back(std::move(entry));
    q = next;
  }
  return entries;
}

boost::asio::awaitable<RangeResult<ZipListing>> range_zip_central_directory(const RangeSource& source) {
  auto got_tail = co_await source.tail(kZipTailBytes);
  if (!got_tail) co_return utils::fail(std::move(got_tail).error());
  const TailBytes tail_bytes = std::move(got_tail).value();
  const std::string_view tail = tail_bytes.bytes;
  const std::uint64_t total = tail_bytes.total;
  if (total < tail.size()) co_return utils::fail(std::string("tail is longer than the archive"));
  const std::uint64_t tail_start = total - tail.size();

  const auto found = find_end_record(tail);
  if (!found) co_return utils::fail(std::string("no end of central directory record"));
  const std::size_t p = *found;
  if (read_le_u16(tail, p + 4) != 0 || read_le_u16(tail, p + 6) != 0) {
    co_return utils::fail(std::string(kMultiDiskRefusal));
  }

  DirectoryBounds bounds;
  if (auto classic = classic_bounds(tail, p, tail_start)) {
    bounds = *classic;
  } else {
    auto zip64 = co_await zip64_bounds(source, tail, p, tail_start);
    if (!zip64) co_return utils::fail(std::move(zip64).error());
    bounds = *zip64;
  }

  // Checked before the request and the conversions to size_t below, so the archive's own numbers
  // cannot ask for more than these limits.
  if (bounds.count > kMaxDirectoryEntries || bounds.size > kMaxDirectoryBytes) {
    co_return utils::fail(std::string("central directory is too large"));
  }
  const auto directory_end = checked_add(bounds.offset, bounds.size);
  // An archive whose directory is at 1,000 and 200 bytes long must have its records at 1,200. This
  // also keeps the directory out of the records and within the archive.
  if (!directory_end || *directory_end != bounds.records_end) {
    co_return utils::fail(std::string("central directory does not end where the archive's records begin"));
  }

  std::string fetched;
  std::string_view directory;
  if (bounds.offset >= tail_start) {
    // The directory ends where the records begin, inside the tail.
    directory = tail.substr(static_cast<std::size_t>(bounds.offset - tail_start), static_cast<std::size_t>(bounds.size));
  } else {
    auto got = co_await source.range(bounds.offset, bounds.size);
    if (!got) co_return utils::fail(std::move(got).error());
    fetched = std::move(got).value();
    if (fetched.size() != bounds.size) co_return utils::fail(std::string("central directory read came back short"));
    directory = fetched;
  }

  auto entries = parse_central_directory_entries(directory, bounds.count);
  if (!entries) co_return utils::fail(std::move(entries).error());
  auto checked = check_entry_bounds(*entries, bounds.offset);
  if (!checked) co_return utils::fail(std::move(checked).error());
  co_return ZipListing{total, bounds.offset, std::move(entries).value()};
}

}  // namespace olvex::tasks::download
