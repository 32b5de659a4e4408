#pragma once
// The one-folder listings that the instance-content lists, the local mods, the loader steps and
// the log pruning share. None of them recurses, keeps state or writes anything; each folder is
// enumerated once and an entry's kind comes from the enumeration record itself.
//
// A listing either succeeds whole or answers a plain error text (never a partial list); an
// entry whose name is not valid UTF-8 is skipped rather than failing the call. Each path is the
// given folder joined with the entry's name, so a relative folder gives relative paths. The
// order is the file system's; callers that show a list sort it themselves.
//
//   static const re2::RE2 packs(R"(\.zip$)");               // compiled once, shared by threads
//   auto found = listing::list_files_matching_regex(dir, packs);
//
// They block on the file system: asynchronous handlers call them on the blocking pool.

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace re2 {
class RE2;
}
struct zip;  // libzip's archive handle (zip_t)

namespace olvex::instance::helpers::listing {

using Listing = utils::Result<std::vector<std::filesystem::path>, std::string>;

inline constexpr std::string_view kPathDoesNotExist = "Path does not exist";
inline constexpr std::string_view kIoErrorPrefix = "IO Error: ";
inline constexpr std::string_view kReadEntryErrorPrefix = "Read Entry Error: ";
inline constexpr std::string_view kEntryErrorPrefix = "Entry Error: ";

// The entries of `dir` (files, folders and links alike) whose name the expression finds
// anywhere in it (an unanchored search over the name alone; anchors and "(?i)" come from the
// expression). Errors: "Path does not exist" when the folder or one above it is missing,
// "IO Error: <system text>" when it cannot be opened otherwise, "Read Entry Error: <system
// text>" when the enumeration fails part way.
Listing list_files_matching_regex(const std::filesystem::path& dir, const re2::RE2& pattern);

// The real sub-folders of `dir`: links to folders are not among them, hidden folders are.
// Errors: the system's text alone when the folder cannot be opened (a missing folder is not
// told apart), "Entry Error: <system text>" when the enumeration fails part way.
Listing list_subdirectories(const std::filesystem::path& dir);

// The same filter one entry at a time, for callers that walk a large folder themselves.
class SubdirectoryIter {
 public:
  // The system's text alone when the folder cannot be opened.
  static utils::Result<SubdirectoryIter, std::string> open(const std::filesystem::path& dir);

  SubdirectoryIter(SubdirectoryIter&& other) noexcept;
  SubdirectoryIter& operator=(SubdirectoryIter&& other) noexcept;
  SubdirectoryIter(const SubdirectoryIter&) = delete;
  SubdirectoryIter& operator=(const SubdirectoryIter&) = delete;
  ~SubdirectoryIter();

  // The next sub-folder's path, none at the end of the folder, or "Entry Error: <system text>"
  // after which the caller stops.
  utils::Result<std::optional<std::filesystem::path>, std::string> next();

 private:
  SubdirectoryIter(std::filesystem::path dir, DIR* stream) noexcept : dir_(std::move(dir)), stream_(stream) {}

  std::filesystem::path dir_;
  DIR* stream_ = nullptr;
};

// `subdirectory_iter_next(it)` is `it.next()`: the name the other subsystems know it by.
inline utils::Result<std::optional<std::filesystem::path>, std::string> subdirectory_iter_next(SubdirectoryIter& it) {
  return it.next();
}

// The entry stored under exactly `name` (case and separators as in the archive) read whole and
// decoded as a picture; none when there is no such entry, its content fails its checksum or
// runs past its declared size, or it is no picture. Nothing is logged, and the archive stays
// usable for further lookups.
// The whole content of one archive entry, checked against its CRC; nothing for a missing entry,
// one whose declared size is over `max_bytes`, or one whose content is not what it declares.
std::optional<std::string> read_jar_entry_bytes(struct zip* archive, std::string_view name, std::uint64_t max_bytes);

std::optional<utils::image::TextureImage> read_jar_entry_image(struct zip* archive, std::string_view name);

}  // namespace olvex::instance::helpers::listing
