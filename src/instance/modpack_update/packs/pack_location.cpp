/*
 * Binds the members of the locate answer to their JSON names, nesting packs and entries inside one
 * outer record.
 */
#include "instance/modpack_update/packs/pack_location.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

// Only the headers may be absent, which leaves the map empty.
OLVEX_RECORD_DEFINE(PackLocation, "PackLocation", Lenient, field("id", &PackLocation::id, Required),
                    field("url", &PackLocation::url, Required), field("method", &PackLocation::method, Required),
                    field("headers", &PackLocation::headers, Defaulted));

// Every member is required because zero is a meaningful value: a missing compress_type would
// otherwise read as stored.
OLVEX_RECORD_DEFINE(EntryLocation, "EntryLocation", Lenient, field("pack", &EntryLocation::pack, Required),
                    field("data_offset", &EntryLocation::data_offset, Required),
                    field("compress_type", &EntryLocation::compress_type, Required),
                    field("compressed_size", &EntryLocation::compressed_size, Required),
                    field("size", &EntryLocation::size, Required), field("crc32", &EntryLocation::crc32, Required));

// An answer without entries is accepted as locating nothing.
OLVEX_RECORD_DEFINE(Located, "Located", Lenient, field("packs", &Located::packs, Required),
                    field("entries", &Located::entries, Defaulted));

}  // namespace olvex::instance::modpack_update
