/*
 * Reads one listed entry through range requests and returns its uncompressed bytes or their SHA-1,
 * provided that length and CRC-32 match the listing. The local header is read first, because only
 * it tells where the data begins; a stored or deflated reader then requests the data chunk by
 * chunk. What the readers produce goes through a ChunkSink, which counts and checks each piece
 * before a ContentSink collects or hashes it. Pieces reach the ContentSink before the CRC has been
 * compared, so its result may be used only after the whole stream has succeeded, as the two public
 * functions do.
 */
#include "tasks/download/zip_entry_reader.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "tasks/download/zip_directory.hpp"
#include "utils/hex.hpp"
#include "utils/logging/format.hpp"
#include "utils/zip/raw_inflater.hpp"

namespace olvex::tasks::download {
namespace {

using utils::logging::format;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Where the uncompressed pieces go once they have been counted and added to the CRC.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  virtual void put(std::string_view piece) = 0;
};

// Counts every piece against the entry's declared size and keeps the CRC-32, then passes the
// piece on. A piece that takes the count past the size goes nowhere.
class ChunkSink {
 public:
  ChunkSink(const ZipEntry& entry, ContentSink& out) : entry_(entry), out_(out) {}

  RangeResult<void> take(std::string_view piece) {
    // The counter cannot wrap: it only grows while it is at most `size`, and a piece is at
    // most one inflate window or one data request long.
    counted_ += piece.size();
    // Stops at the first piece beyond the declared size, so an entry that inflates without end
    // costs at most one piece more than it declared.
    if (counted_ > entry_.size) return utils::fail(format("{}: more data than its declared size", entry_.name));
    crc_ = ::crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    out_.put(piece);
    return utils::ok;
  }

  // Has to follow the last piece: take notices only too much data, so too little and a wrong CRC
  // show up here. An entry declared as 10 bytes that ended after 8 passed every take and fails
  // here.
  RangeResult<void> finish() const {
    if (counted_ != entry_.size) return utils::fail(format("{}: {} bytes, expected {}", entry_.name, counted_, entry_.size));
    if (crc_ != entry_.crc32) return utils::fail(format("{}: CRC32 does not match", entry_.name));
    return utils::ok;
  }

 private:
  const ZipEntry& entry_;
  ContentSink& out_;
  std::uint64_t counted_ = 0;
  uLong crc_ = ::crc32_z(0L, Z_NULL, 0);
};

using utils::zip::RawInflater;

// The data of the entry starts after its local header, whose name must be the listing's.
boost::asio::awaitable<RangeResult<std::uint64_t>> locate_data(const RangeSource& source, const ZipListing& listing,
                                                               const ZipEntry& entry) {
  const std::uint64_t name_len = entry.name.size();
  const std::uint64_t header_len = kLocalHeaderSize + name_len;
  if (entry.header_offset > std::numeric_limits<std::uint64_t>::max() - header_len) {
    co_return utils::fail(format("{}: bad local file header", entry.name));
  }
  auto got = co_await source.range(entry.header_offset, header_len);
  if (!got) co_return utils::fail(std::move(got).error());
  const std::string header = std::move(got).value();
  if (header.size() < header_len || read_le_u32(header, 0) != kLocalHeaderSignature) {
    co_return utils::fail(format("{}: bad local file header", entry.name));
  }
  // Equal lengths are required first, so the comparison covers the whole local name and not just a
  // prefix of it. The local sizes and CRC are not consulted, as a streamed archive may hold zeros
  // there.
  if (read_le_u16(header, 26) != name_len || std::string_view(header).substr(30, name_len) != entry.name) {
    co_return utils::fail(format("{}: local header names another entry", entry.name));
  }
  const std::uint64_t extra_len = read_le_u16(header, 28);
  // The local extra field may differ in length from the directory's, so its own length counts: a
  // header at 100 with a 5-byte name and 8 extra bytes puts the data at 143.
  const std::uint64_t data_start = entry.header_offset + header_len + extra_len;  // header_len + 65,535 cannot wrap
  // In this order each test makes the next one sound: the start has not wrapped, then its sum with
  // the compressed size cannot, and only then is that sum compared. Data may end exactly at the
  // directory.
  if (data_start < entry.header_offset ||
      data_start > std::numeric_limits<std::uint64_t>::max() - entry.compressed_size ||
      data_start + entry.compressed_size > listing.directory_offset) {
    co_return utils::fail(format("{}: data runs past the central directory", entry.name));
  }
  co_return data_start;
}

boost::asio::awaitable<RangeResult<std::string>> read_data_chunk(const RangeSource& source, const ZipEntry& entry,
                                                                 std::uint64_t offset, std::uint64_t length) {
  auto got = co_await source.range(offset, length);
  if (!got) co_return utils::fail(std::move(got).error());
  // The callers advance by the length they asked for, so a chunk of another length would shift all
  // data after it.
  if (got->size() != length) co_return utils::fail(format("{}: data read came back short", entry.name));
  co_return std::move(got).value();
}

boost::asio::awaitable<RangeResult<void>> read_stored(const RangeSource& source, const ZipEntry& entry,
                                                      std::uint64_t data_start, ChunkSink& sink) {
  if (entry.size != entry.compressed_size) co_return utils::fail(format("{}: stored entry with two sizes", entry.name));
  std::uint64_t done = 0;
  // An entry of two and a half requests takes three reads; an empty one takes none and is judged
  // by finish alone.
  while (done < entry.compressed_size) {
    const std::uint64_t n = std::min(entry.compressed_size - done, kZipDataRequestBytes);
    auto chunk = co_await read_data_chunk(source, entry, data_start + done, n);
    if (!chunk) co_return utils::fail(std::move(chunk).error());
    auto taken = sink.take(*chunk);
    if (!taken) co_return taken;
    done += n;
  }
  co_return utils::ok;
}

struct FeedOutcome {
  bool ended = false;
};

// Passes the unconsumed rest of `chunk` through the inflater, window by window, for as long
// as it makes progress and there is input left or the window came back full.
RangeResult<FeedOutcome> feed(RawInflater& inflater, const ZipEntry& entry, const std::string& chunk, std::size_t& pos,
                              std::array<unsigned char, kInflateWindowBytes>& window, ChunkSink& sink) {
  z_stream& stream = inflater.stream();
  for (;;) {
    const std::size_t offered = chunk.size() - pos;
    // Set anew each round, since the caller may have moved the chunk's bytes and the window is
    // reused from its start. The cast only satisfies zlib's pointer type; inflate does not write
    // to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data() + pos));
    stream.avail_in = static_cast<uInt>(offered);
    stream.next_out = window.data();
    stream.avail_out = static_cast<uInt>(window.size());
    const int rc = ::inflate(&stream, Z_NO_FLUSH);
    const std::size_t consumed = offered - stream.avail_in;
    const std::size_t produced = window.size() - stream.avail_out;
    pos += consumed;
    if (rc == Z_NEED_DICT) {
      return utils::fail(format("{}: deflate decompression error: requires a dictionary", entry.name));
    }
    // Z_BUF_ERROR only says that this call could make no progress, which is how a used-up chunk
    // looks; whether data is missing is for read_deflated to decide.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return utils::fail(format("{}: deflate decompression error", entry.name));
    }
    // Comes before the test for the end, because the call that reports Z_STREAM_END can also
    // deliver the last bytes.
    if (produced > 0) {
      auto taken = sink.take(std::string_view(reinterpret_cast<const char*>(window.data()), produced));
      if (!taken) return utils::fail(std::move(taken).error());
    }
    if (rc == Z_STREAM_END) return FeedOutcome{true};
    const bool progressed = consumed > 0 || produced > 0;
    if (!progressed) return FeedOutcome{false};
    // A full window may mean that more output is waiting inside the inflater even with all input
    // taken. A chunk that inflates to two and a half windows gives two full rounds and a half one,
    // and the half one returns.
    if (pos == chunk.size() && produced < window.size()) return FeedOutcome{false};
  }
}

boost::asio::awaitable<RangeResult<void>> read_deflated(const RangeSource& source, const ZipEntry& entry,
                                                        std::uint64_t data_start, ChunkSink& sink) {
  RawInflater inflater;
  if (!inflater.ready()) co_return utils::fail(format("{}: deflate decompression error", entry.name));
  auto window = std::make_unique<std::array<unsigned char, kInflateWindowBytes>>();
  std::string chunk;
  std::size_t pos = 0;
  std::uint64_t read = 0;
  for (;;) {
    // n is 0 only for an entry with no compressed bytes; it still goes through feed once and is
    // refused, as even an empty deflate stream has some bytes.
    const std::uint64_t n = std::min(entry.compressed_size - read, kZipDataRequestBytes);
    if (n > 0) {
      auto got = co_await read_data_chunk(source, entry, data_start + read, n);
      if (!got) co_return utils::fail(std::move(got).error());
      // Input the inflater could not take yet stays in front of the new bytes.
      if (pos < chunk.size()) {
        chunk.erase(0, pos);
        chunk += *got;
      } else {
        chunk = std::move(got).value();
      }
      pos = 0;
    }
    read += n;
    auto fed = feed(inflater, entry, chunk, pos, *window, sink);
    if (!fed) co_return utils::fail(std::move(fed).error());
    if (fed->ended) co_return utils::ok;
    // Every compressed byte has been offered and the stream has not ended.
    if (read == entry.compressed_size) co_return utils::fail(format("{}: compressed data ends early", entry.name));
  }
}

boost::asio::awaitable<RangeResult<void>> stream_zip_entry(const RangeSource& source, const ZipListing& listing,
                                                           const ZipEntry& entry, ContentSink& out) {
  if ((entry.flags & kEncryptedFlag) != 0) co_return utils::fail(format("{} is encrypted", entry.name));
  auto located = co_await locate_data(source, listing, entry);
  if (!located) co_return utils::fail(std::move(located).error());
  const std::uint64_t data_start = *located;
  ChunkSink sink(entry, out);
  RangeResult<void> passed = utils::ok;
  if (entry.method == kStored) {
    passed = co_await read_stored(source, entry, data_start, sink);
  } else if (entry.method == kDeflated) {
    passed = co_await read_deflated(source, entry, data_start, sink);
  } else {
    co_return utils::fail(format("{}: compression method {} is not supported", entry.name, entry.method));
  }
  if (!passed) co_return passed;
  co_return sink.finish();
}

// Room for the declared size is made at once, up to a bound: the size is the archive's word,
// and the caller's limit may be generous.
constexpr std::uint64_t kLargestReserve = 64ull << 20;

class BufferSink final : public ContentSink {
 public:
  explicit BufferSink(std::uint64_t reserve) {
    bytes.reserve(static_cast<std::size_t>(std::min(reserve, kLargestReserve)));
  }
  void put(std::string_view piece) override { bytes.append(piece); }
  std::string bytes;
};

class Sha1Sink final : public ContentSink {
 public:
  Sha1Sink() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) == 1;
  }
  void put(std::string_view piece) override {
    // put has no way to report an error, so a failure is kept in ok_, later pieces are skipped,
    // and hex returns none.
    if (ok_) ok_ = EVP_DigestUpdate(context_.get(), piece.data(), piece.size()) == 1;
  }
  // Finishes the digest, so it can be called only once, after the last piece.
  std::optional<std::string> hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return std::nullopt;
    return utils::hex_lower(std::span(digest, length));
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
  bool ok_ = false;
};

}  // namespace

boost::asio::awaitable<RangeResult<std::string>> range_zip_entry_fetch(const RangeSource& source,
                                                                       const ZipListing& listing,
                                                                       const ZipEntry& entry, std::uint64_t limit) {
  // The declared size is enough to test: ChunkSink lets no more than that through, so the returned
  // string stays within `limit`. A size equal to the limit is allowed.
  if (entry.size > limit) co_return utils::fail(format("{} is larger than {} bytes", entry.name, limit));
  BufferSink sink(entry.size);
  auto streamed = co_await stream_zip_entry(source, listing, entry, sink);
  if (!streamed) co_return utils::fail(std::move(streamed).error());
  co_return std::move(sink.bytes);
}

// Needs no limit: pieces are hashed as they come and not kept, so memory does not grow with the
// entry's size.
boost::asio::awaitable<RangeResult<std::string>> range_zip_entry_sha1(const RangeSource& source,
                                                                      const ZipListing& listing,
                                                                      const ZipEntry& entry) {
  Sha1Sink sink;
  auto streamed = co_await stream_zip_entry(source, listing, entry, sink);
  if (!streamed) co_return utils::fail(std::move(streamed).error());
  auto hex = sink.hex();
  if (!hex) co_return utils::fail(format("{}: SHA-1 digest failed", entry.name));
  co_return std::move(*hex);
}

}  // namespace olvex::tasks::download
