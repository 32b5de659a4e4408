#pragma once
// Reading ZIP archives with libzip, and unpacking one into a folder safely. The unpacking keeps
// every entry below the folder whatever its name says and whatever links earlier entries made
// (see contained_tree.hpp, which does the writing):
// - entries are taken in central-directory order; "/" and "\" both separate; a name that is
//   not UTF-8 is read as code page 437;
// - a folder entry makes that folder; a file entry writes its content, checked against its
//   CRC-32, through a temporary name;
// - an absolute name, a drive or root, a ".." above the folder or right after a folder that
//   does not exist yet, and a component Windows could not hold (device names, forbidden
//   characters, a trailing dot or space) are refused;
// - a path that would leave the folder through a link is refused;
// - a link entry (its stored Unix mode) becomes a link only when its target is UTF-8, at most
//   4096 bytes and leads to a place inside the folder; at most 40 links per path;
// - a file stored without write permission (no Unix write bit, or the DOS read-only flag) is
//   made read-only; stored times are not applied;
// - the first refusal or failure ends the unpacking; what was unpacked stays.

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

#include "utils/contained_tree.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

struct ZipDiscarder {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscarder>;

// The archive at `path`, read-only; fails with libzip's text for the file. The file is opened
// without waiting and must be a regular file ("not a regular file" for a FIFO or a device,
// which is never read). An archive in which a stored entry name holds U+0000 is refused whole
// ("unsafe archive entry: <name, \0 for the NUL>"): libzip would show that name with a
// space in the NUL's place, and every reader here turns entry names into paths.
Result<ZipArchive, std::string> open_zip_archive(const std::filesystem::path& path);

// libzip's text for the error code zip_open gave.
std::string zip_open_error_text(int code);

// The uncompressed content of entry `index`; the reader fails with libzip's text (a CRC
// mismatch included, at the end of the content).
Result<ContentReader, std::string> zip_entry_reader(zip_t* archive, zip_uint64_t index);

enum class ZipEntryKind { Folder, File, Link };

struct ZipEntryInfo {
  ZipEntryKind kind = ZipEntryKind::File;
  // Stored without write permission.
  bool read_only = false;
};
// From the raw name's last character and the external attributes; entries made on systems
// without Unix modes are files or folders.
ZipEntryInfo zip_entry_info(zip_t* archive, zip_uint64_t index, std::string_view raw_name);

// Unpacks every entry into `destination`, which must exist. Fails with the refusal or the
// failure of the first entry that could not be unpacked.
Result<void, TreeError> extract_zip_safely(zip_t* archive, const std::filesystem::path& destination,
                                           FileOps& ops = system_file_ops());

}  // namespace olvex::utils
