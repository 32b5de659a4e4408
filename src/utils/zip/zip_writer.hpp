#pragma once
// Writing ZIP archives as one stream, front to back, without seeking: exports and publishing
// write archives of any size through it.
//
// Every entry is a file entry compressed with raw deflate at level 1; its CRC-32 and sizes
// follow the data in a data descriptor (the local header holds zeros), and the central
// directory lists them. An entry of 4 GiB or more, an offset past 4 GiB and an archive of
// 65,535 entries or more get the ZIP64 records. Every entry carries the one MS-DOS time the
// writer was given. Names are taken as given ("/"-separated; the UTF-8 flag is set for names
// beyond ASCII); a name given twice is refused.
//
// An entry's bytes do not depend on how its content was fed: streaming it in pieces
// (start_entry, write) and deflating it beforehand on another thread (deflate_bytes or
// EntryDeflater, then add_deflated) write the same archive, so entries can be compressed in
// parallel and still give the bytes of a serial run.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::zip {

// Where the archive's bytes go, in order.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual Result<void, IoError> write(std::string_view bytes) = 0;
  // Everything written so far handed on to the system.
  virtual Result<void, IoError> flush() = 0;
};

// An open file written through a buffer of `buffer_size` bytes. Does not own the descriptor.
class BufferedFileSink final : public ZipSink {
 public:
  explicit BufferedFileSink(int fd, std::size_t buffer_size = 8192);
  Result<void, IoError> write(std::string_view bytes) override;
  Result<void, IoError> flush() override;

 private:
  Result<void, IoError> write_out(std::string_view bytes);
  int fd_;
  std::string buffer_;
  std::size_t capacity_;
};

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1 January 1980
  friend bool operator==(const DosTime&, const DosTime&) = default;
};
// The UTC calendar time of `unix_seconds`; a year before 1980 or after 2107 gives 1 January
// 1980 00:00:00, which the format can hold.
DosTime dos_time_from_unix(std::int64_t unix_seconds);

// Raw deflate at level 1 with the CRC-32 and the size of what was fed.
class EntryDeflater {
 public:
  EntryDeflater();
  ~EntryDeflater();
  EntryDeflater(const EntryDeflater&) = delete;
  EntryDeflater& operator=(const EntryDeflater&) = delete;

  // Appends the compressed output that `bytes` produce so far to `out`.
  void feed(std::string_view bytes, std::string& out);
  // Appends the rest of the compressed stream to `out`; the deflater is done.
  void finish(std::string& out);

  std::uint32_t crc32() const noexcept { return crc_; }
  std::uint64_t size() const noexcept { return size_; }

 private:
  void run(std::string_view bytes, int flush, std::string& out);
  struct State;
  std::unique_ptr<State> state_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

// An entry's content compressed ahead of its writing.
struct DeflatedEntry {
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  std::string compressed;
};
DeflatedEntry deflate_bytes(std::string_view bytes);

class ZipWriter {
 public:
  ZipWriter(ZipSink& sink, DosTime time);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Ends the open entry, if any, and starts the entry `name`. Fails for an empty name, one
  // longer than 65,535 bytes, a name already in the archive, or the sink's error.
  Result<void, std::string> start_entry(std::string_view name);
  // Whether start_entry or add_deflated would take `name`, without writing anything.
  Result<void, std::string> check_name(std::string_view name) const;
  // More content of the open entry.
  Result<void, std::string> write(std::string_view bytes);
  // Ends the open entry, if any, and writes `name` whole from its compressed form.
  Result<void, std::string> add_deflated(std::string_view name, const DeflatedEntry& entry);
  // Ends the open entry, writes the central directory and flushes the sink. Nothing can be
  // added afterwards.
  Result<void, std::string> finish();

  std::size_t entry_count() const noexcept { return entries_.size(); }

 private:
  struct CentralEntry {
    std::string name;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  Result<void, std::string> begin(std::string_view name);
  Result<void, std::string> end_open_entry();
  Result<void, std::string> close_entry(std::uint32_t crc, std::uint64_t size);
  Result<void, std::string> put(std::string_view bytes);

  ZipSink& sink_;
  DosTime time_;
  std::uint64_t offset_ = 0;
  std::vector<CentralEntry> entries_;
  std::unordered_set<std::string> names_;
  std::unique_ptr<EntryDeflater> open_;
  std::uint64_t open_data_start_ = 0;
  std::string scratch_;
  bool finished_ = false;
};

}  // namespace olvex::utils::zip
