/*
 * Binds the records to their JSON keys and condenses an API file answer into the record that the
 * cache keeps. The tables serve the API answers, the pack manifest and the cache file alike, so a
 * change of key or field order changes what can be read from each.
 */
#include "resource/helpers/modpack/curseforge_records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::resource::helpers::modpack {

using instance::platforms::curseforge::kHashAlgoSha1;

// The order of the fields is also that of the array form, so moving one changes which value each
// member reads.
OLVEX_RECORD_DEFINE(CurseForgeFileData, "CurseForgeFileData", Lenient,
                    field("id", &CurseForgeFileData::id, Defaulted),
                    field("modId", &CurseForgeFileData::mod_id, Defaulted),
                    field("downloadUrl", &CurseForgeFileData::download_url, Optional),
                    field("fileName", &CurseForgeFileData::file_name, Required),
                    field("fileLength", &CurseForgeFileData::file_length, Optional),
                    field("hashes", &CurseForgeFileData::hashes, Optional));

OLVEX_RECORD_DEFINE(CurseForgeProject, "CurseForgeProject", Lenient, field("id", &CurseForgeProject::id, Required),
                    field("classId", &CurseForgeProject::class_id, Optional));

// These keys are also on disk in the cache file. Renaming a required one makes existing entries
// fail to decode; renaming an optional one makes them read as none.
OLVEX_RECORD_DEFINE(CurseForgeFileMeta, "CurseForgeFileMeta", Lenient,
                    field("projectId", &CurseForgeFileMeta::project_id, Required),
                    field("classId", &CurseForgeFileMeta::class_id, Optional),
                    field("downloadUrl", &CurseForgeFileMeta::download_url, Optional),
                    field("fileName", &CurseForgeFileMeta::file_name, Required),
                    field("fileLength", &CurseForgeFileMeta::file_length, Optional),
                    field("sha1", &CurseForgeFileMeta::sha1, Optional));

// The manifest spells "projectID" and "fileID" with a capital D, unlike "projectId" in the cache
// record; as keys match exactly, the two spellings cannot be swapped.
OLVEX_RECORD_DEFINE(CurseForgeFiles, "CurseForgeFiles", Lenient,
                    field("projectID", &CurseForgeFiles::project_id, Required),
                    field("fileID", &CurseForgeFiles::file_id, Required),
                    field("required", &CurseForgeFiles::required, Required));

// One definition for each payload type that is fetched; a request with a new payload needs its own
// here and its declaration in the header.
OLVEX_RECORD_DEFINE(CurseForgeDataRes<CurseForgeFileData>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<CurseForgeFileData>::data, Required));
OLVEX_RECORD_DEFINE(CurseForgeDataRes<std::vector<CurseForgeFileData>>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<std::vector<CurseForgeFileData>>::data, Required));
OLVEX_RECORD_DEFINE(CurseForgeDataRes<CurseForgeProject>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<CurseForgeProject>::data, Required));
OLVEX_RECORD_DEFINE(CurseForgeDataRes<std::vector<CurseForgeProject>>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<std::vector<CurseForgeProject>>::data, Required));

// The project id comes from the caller, not from file.mod_id, which reads as 0 when the answer
// lacks it. A null `project` leaves the class none.
CurseForgeFileMeta curseforge_file_meta(const CurseForgeFileData& file, std::uint64_t project_id,
                                        const CurseForgeProject* project) {
  CurseForgeFileMeta meta;
  meta.project_id = project_id;
  if (project != nullptr) meta.class_id = project->class_id;
  // None is what makes the item builder ask for the CDN address; an empty text kept here would
  // count as the file's own address.
  if (file.download_url && !file.download_url->empty()) meta.download_url = file.download_url;
  meta.file_name = file.file_name;
  meta.file_length = file.file_length;
  if (file.hashes) {
    for (const CurseForgeFileHash& hash : *file.hashes) {
      // With several SHA-1 entries the first wins; with none, `sha1` stays none.
      if (hash.algo == kHashAlgoSha1) {
        meta.sha1 = hash.value;
        break;
      }
    }
  }
  return meta;
}

}  // namespace olvex::resource::helpers::modpack
