/*
 * Binds the listing's two record types to their JSON keys and reads a cached entry array back from
 * text. The entry table also serves the listing's "entries" field and the bare array.
 */
#include "tasks/download/zip_listing.hpp"

#include "utils/codec/record.hpp"

namespace olvex::tasks::download {

// Cached JSON relies on these key spellings and, for the array form, on this order, so changing
// either makes stored listings unreadable or misread.
OLVEX_RECORD_DEFINE(ZipEntry, "ZipEntry", Lenient,
                    field("name", &ZipEntry::name, Required),
                    field("crc32", &ZipEntry::crc32, Required),
                    field("size", &ZipEntry::size, Required),
                    field("compressedSize", &ZipEntry::compressed_size, Required),
                    field("headerOffset", &ZipEntry::header_offset, Required),
                    field("method", &ZipEntry::method, Required),
                    field("flags", &ZipEntry::flags, Required),
                    field("madeBy", &ZipEntry::made_by, Required),
                    field("externalAttributes", &ZipEntry::external_attributes, Required));

OLVEX_RECORD_DEFINE(ZipListing, "ZipListing", Lenient,
                    field("totalLen", &ZipListing::total_len, Required),
                    field("directoryOffset", &ZipListing::directory_offset, Required),
                    field("entries", &ZipListing::entries, Required));

json::JsonResult<std::vector<ZipEntry>> zip_entry_deserialize(std::string_view text) {
  // Decoding goes into a local vector, so a failure never exposes a half-filled list.
  std::vector<ZipEntry> entries;
  OLVEX_CHECK(codec::decode_text(text, entries));
  return entries;
}

}  // namespace olvex::tasks::download
