/*
 * Classifies an archive by trying the platform manifests first and the MultiMC layout second, and
 * returns whichever source fits. open_archive_source drives this: a platform pack comes back as
 * its manifest alone, while a MultiMC export goes through open_multimc_source, which combines the
 * parsed pack, the raw pack JSON and the hashed component files. The ZIP is opened anew for
 * separate stages, so no handle outlives the call; what remains is the path plus entry names, from
 * which the files can be found again. Failures travel up as OlvexError text, and a partly filled
 * source is not returned.
 */
#include "resource/helpers/modpack/archive_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instance/helpers/multimc/mmc_pack.hpp"
#include "instance/helpers/multimc/multimc_modpack.hpp"
#include "instance/models/instance_error.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "utils/logging/logger.hpp"
#include "utils/io_error.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip/zip_reader.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::resource::helpers::modpack {

namespace {

using instance::InstanceError;
using instance::ModLoaderType;
using instance::helpers::modpack::ModpackManifest;
using instance::helpers::modpack::PackLoader;
using instance::modpack_update::StoredFileSource;
using instance::modpack_update::StoredRemoteFile;
using utils::fail;
using utils::OlvexError;

// The archive must open as a file for reading: the system's text otherwise (a folder included,
// which open(2) would take).
utils::Result<void, OlvexError> check_readable_file(const std::filesystem::path& path) {
  auto checked = utils::zip::check_archive_file(path);
  if (!checked) return fail(OlvexError(std::move(checked).error()));
  return {};
}

// The upper 16 bits of the external attributes hold the Unix mode when the entry was made on Unix.
// An attribute value of 0xA1FF0000 shifts down to octal 0120777, whose type bits are 0120000, a
// symbolic link. Entries from other systems, and entries whose attributes cannot be read, count as
// no link.
bool is_link_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & 0170000) == 0120000;
}

// Copies the text at once, because the string from zip_strerror belongs to the archive handle and
// would not survive its closing.
OlvexError zip_text(zip_t* archive) { return OlvexError(std::string(zip_strerror(archive))); }

// Walks the entries in archive order and keeps the regular ones under `root` that lie in
// "patches/" or "libraries/". An entry that cannot be opened or hashed fails the whole listing,
// whereas one with an unusable name is merely left out.
utils::Result<std::vector<StoredRemoteFile>, OlvexError> component_files(const std::filesystem::path& path,
                                                                         const std::string& root) {
  auto opened = utils::open_zip_archive(path);
  if (!opened) return fail(OlvexError(std::move(opened).error()));
  zip_t* archive = opened->get();
  std::vector<StoredRemoteFile> files;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The probe comes before any filter, so an entry libzip cannot open, for instance one with an
    // unsupported compression method, fails the archive even when it lies outside `root`.
    zip_file_t* probe = zip_fopen_index(archive, index, 0);
    if (probe == nullptr) return fail(zip_text(archive));
    zip_fclose(probe);
    if (!utils::zip::is_regular_entry(archive, index)) continue;
    auto name = utils::zip::entry_name(archive, index);
    if (!name) return fail(OlvexError(std::move(name).error()));
    if (!name->starts_with(root)) continue;
    // The prefix is cut off before the folder test: with root "Pack/", the entry
    // "Pack/patches/a.json" becomes "patches/a.json" and is kept, while "Pack/notes.txt" becomes
    // "notes.txt" and is passed over. An empty root leaves names unchanged.
    const std::string rest = name->substr(root.size());
    if (!rest.starts_with("patches/") && !rest.starts_with("libraries/")) continue;
    if (!utils::sanitize_file_name(rest)) {
      OLVEX_LOG_WARN(kSourcesLogTarget, "modpack archive: skipped unusable component file {}", *name);
      continue;
    }
    // The hash is fed piece by piece while the entry is decompressed, so the content is not
    // collected here, and the size comes from the same pass as the digest.
    utils::Sha1Stream sha1;
    auto size = utils::zip::stream_entry(archive, index, [&](std::string_view bytes) { sha1.update(bytes); });
    if (!size) {
      const utils::IoError error = utils::wrap_file_fault(
          utils::IoError::custom(utils::IoErrorKind::Other, std::move(size).error()), path);
      return fail(OlvexError(error.to_string()));
    }
    StoredRemoteFile file;
    // Two names are stored on purpose: `path` is relative to the pack root, while the source below
    // keeps the full entry name, which is needed to find the content in the archive again.
    file.path = rest;
    file.key = {sha1.finish_hex(), *size};
    file.source.value = StoredFileSource::ArchiveEntry{path, *name};
    files.push_back(std::move(file));
  }
  return files;
}

utils::Result<MultiMcArchiveSource, OlvexError> open_multimc_source(const std::filesystem::path& path) {
  OLVEX_CHECK(check_readable_file(path));
  // The pack file is read once, by the reader with this source's cap and texts.
  std::string pack_bytes;
  instance::helpers::multimc::MultiMcManifest manifest;
  {
    // The inner scope closes this ZIP handle before component_files opens the same path again. The
    // callback keeps a copy of the raw bytes, since the manifest reader consumes the original and
    // the full JSON is parsed from them further down.
    auto opened = utils::open_zip_archive(path);
    if (!opened) return fail(OlvexError(std::move(opened).error()));
    auto read = instance::helpers::multimc::read_mmc_pack(
        opened->get(), [&pack_bytes](std::string_view root, zip_t* archive) -> utils::Result<std::string, std::string> {
          auto bytes = read_mmc_pack_entry(root, archive);
          if (!bytes) return fail(std::move(bytes).error().message);
          pack_bytes = *bytes;
          return std::move(bytes).value();
        });
    if (!read) return fail(OlvexError(std::move(read).error()));
    manifest = std::move(read).value();
  }
  auto game_version = instance::helpers::multimc::multimc_game_version_from_components(manifest);
  if (!game_version) return fail(OlvexError(code_text(game_version.error())));
  // These copies must be taken before the manifest is moved into `pack`. With root_prefix "Pack/"
  // and game_dir "minecraft" the override folder is "Pack/minecraft"; the two are joined without a
  // separator, so the prefix has to bring its own slash.
  const std::string root = manifest.root_prefix;
  const std::string override_folder = manifest.root_prefix + manifest.game_dir;
  std::vector<std::pair<std::string, std::string>> cfg(manifest.instance_cfg.begin(), manifest.instance_cfg.end());
  const instance::helpers::multimc::MultiMcModpack pack(std::move(manifest));
  OLVEX_TRY(PackLoader loader, read_archive_loader(pack));

  auto parsed = json::parse(pack_bytes);
  if (!parsed) return fail(OlvexError(parsed.error().to_string()));
  json::Value mmc_pack = std::move(parsed).value();
  OLVEX_TRY(std::vector<StoredRemoteFile> files, component_files(path, root));

  MultiMcArchiveSource source;
  source.game_version = std::move(game_version).value();
  source.loader = std::move(loader);
  source.mmc_pack = std::move(mmc_pack);
  source.instance_cfg = std::move(cfg);
  source.component_files = std::move(files);
  source.override_folders = {override_folder};
  return source;
}

}  // namespace

utils::Result<PackLoader, OlvexError> read_archive_loader(const ModpackManifest& manifest) {
  auto loader = manifest.mod_loader();
  if (loader) return std::move(loader).value();
  // Only this one error turns into a default loader; widening the test would let real manifest
  // failures pass as packs without a loader.
  if (loader.error() == InstanceError::ModpackManifestParseError) return PackLoader{};
  return fail(OlvexError(code_text(loader.error())));
}

utils::Result<std::string, OlvexError> read_mmc_pack_entry(std::string_view root, zip_t* archive) {
  const std::string name = std::string(root) + "mmc-pack.json";
  if (auto safe = utils::sanitize_file_name(name); !safe) return fail(OlvexError(std::move(safe).error()));
  const auto index = utils::zip::find_entry(archive, name);
  if (!index) return fail(OlvexError(utils::ZipError::file_not_found().to_string()));
  const std::string invalid = "MultiMC: invalid archive entry: " + name;
  if (name.ends_with('/') || name.ends_with('\\') || is_link_mode(archive, *index)) return fail(OlvexError(invalid));
  // A first refusal from the recorded size, before anything is decompressed. Exactly 4194304 bytes
  // pass and 4194305 do not. An entry that records no size goes on to the capped read, which
  // enforces the limit on the actual content.
  if (auto size = utils::zip::recorded_size(archive, *index); size && *size > kMmcPackEntryLimit) {
    return fail(OlvexError(invalid));
  }
  auto read = utils::zip::read_entry_capped(archive, *index, kMmcPackEntryLimit);
  if (!read) return fail(OlvexError(std::move(read).error()));
  if (read->limit_exceeded) return fail(OlvexError("MultiMC: archive entry exceeds size limit"));
  return std::move(read->bytes);
}

utils::Result<ArchiveSource, OlvexError> open_archive_source(const std::filesystem::path& path) {
  OLVEX_CHECK(check_readable_file(path));
  // A failed platform read is not reported but leads to the MultiMC attempt, so an archive of
  // neither kind ends with the MultiMC reader's error. Once a platform manifest has been read the
  // choice is final: a loader failure is returned without trying MultiMC.
  if (auto platform = read_archive_modpack_manifest(path)) {
    OLVEX_TRY(const PackLoader loader, read_archive_loader(**platform));
    if (loader.type == ModLoaderType::LiteLoader || loader.type == ModLoaderType::Quilt) {
      return fail(OlvexError(code_text(InstanceError::UnsupportedModLoader)));
    }
    return ArchiveSource(std::move(platform).value());
  }
  OLVEX_TRY(MultiMcArchiveSource multimc, open_multimc_source(path));
  return ArchiveSource(std::move(multimc));
}

utils::Result<void, OlvexError> inspect_modpack_archive(const std::filesystem::path& path) {
  OLVEX_CHECK(open_archive_source(path));
  return {};
}

}  // namespace olvex::resource::helpers::modpack
