#pragma once
// Writing ZIP archives front to back: exports and publishing write archives of any size
// through it.
//
// Two layouts of the local headers:
// - Descriptor (exports): the archive is one stream, never revisited; an entry's CRC-32 and
//   sizes follow its data in a data descriptor (the local header holds zeros).
// - Zip64Sized (publish packs): no data descriptor; the CRC-32 and sizes are patched into the
//   local header through the sink's write_at once the data is written, and every local header
//   carries a ZIP64 extra with both sizes (its 32-bit size fields 0xFFFFFFFF, as Python's
//   zipfile writes forced ZIP64), with the header's offset too from 0xFFFFFFFF on. An entry's
//   data thus begins 30 + name + 20 (or 28) bytes after its header, whatever its size.
// Entries are file entries, deflated (raw deflate at the writer's level) or stored; made by
// Unix with mode 0644. The central directory lists them; an entry of 4 GiB or more, an offset
// past 4 GiB and an archive of 65,535 entries or more get the ZIP64 records there. Every entry
// carries the one MS-DOS time the writer was given. Names are taken as given ("/"-separated;
// the UTF-8 flag is set for names beyond ASCII); a name given twice is refused.
//
// An entry's bytes do not depend on how its content was fed: streaming it in pieces
// (start_entry, write) and deflating it beforehand on another thread (deflate_bytes or
// EntryDeflater, then add_deflated) write the same archive, so entries can be compressed in
// parallel and still give the bytes of a serial run.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "utils/file_ops.hpp"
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
  // Replaces bytes written earlier, `offset` bytes from the start; later writes go on where
  // they stood. A sink that cannot revisit its bytes answers Unsupported.
  virtual Result<void, IoError> write_at(std::uint64_t offset, std::string_view bytes);
};

// An open file written through a buffer of `buffer_size` bytes, every write through `ops`.
// Does not own the descriptor; the file must start empty at its current position 0.
class BufferedFileSink final : public ZipSink {
 public:
  explicit BufferedFileSink(int fd, std::size_t buffer_size = 8192, FileOps& ops = system_file_ops());
  Result<void, IoError> write(std::string_view bytes) override;
  Result<void, IoError> flush() override;
  // Patches the buffer while the bytes are still in it, else the file (the buffer flushed
  // first).
  Result<void, IoError> write_at(std::uint64_t offset, std::string_view bytes) override;
  // The bytes handed to the file so far; the buffer holds the ones after them.
  std::uint64_t in_file() const noexcept { return written_; }

 private:
  Result<void, IoError> write_out(std::string_view bytes);
  int fd_;
  FileOps& ops_;
  std::string buffer_;
  std::size_t capacity_;
  // Bytes handed to the file so far; the buffer holds the ones after them.
  std::uint64_t written_ = 0;
};

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1 January 1980
  friend bool operator==(const DosTime&, const DosTime&) = default;
};
// The UTC calendar time of `unix_seconds`; a year before 1980 or after 2107 gives 1 January
// 1980 00:00:00, which the format can hold.
DosTime dos_time_from_unix(std::int64_t unix_seconds);

// Raw deflate at `level` (1 unless given) with the CRC-32 and the size of what was fed.
class EntryDeflater {
 public:
  explicit EntryDeflater(int level = 1);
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

enum class LocalHeaders { Descriptor, Zip64Sized };
enum class EntryMethod { Deflate, Stored };

struct ZipWriterOptions {
  LocalHeaders local_headers = LocalHeaders::Descriptor;
  int deflate_level = 1;
};

class ZipWriter {
 public:
  ZipWriter(ZipSink& sink, DosTime time, ZipWriterOptions options = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Ends the open entry, if any, and starts the entry `name`. Fails for an empty name, one
  // longer than 65,535 bytes, a name already in the archive, or the sink's error.
  Result<void, std::string> start_entry(std::string_view name, EntryMethod method = EntryMethod::Deflate);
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
    EntryMethod method = EntryMethod::Deflate;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  struct OpenEntry {
    std::unique_ptr<EntryDeflater> deflater;  // none for a stored entry
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
  };
  Result<void, std::string> begin(std::string_view name, EntryMethod method);
  void local_header(const CentralEntry& entry, std::string& out) const;
  Result<void, std::string> end_open_entry();
  Result<void, std::string> close_entry(std::uint32_t crc, std::uint64_t size);
  Result<void, std::string> put(std::string_view bytes);

  ZipSink& sink_;
  DosTime time_;
  ZipWriterOptions options_;
  std::uint64_t offset_ = 0;
  std::vector<CentralEntry> entries_;
  std::unordered_set<std::string> names_;
  std::optional<OpenEntry> open_;
  std::uint64_t open_data_start_ = 0;
  std::string scratch_;
  bool finished_ = false;
};

}  // namespace olvex::utils::zip
