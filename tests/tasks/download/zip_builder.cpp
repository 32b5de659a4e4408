/*
 * Lays out ZIP archives in memory field by field and does not check that the fields agree, so a
 * broken archive is as easy to describe as a good one. build_test_zip appends local headers with
 * their data to one string and central headers to another, then joins the two and adds the end
 * records. The put_ helpers append little-endian integers, the wider ones made from two calls of
 * the next narrower. Offsets are read from string lengths while writing, so the order of the
 * appends decides them.
 */
#include "tasks/download/zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

namespace olvex::tasks::download::test {

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_u64(std::string& out, std::uint64_t value) {
  put_u32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t zip_crc32(const std::string& data) {
  // The inner call with Z_NULL yields the checksum's starting value, and the outer one runs it
  // over the data.
  return static_cast<std::uint32_t>(
      ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream, the form ZIP stores; positive ones would add
  // zlib's own header and checksum.
  if (::deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The buffer holds the worst case because the single deflate call below has to reach
  // Z_STREAM_END; running out of room would count as an error.
  std::string out(::deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (::deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  ::deflateEnd(&stream);
  return out;
}

std::string build_test_zip(const std::vector<TestEntry>& entries, const TestArchiveOptions& options) {
  std::string body;
  std::string directory;
  for (const TestEntry& e : entries) {
    // Junk lengthens the compressed size only: the CRC and the declared size below are still taken
    // from the content.
    const std::string stored = (e.deflate ? raw_deflate(e.content) : e.content) + e.junk_after_data;
    const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    const std::uint32_t crc = e.crc.value_or(zip_crc32(e.content));
    const std::uint64_t size = e.declared_size.value_or(e.content.size());
    const std::uint64_t offset = body.size();
    const std::string& local_name = e.local_name ? *e.local_name : e.name;

    body += "PK\x03\x04";
    put_u16(body, 20);
    put_u16(body, e.flags);
    put_u16(body, method);
    put_u32(body, 0);  // time and date
    put_u32(body, crc);
    put_u32(body, static_cast<std::uint32_t>(stored.size()));
    put_u32(body, static_cast<std::uint32_t>(size));
    put_u16(body, static_cast<std::uint16_t>(local_name.size()));
    put_u16(body, 4);  // a small local extra field the reader must skip
    body += local_name;
    // The explicit length keeps the two zero bytes, the record's data length, which a plain C
    // string would drop.
    body += std::string("\xCA\xFE\x00\x00", 4);
    body += stored;

    std::string extra = e.extra_before;
    if (e.zip64_values) {
      std::string field;
      // The format fixes this order: size, compressed size, offset. The field has 24 bytes, or 16
      // when the compressed size is left out.
      put_u64(field, size);
      if (!e.zip64_field_without_compressed) put_u64(field, stored.size());
      put_u64(field, offset);
      put_u16(extra, 0x0001);
      put_u16(extra, static_cast<std::uint16_t>(field.size()));
      extra += field;
    }
    directory += "PK\x01\x02";
    put_u16(directory, e.made_by);
    put_u16(directory, 20);
    put_u16(directory, e.flags);
    put_u16(directory, method);
    put_u32(directory, 0);
    put_u32(directory, crc);
    put_u32(directory, e.zip64_values ? 0xFFFFFFFFu : static_cast<std::uint32_t>(stored.size()));
    put_u32(directory, e.zip64_values ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
    put_u16(directory, static_cast<std::uint16_t>(e.name.size()));
    put_u16(directory, static_cast<std::uint16_t>(extra.size()));
    put_u16(directory, 0);  // comment
    put_u16(directory, 0);  // disk
    put_u16(directory, 0);  // internal attributes
    put_u32(directory, e.external_attributes);
    put_u32(directory, e.zip64_values ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
    directory += e.name;
    directory += extra;
  }

  std::string archive = body + directory;
  const std::uint64_t directory_offset = body.size();
  const std::uint64_t count = entries.size();
  if (options.zip64_end) {
    const std::uint64_t zip64_offset = archive.size();
    archive += "PK\x06\x06";
    // Counts the bytes after this size field: 44 fixed ones plus the extensible data, so 12 less
    // than the whole record.
    put_u64(archive, 44 + options.zip64_extensible_data.size());
    put_u16(archive, 45);
    put_u16(archive, 45);
    put_u32(archive, 0);
    put_u32(archive, 0);
    put_u64(archive, count);
    put_u64(archive, count);
    put_u64(archive, directory.size());
    put_u64(archive, directory_offset);
    archive += options.zip64_extensible_data;
    if (!options.omit_locator) {
      archive += "PK\x06\x07";
      put_u32(archive, 0);
      put_u64(archive, zip64_offset);
      put_u32(archive, 1);
    }
  }
  archive += "PK\x05\x06";
  put_u16(archive, 0);
  put_u16(archive, 0);
  // Without zip64_end the count is cut to 16 bits, so 65536 entries would be written as 0.
  put_u16(archive, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(count));
  put_u16(archive, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(count));
  put_u32(archive, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory.size()));
  put_u32(archive, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
  put_u16(archive, static_cast<std::uint16_t>(options.comment.size()));
  archive += options.comment;
  // The prefix comes last so that no offset includes it, and the trailing bytes are not counted in
  // the comment length.
  return options.prefix + archive + options.trailing;
}

}  // namespace olvex::tasks::download::test
