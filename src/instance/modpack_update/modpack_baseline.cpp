/*
 * Keeps the record of what the installed modpack version shipped: builds it, brings its paths into
 * one form, hashes it, and reads and writes it as JSON in the instance folder. The content hash is
 * derived from the loader, the components and the managed files, so code that changes any of these
 * must compute it again afterwards, as the two functions that rewrite the file list do. Reading
 * normalizes old path forms in memory and does not write the result back. Saving encodes first and
 * touches the file only when that succeeded.
 */
#include "instance/modpack_update/modpack_baseline.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "instance/modpack_update/content_hash.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"
#include "utils/file_fault.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;

OLVEX_RECORD_DEFINE(BaselineOrigin, "BaselineOrigin", Lenient, field("platform", &BaselineOrigin::platform, Required),
                    field("projectId", &BaselineOrigin::project_id, Required),
                    field("versionId", &BaselineOrigin::version_id, Required));

OLVEX_RECORD_DEFINE(BaselineLoader, "BaselineLoader", Lenient, field("type", &BaselineLoader::type, Required),
                    field("version", &BaselineLoader::version, Required));

OLVEX_ENUM_DEFINE(BaselineFileState, variant("managed", BaselineFileState::Managed),
                  variant("dormant", BaselineFileState::Dormant));

OLVEX_RECORD_DEFINE(BaselineFile, "BaselineFile", Lenient, field("path", &BaselineFile::path, Required),
                    field("sha1", &BaselineFile::sha1, Defaulted), field("size", &BaselineFile::size, Defaulted),
                    field("disabled", &BaselineFile::disabled, Defaulted),
                    field("state", &BaselineFile::state, Defaulted));

OLVEX_RECORD_DEFINE(ModpackBaseline, "ModpackBaseline", Lenient, field("schema", &ModpackBaseline::schema, Required),
                    field("origin", &ModpackBaseline::origin, Required),
                    field("loader", &ModpackBaseline::loader, Required),
                    field("components", &ModpackBaseline::components, Optional),
                    omit_none(field("componentFingerprint", &ModpackBaseline::component_fingerprint, Optional)),
                    field("files", &ModpackBaseline::files, Required),
                    field("contentHash", &ModpackBaseline::content_hash, Required));

namespace {

constexpr std::string_view kModsPrefix = "mods/";
constexpr std::string_view kDisabledSuffix = ".disabled";

// Folds only A to Z; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "mods/<at least one byte>.disabled" in any letter case.
bool is_legacy_disabled_path(std::string_view path) {
  // The length test comes first and keeps both cuts inside the text without overlapping. The
  // prefix has 5 bytes and the suffix 9, so a path needs at least 15: "mods/a.disabled" passes,
  // "mods/.disabled" with 14 does not.
  return path.size() > kModsPrefix.size() + kDisabledSuffix.size() &&
         ascii_iequals(path.substr(0, kModsPrefix.size()), kModsPrefix) &&
         ascii_iequals(path.substr(path.size() - kDisabledSuffix.size()), kDisabledSuffix);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Backslashes are turned first, so that leading ones are cut as well: "\mods\a.jar" becomes
// "mods/a.jar". A text of slashes alone becomes empty. Doubled slashes further inside stay.
std::string normalized_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  const std::size_t first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

std::string baseline_content_hash(const ModpackBaseline& baseline) {
  std::vector<HashedFile> managed;
  for (const BaselineFile& file : baseline.files) {
    // Dormant files do not count towards the hash: adding or dropping one leaves it unchanged,
    // while moving a file between the two states changes what is hashed.
    if (file.state != BaselineFileState::Managed) continue;
    managed.push_back({.path = file.path, .sha1 = file.sha1, .size = file.size, .disabled = file.disabled});
  }
  std::optional<json::Value> components;
  if (baseline.components) components = baseline.components->value;
  return content_hash(mod_loader_type_fmt(baseline.loader.type), baseline.loader.version, components,
                      std::move(managed), {});
}

// Turns entries such as "mods/A.jar.disabled" into "mods/A.jar" with the disabled flag set. A
// baseline without such entries returns early and keeps its file order and its stored hash exactly
// as read.
void normalize_baseline_paths(ModpackBaseline& baseline) {
  if (baseline.files.empty()) return;
  const bool any_legacy = std::any_of(baseline.files.begin(), baseline.files.end(),
                                      [](const BaselineFile& file) { return is_legacy_disabled_path(file.path); });
  if (!any_legacy) return;

  // Collected in a pass of its own, so that an enabled entry is found even when it comes after its
  // disabled twin. Keys are lowercased: "mods/A.jar" also speaks for "mods/a.jar.disabled".
  std::set<std::string> enabled;
  for (const BaselineFile& file : baseline.files) {
    if (!is_legacy_disabled_path(file.path)) enabled.insert(utils::full_lowercase(file.path));
  }
  std::map<std::string, BaselineFile> by_path;
  for (BaselineFile& file : baseline.files) {
    if (is_legacy_disabled_path(file.path)) {
      // The suffix is cut by length, which fits any letter case of it, and the rest of the path
      // keeps its own case.
      std::string cut = file.path.substr(0, file.path.size() - kDisabledSuffix.size());
      // The pack records the enabled file as well: that entry speaks for it.
      if (enabled.contains(utils::full_lowercase(cut))) continue;
      file.path = std::move(cut);
      file.disabled = true;
    }
    // The key needs its own copy, since the file that holds the path is moved in the same call. Of
    // two entries with the same path the later one wins; paths that differ only in case stay apart
    // here.
    std::string path = file.path;
    by_path.insert_or_assign(std::move(path), std::move(file));
  }
  // The list comes back in the map's path order, not in the order of the file.
  baseline.files.clear();
  for (auto& [path, file] : by_path) baseline.files.push_back(std::move(file));
  // Paths and disabled flags go into the hash, so the stored one no longer fits the rewritten
  // list.
  baseline.content_hash = baseline_content_hash(baseline);
}

// Builds a new baseline from a file list. Paths and sha1 texts are brought into one spelling
// before they are keyed and hashed, so "\mods\a.jar" and "mods/a.jar" end up as one entry, the
// later of the two. Schema, components and component fingerprint are not set here and keep the
// struct's defaults.
ModpackBaseline refresh_baseline_files(BaselineOrigin origin, BaselineLoader loader, std::vector<BaselineFile> files) {
  std::map<std::string, BaselineFile> by_path;
  for (BaselineFile& file : files) {
    file.path = normalized_path(file.path);
    file.sha1 = lower_ascii(file.sha1);
    std::string path = file.path;
    by_path.insert_or_assign(std::move(path), std::move(file));
  }
  ModpackBaseline baseline;
  baseline.origin = std::move(origin);
  baseline.loader = std::move(loader);
  for (auto& [path, file] : by_path) baseline.files.push_back(std::move(file));
  baseline.content_hash = baseline_content_hash(baseline);
  return baseline;
}

// A missing file and malformed JSON both come back as an IoError, so callers handle a single error
// type. The baseline returned already has its legacy paths rewritten and may therefore differ from
// the text on disk.
utils::Result<ModpackBaseline, utils::IoError> read_modpack_baseline(const fs::path& folder) {
  auto text = utils::read_text_file(folder / kModpackBaselineFileName);
  if (!text) return utils::fail(std::move(text).error());
  ModpackBaseline baseline;
  if (auto decoded = codec::decode_text(*text, baseline); !decoded) {
    return utils::fail(storage::json_error_to_io(decoded.error()));
  }
  normalize_baseline_paths(baseline);
  return baseline;
}

utils::Result<std::string, utils::IoError> encode_modpack_baseline(const ModpackBaseline& baseline) {
  auto bytes = codec::encode_pretty(baseline);
  if (!bytes) return utils::fail(storage::json_error_to_io(bytes.error()));
  return std::move(bytes).value();
}

// Writes the text as given, without checking that it is a baseline; it is meant to come from
// encode_modpack_baseline. A failure is wrapped with the file's path and the instance folder.
utils::Result<void, utils::IoError> save_modpack_baseline_text(std::string_view text, const fs::path& folder,
                                                               utils::FileOps& ops) {
  const fs::path path = folder / kModpackBaselineFileName;
  auto saved = storage::save_json_bytes(text, path, ops);
  if (!saved) return utils::fail(utils::wrap_file_fault(std::move(saved).error().error, path, folder));
  return utils::ok;
}

utils::Result<void, utils::IoError> save_modpack_baseline(const ModpackBaseline& baseline, const fs::path& folder,
                                                          utils::FileOps& ops) {
  // An encoding failure returns here, before the existing file is touched.
  OLVEX_TRY(const std::string text, encode_modpack_baseline(baseline));
  return save_modpack_baseline_text(text, folder, ops);
}

}  // namespace olvex::instance::modpack_update
