/*
 * Opens ZIP archives through libzip, reads their entries and unpacks them below one folder. For
 * anything but a folder, open_zip_archive scans the stored directory bytes itself before libzip
 * gets the descriptor. extract_zip_safely splits each name into components, settles the entry's
 * kind from its name and attributes, and has a ContainedTree make the folder, link or file, with
 * content pulled through zip_entry_reader. The tree on disk is carried from entry to entry, so an
 * earlier link or folder can decide whether a later path is accepted.
 */
#include "utils/zip_extract.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/regular_file.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/windows_file_name.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxLinkTarget = 4096;
constexpr zip_uint32_t kDosReadOnly = 0x01;

struct EntryCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

TreeError refused(std::string name) { return TreeError{TreeError::Kind::Refused, "unsafe archive entry: " + name}; }
TreeError archive_error(zip_t* archive) { return TreeError{TreeError::Kind::Source, zip_strerror(archive)}; }

// The entry's name as components below the folder, or a refusal.
Result<std::vector<std::string>, TreeError> entry_components(const std::string& name) {
  // A leading separator has to be caught before the split: empty components are skipped below, so
  // "/etc/x" would otherwise pass as "etc", "x".
  if (name.empty() || name.front() == '/' || name.front() == '\\') return fail(refused(name));
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Empty and "." components are dropped, so "mods\.//a.jar" gives "mods", "a.jar". A trailing
  // separator leaves from equal to the size, which yields one last empty component, also dropped.
  while (from <= name.size()) {
    std::size_t at = name.find_first_of("/\\", from);
    if (at == std::string::npos) at = name.size();
    std::string part = name.substr(from, at - from);
    from = at + 1;
    if (part.empty() || part == ".") continue;
    // ".." is the walk's to judge; everything else must be a name Windows can hold, which
    // also refuses a drive ("C:") anywhere.
    if (part != ".." && !is_usable_windows_file_name(part)) return fail(refused(name));
    parts.push_back(std::move(part));
  }
  // A name such as "." or "./" leaves no component and so names nothing below the folder.
  if (parts.empty()) return fail(refused(name));
  return parts;
}

Result<std::string, TreeError> read_link_target(zip_t* archive, zip_uint64_t index, const std::string& name) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(archive_error(archive));
  // The stated size is checked first, so an oversized target is refused before any content is
  // read.
  if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxLinkTarget) return fail(refused(name));
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(TreeError{TreeError::Kind::Source, std::move(reader).error()});
  std::string target;
  char buffer[1024];
  for (;;) {
    auto got = (*reader)(buffer, sizeof buffer);
    if (!got) return fail(TreeError{TreeError::Kind::Source, std::move(got).error()});
    // Reading on until 0, instead of stopping at the stated size, lets the reader report a
    // checksum mismatch, which comes at the end of the content.
    if (*got == 0) break;
    target.append(buffer, *got);
    // Counts the bytes really delivered, whatever size the archive states. At most one buffer of
    // 1024 bytes is appended beyond the limit before this stops.
    if (target.size() > kMaxLinkTarget) return fail(refused(name));
  }
  if (!is_valid_utf8(target)) return fail(refused(name));
  return target;
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: 50 4B
// 05 06 in the file gives 0x06054b50.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Fills out with exactly size bytes or returns false; a file that ends early counts as failure.
// pread leaves the descriptor's position alone, so libzip later receives it as it was opened.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The first stored entry name, in central-directory order, that holds a NUL byte. libzip shows
// such a name with a space in the NUL's place, so only the stored bytes can tell; an archive
// whose directory this walk cannot follow is left to libzip to judge.
std::optional<std::string> stored_name_with_nul(int fd) {
  // The end record is 22 bytes plus a comment whose length is a 16-bit field, so it begins within
  // the last 65,557 bytes. The directory limit bounds the memory that sizes stated in the archive
  // can claim.
  constexpr std::uint64_t kEndRecord = 22;
  constexpr std::uint64_t kMaxComment = 65535;
  constexpr std::uint64_t kMaxDirectory = 256ull * 1024 * 1024;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kEndRecord) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t tail_size = std::min(size, kEndRecord + kMaxComment);
  std::vector<unsigned char> tail;
  if (!read_at(fd, size - tail_size, tail_size, tail)) return std::nullopt;
  std::optional<std::uint64_t> end;
  // Searches backwards, so the signature nearest the end of the file wins. In a file of 100 bytes
  // the first position tried is 78, the last one with room for a whole record.
  for (std::uint64_t at = tail_size - kEndRecord + 1; at-- > 0;) {
    if (le32(&tail[at]) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  std::uint64_t entries = le16(&tail[*end + 10]);
  std::uint64_t directory_size = le32(&tail[*end + 12]);
  std::uint64_t directory_offset = le32(&tail[*end + 16]);
  // A field filled with ones means that the real value is in the ZIP64 record. Its locator is the
  // 20 bytes just before the end record and holds the record's offset at byte 8; the check on end
  // keeps the index inside tail.
  if ((entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) && *end >= 20 &&
      le32(&tail[*end - 20]) == 0x07064b50) {
    std::vector<unsigned char> record;
    if (!read_at(fd, le64(&tail[*end - 20 + 8]), 56, record) || le32(record.data()) != 0x06064b50) return std::nullopt;
    entries = le64(&record[32]);
    directory_size = le64(&record[40]);
    directory_offset = le64(&record[48]);
  }
  // The offset is compared first, so the subtraction cannot wrap. With a file of 1000 bytes and an
  // offset of 900, a directory of 200 bytes is given up because only 100 remain.
  if (directory_size > kMaxDirectory || directory_offset > size || directory_size > size - directory_offset) {
    return std::nullopt;
  }
  std::vector<unsigned char> directory;
  if (!read_at(fd, directory_offset, static_cast<std::size_t>(directory_size), directory)) return std::nullopt;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < entries && at + 46 <= directory.size(); ++i) {
    if (le32(&directory[at]) != 0x02014b50) return std::nullopt;
    const std::size_t name_size = le16(&directory[at + 28]);
    // A header is 46 fixed bytes, then name, extra field and comment: a name of 5 and an extra of
    // 20 put the next header 71 bytes on. If the last two run past the directory, the loop
    // condition ends the walk.
    const std::size_t next = at + 46 + name_size + le16(&directory[at + 30]) + le16(&directory[at + 32]);
    if (at + 46 + name_size > directory.size()) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(&directory[at + 46]), name_size);
    if (name.find('\0') != std::string_view::npos) {
      std::string shown;
      // Spells the NUL as a visible backslash and 0, so the message shows where it stands.
      for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      return utf8_lossy(shown);
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

std::string zip_open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text is copied into a string before zip_error_fini, because libzip's pointer belongs to
  // the error object.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Result<ZipArchive, std::string> open_zip_archive(const fs::path& path) {
  int code = 0;
  // A folder keeps libzip's own answer.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!archive) return fail(zip_open_error_text(code));
    return archive;
  }
  auto fd = open_regular_file(path);
  if (!fd) {
    const IoError& error = fd.error();
    // This error keeps its own text; the others are mapped to libzip codes, so a missing file
    // reads as it would from zip_open.
    if (error.kind() == IoErrorKind::InvalidInput) return fail(error.to_string());
    return fail(zip_open_error_text(error.kind() == IoErrorKind::NotFound ? ZIP_ER_NOENT : ZIP_ER_OPEN));
  }
  auto named = stored_name_with_nul(*fd);
  if (named) {
    ::close(*fd);
    return fail(refused(*named).text);
  }
  // libzip reads a duplicate and closes this descriptor once the archive is open.
  ZipArchive archive(zip_fdopen(*fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(*fd);
    return fail(zip_open_error_text(code));
  }
  return archive;
}

Result<ContentReader, std::string> zip_entry_reader(zip_t* archive, zip_uint64_t index) {
  std::shared_ptr<zip_file_t> file(zip_fopen_index(archive, index, 0), EntryCloser{});
  if (!file) return fail(std::string(zip_strerror(archive)));
  // The reader shares ownership of the open entry, which is closed when the last copy of the
  // reader goes. The archive must stay open as long as the reader is used.
  return ContentReader([file](char* buffer, std::size_t capacity) -> Result<std::size_t, std::string> {
    const zip_int64_t n = zip_fread(file.get(), buffer, capacity);
    if (n < 0) return fail(std::string(zip_error_strerror(zip_file_get_error(file.get()))));
    return static_cast<std::size_t>(n);
  });
}

ZipEntryInfo zip_entry_info(zip_t* archive, zip_uint64_t index, std::string_view raw_name) {
  ZipEntryInfo info;
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) info.kind = ZipEntryKind::Folder;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return info;
  // Unix systems store the mode in the upper 16 bits: 0x81A40000 gives octal 100644, a regular
  // file its owner may write, so read_only stays false.
  const auto mode = static_cast<mode_t>(attributes >> 16);
  if (opsys == ZIP_OPSYS_UNIX && mode != 0) {
    // A link or folder mode overrides what the name suggested; with another mode, a name ending in
    // a separator remains a folder.
    if (S_ISLNK(mode)) info.kind = ZipEntryKind::Link;
    if (S_ISDIR(mode)) info.kind = ZipEntryKind::Folder;
    info.read_only = (mode & 0222) == 0;
  } else {
    info.read_only = (attributes & kDosReadOnly) != 0;
  }
  return info;
}

Result<void, TreeError> extract_zip_safely(zip_t* archive, const fs::path& destination, FileOps& ops) {
  auto opened = ContainedTree::open(destination);
  if (!opened) return fail(TreeError{TreeError::Kind::Io, opened.error().to_string()});
  ContainedTree& tree = *opened;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(archive_error(archive));
    std::string name(raw);
    if (!is_valid_utf8(name)) {
      // libzip's guess converts a name that is not UTF-8 from code page 437 (it would also take
      // control characters for code page 437, which is why valid UTF-8 is kept as it is).
      const char* converted = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
      if (converted == nullptr) return fail(archive_error(archive));
      name = utf8_lossy(converted);
    }
    OLVEX_TRY(const std::vector<std::string> path, entry_components(name));
    const ZipEntryInfo info = zip_entry_info(archive, index, raw);
    switch (info.kind) {
      case ZipEntryKind::Folder: {
        auto made = tree.make_folder(path, ops);
        // The tree's refusal is replaced by one carrying the whole entry name; other failures pass
        // through unchanged.
        if (!made && made.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(made));
        break;
      }
      case ZipEntryKind::Link: {
        OLVEX_TRY(const std::string target, read_link_target(archive, index, name));
        auto made = tree.make_link(path, target, ops);
        if (!made && made.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(made));
        break;
      }
      case ZipEntryKind::File: {
        auto reader = zip_entry_reader(archive, index);
        if (!reader) return fail(TreeError{TreeError::Kind::Source, std::move(reader).error()});
        FileWriteOptions options;
        options.read_only = info.read_only;
        // The content is streamed from the reader by the tree, so an entry is not held in memory
        // here as a whole.
        auto written = tree.write_file(path, *reader, options, ops);
        if (!written && written.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(written));
        break;
      }
    }
  }
  return ok;
}

}  // namespace olvex::utils
