#pragma once
// Reading one entry of a ZIP archive through a range source: the local header is checked
// against the listing, the stored or deflated data is read in requests of at most 4 MiB and
// inflated through one 64 KiB window, and the count of bytes and the CRC-32 are checked before
// anything is returned. The central directory's values govern; the local header's sizes, CRC
// and method are not trusted, and no data descriptor is read.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "tasks/download/range_source.hpp"
#include "tasks/download/zip_listing.hpp"

namespace olvex::tasks::download {

inline constexpr std::uint64_t kZipDataRequestBytes = 4'194'304;
inline constexpr std::size_t kInflateWindowBytes = 65'536;

// The entry's uncompressed content, exactly its `size` bytes; an entry larger than `limit`
// is refused before anything is requested.
boost::asio::awaitable<RangeResult<std::string>> range_zip_entry_fetch(const RangeSource& source,
                                                                       const ZipListing& listing,
                                                                       const ZipEntry& entry, std::uint64_t limit);

// The SHA-1 of the entry's uncompressed content as 40 lower-case hex digits; nothing of the
// content is kept.
boost::asio::awaitable<RangeResult<std::string>> range_zip_entry_sha1(const RangeSource& source,
                                                                      const ZipListing& listing,
                                                                      const ZipEntry& entry);

}  // namespace olvex::tasks::download
