#pragma once
// The CurseForge API answers as the launcher reads them. Keys are matched exactly, keys not
// listed are skipped, a listed key given twice fails, and any failure inside (a wrong type, a
// number outside its width, null where null is not allowed) fails the whole answer: one bad
// file spoils its page. Unless noted, a missing key takes the member's initial value, while
// null is refused; std::optional members take null as absent. Read with codec::decode_text,
// which allows only white space after the value.
//
// The envelopes are templates; each instantiation the launcher reads is declared below and
// defined in records.cpp (projects) or file_records.cpp (files). Another reader adds its own with
// OLVEX_RECORD_DECLARE and the field table of those files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::instance::platforms::curseforge {

struct CurseForgeLinks {
  std::optional<std::string> website_url;
  friend bool operator==(const CurseForgeLinks&, const CurseForgeLinks&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeLinks)

struct CurseForgeLogo {
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> url;
  friend bool operator==(const CurseForgeLogo&, const CurseForgeLogo&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeLogo)

struct CurseForgeAuthor {
  std::string name;
  friend bool operator==(const CurseForgeAuthor&, const CurseForgeAuthor&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeAuthor)

// Both keys required.
struct CurseForgeCategory {
  std::uint32_t id = 0;
  std::string name;
  friend bool operator==(const CurseForgeCategory&, const CurseForgeCategory&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeCategory)

// Class ids of `CurseForgeMod::class_id`.
inline constexpr std::uint32_t kClassMod = 6;
inline constexpr std::uint32_t kClassResourcePack = 12;
inline constexpr std::uint32_t kClassWorld = 17;
inline constexpr std::uint32_t kClassModpack = 4471;
inline constexpr std::uint32_t kClassShaderPack = 6552;
inline constexpr std::uint32_t kClassDataPack = 6945;

// "id" required.
struct CurseForgeMod {
  std::uint64_t id = 0;
  std::string name;
  std::string slug;
  std::string summary;
  std::uint64_t download_count = 0;
  std::optional<std::uint32_t> class_id;
  std::string date_modified;
  std::optional<CurseForgeLinks> links;
  std::optional<CurseForgeLogo> logo;
  std::vector<CurseForgeAuthor> authors;
  std::vector<CurseForgeCategory> categories;
  friend bool operator==(const CurseForgeMod&, const CurseForgeMod&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeMod)

// `algo` 1 is SHA-1. Both keys required.
inline constexpr std::uint64_t kHashAlgoSha1 = 1;
struct CurseForgeHash {
  std::string value;
  std::uint64_t algo = 0;
  friend bool operator==(const CurseForgeHash&, const CurseForgeHash&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeHash)

// `relation_type`: 1 embedded, 2 optional, 3 required, 4 tool, 5 incompatible, 6 include.
struct CurseForgeDependency {
  std::uint64_t mod_id = 0;
  std::uint64_t relation_type = 0;
  friend bool operator==(const CurseForgeDependency&, const CurseForgeDependency&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeDependency)

// `release_type`: 1 release, 2 beta, 3 alpha. "id" required; a missing "fileFingerprint" is 0.
struct CurseForgeFile {
  std::uint64_t id = 0;
  std::uint64_t mod_id = 0;
  std::string display_name;
  std::string file_name;
  std::uint64_t release_type = 0;
  std::string file_date;
  std::uint64_t download_count = 0;
  std::optional<std::string> download_url;
  std::vector<std::string> game_versions;
  std::vector<CurseForgeHash> hashes;
  std::vector<CurseForgeDependency> dependencies;
  std::uint32_t file_fingerprint = 0;
  bool is_server_pack = false;
  friend bool operator==(const CurseForgeFile&, const CurseForgeFile&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFile)

struct CurseForgePagination {
  std::uint32_t page_size = 0;
  std::uint64_t total_count = 0;
  friend bool operator==(const CurseForgePagination&, const CurseForgePagination&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgePagination)

// One value under "data" (required).
template <class T>
struct CurseForgeDataRes {
  T data{};
  friend bool operator==(const CurseForgeDataRes&, const CurseForgeDataRes&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeDataRes<CurseForgeMod>)
OLVEX_RECORD_DECLARE(CurseForgeDataRes<std::vector<CurseForgeMod>>)

// One page: "data" required, "pagination" may be missing or null.
template <class T>
struct CurseForgeListRes {
  std::vector<T> data;
  std::optional<CurseForgePagination> pagination;
  friend bool operator==(const CurseForgeListRes&, const CurseForgeListRes&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeListRes<CurseForgeMod>)
OLVEX_RECORD_DECLARE(CurseForgeListRes<CurseForgeFile>)

// "data" required.
struct CurseForgeCategoriesRes {
  std::vector<CurseForgeCategory> data;
  friend bool operator==(const CurseForgeCategoriesRes&, const CurseForgeCategoriesRes&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeCategoriesRes)

// A match without a file (missing or null) is possible.
struct CurseForgeFingerprintMatch {
  std::optional<CurseForgeFile> file;
  friend bool operator==(const CurseForgeFingerprintMatch&, const CurseForgeFingerprintMatch&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFingerprintMatch)

// A missing "exactMatches" is no match.
struct CurseForgeFingerprintMatches {
  std::vector<CurseForgeFingerprintMatch> exact_matches;
  friend bool operator==(const CurseForgeFingerprintMatches&, const CurseForgeFingerprintMatches&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFingerprintMatches)

// "data" required.
struct CurseForgeFingerprintRes {
  CurseForgeFingerprintMatches data;
  friend bool operator==(const CurseForgeFingerprintRes&, const CurseForgeFingerprintRes&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFingerprintRes)

// A hash of the modpack import's file record; both keys required.
struct CurseForgeFileHash {
  std::string value;
  std::uint64_t algo = 0;
  friend bool operator==(const CurseForgeFileHash&, const CurseForgeFileHash&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFileHash)

// A loader of a modpack manifest ("forge-47.2.0"); both keys required.
struct CurseForgeModLoader {
  std::string id;
  bool primary = false;
  friend bool operator==(const CurseForgeModLoader&, const CurseForgeModLoader&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeModLoader)

}  // namespace olvex::instance::platforms::curseforge
