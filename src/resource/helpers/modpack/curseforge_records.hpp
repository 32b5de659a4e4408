#pragma once
// The CurseForge records of the modpack import: the file and the project as the modpack
// requests read them, the file entry of a pack's "manifest.json", and the metadata of one
// file that the import keeps in its cache. Keys are matched exactly, unknown keys skipped, a
// key given twice refused; a record also reads as the array of its values in table order,
// exactly one per member. Read with codec::decode_text, which allows only white space after
// the value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/platforms/curseforge/records.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::resource::helpers::modpack {

using instance::platforms::curseforge::CurseForgeDataRes;
using instance::platforms::curseforge::CurseForgeFileHash;

// A missing "id" or "modId" is 0; "fileName" is required; the rest may be missing or null.
struct CurseForgeFileData {
  std::uint64_t id = 0;
  std::uint64_t mod_id = 0;
  std::optional<std::string> download_url;
  std::string file_name;
  std::optional<std::uint64_t> file_length;
  std::optional<std::vector<CurseForgeFileHash>> hashes;
  friend bool operator==(const CurseForgeFileData&, const CurseForgeFileData&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFileData)

// "id" required; "classId" a signed 32-bit number, may be missing or null.
struct CurseForgeProject {
  std::uint64_t id = 0;
  std::optional<std::int32_t> class_id;
  friend bool operator==(const CurseForgeProject&, const CurseForgeProject&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeProject)

// What the cache keeps about one file. "projectId" and "fileName" required; written with all
// six members, null for none.
struct CurseForgeFileMeta {
  std::uint64_t project_id = 0;
  std::optional<std::int32_t> class_id;
  std::optional<std::string> download_url;
  std::string file_name;
  std::optional<std::uint64_t> file_length;
  std::optional<std::string> sha1;
  friend bool operator==(const CurseForgeFileMeta&, const CurseForgeFileMeta&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFileMeta)

// One entry of a pack's "files": all three keys required.
struct CurseForgeFiles {
  std::uint64_t project_id = 0;
  std::uint64_t file_id = 0;
  bool required = true;
  friend bool operator==(const CurseForgeFiles&, const CurseForgeFiles&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFiles)

OLVEX_RECORD_DECLARE(CurseForgeDataRes<CurseForgeFileData>)
OLVEX_RECORD_DECLARE(CurseForgeDataRes<std::vector<CurseForgeFileData>>)
OLVEX_RECORD_DECLARE(CurseForgeDataRes<CurseForgeProject>)
OLVEX_RECORD_DECLARE(CurseForgeDataRes<std::vector<CurseForgeProject>>)

// The metadata of a file of `project_id`: the class of its project, the first SHA-1 among its
// hashes, and no address for an empty one.
CurseForgeFileMeta curseforge_file_meta(const CurseForgeFileData& file, std::uint64_t project_id,
                                        const CurseForgeProject* project);

}  // namespace olvex::resource::helpers::modpack
