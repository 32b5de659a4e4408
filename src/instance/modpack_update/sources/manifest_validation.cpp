/*
 * Turns a channel version into the in-memory remote modpack, or refuses it at the first entry that
 * does not fit. The manifest format and the loader are checked first, then files, rules and
 * components are converted one by one by the helpers. Pack-sourced files carry the version id, and
 * the locator is filed under that same id, which is how a file later finds its locator. The result
 * is built in a local value, so a refusal hands nothing partial to the caller.
 */
#include "instance/modpack_update/sources/manifest_validation.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/hex.hpp"

namespace olvex::instance::modpack_update::sources {

using utils::OlvexError;

namespace {

constexpr std::string_view kManifestFormat = "olvex.modpack/3";
constexpr std::uint64_t kRemoteFileAttempts = 5;

OlvexError remote_invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

// The inverse of campus_loader_name, found by trying each listed loader, so both directions share
// one set of names. The match is exact, and a loader type missing from this list is refused even
// if campus_loader_name knows it.
std::optional<ModLoaderType> channel_loader(std::string_view name) {
  for (ModLoaderType type : {ModLoaderType::Unknown, ModLoaderType::Fabric, ModLoaderType::Forge,
                             ModLoaderType::LegacyForge, ModLoaderType::NeoForge}) {
    if (campus_loader_name(type) == name) return type;
  }
  return std::nullopt;
}

StoredFileSource pack_source(std::int64_t version_id) { return StoredFileSource{StoredFileSource::Pack{version_id}}; }

// An element without a string "uid" yields nothing and is passed over by the caller rather than
// refusing the manifest. A missing or non-string "version" becomes an empty string.
std::optional<ComponentRef> component_ref_from_json(const json::Value& element) {
  const json::Value* uid = element.find("uid");
  if (uid == nullptr || !uid->is_string()) return std::nullopt;
  const json::Value* version = element.find("version");
  return ComponentRef{uid->as_string(), version != nullptr && version->is_string() ? version->as_string() : ""};
}

// Both hash cases are accepted but the key is stored in lower case, so the same content gives the
// same key however the manifest wrote it.
utils::Result<StoredRemoteFile, OlvexError> component_file_record(std::string path, std::string_view blob,
                                                                 std::uint64_t size, std::int64_t version_id) {
  if (!utils::is_sha1_hex(blob, utils::Sha1HexRule::any_case)) return utils::fail(remote_invalid());
  StoredRemoteFile file;
  file.path = std::move(path);
  file.key = FileKey{utils::full_lowercase(blob), size};
  file.source = pack_source(version_id);
  return file;
}

// Patches come first, then libraries, each in manifest order. A patch has no path of its own: uid
// "a.b" becomes "patches/a.b.json". One bad blob hash refuses the whole pack.
utils::Result<StoredComponentPack, OlvexError> build_component_pack(const CampusComponents& components,
                                                                   std::int64_t version_id) {
  StoredComponentPack pack;
  for (const CampusComponentPatch& patch : components.patches) {
    auto file = component_file_record("patches/" + patch.uid + ".json", patch.blob, patch.size, version_id);
    if (!file) return utils::fail(std::move(file).error());
    pack.files.push_back(std::move(*file));
  }
  for (const CampusComponentLibrary& library : components.libraries) {
    auto file = component_file_record(library.path, library.blob, library.size, version_id);
    if (!file) return utils::fail(std::move(file).error());
    pack.files.push_back(std::move(*file));
  }
  pack.mmc_pack = components.mmc_pack;
  pack.instance_cfg = components.instance_cfg;
  return pack;
}

// There are three outcomes: a record, an empty optional for a file the client does not use, and an
// error that refuses the manifest. The client test comes first, so a skipped file is not checked
// further and cannot cause a refusal.
utils::Result<std::optional<StoredRemoteFile>, OlvexError> file_record(const CampusFile& file, std::int64_t version_id) {
  if (file.env.client == "unsupported") return std::optional<StoredRemoteFile>();
  StoredRemoteFile record;
  if (file.source.kind == "pack") {
    if (!utils::is_sha1_hex(file.sha1, utils::Sha1HexRule::any_case)) return utils::fail(remote_invalid());
    record.source = pack_source(version_id);
  } else if (file.source.kind == "remote") {
    if (!file.source.url) return utils::fail(remote_invalid());
    auto param = parse_remote_url(*file.source.url);
    if (!param) return utils::fail(std::move(param).error());
    // The first star unwraps the result and the second the unique_ptr; the download parameters are
    // then moved into the source.
    record.source = StoredFileSource{StoredFileSource::Download{std::move(**param)}};
  } else {
    return utils::fail(remote_invalid());
  }
  record.path = normalize_rel_path(file.path);
  record.key = FileKey{utils::full_lowercase(file.sha1), file.size};
  record.disabled = file.disabled;
  record.once = file.once;
  return std::optional<StoredRemoteFile>(std::move(record));
}

// Kind and state are matched exactly. An unknown word refuses the manifest, so no rule is dropped
// or given a default meaning.
utils::Result<RemoteRule, OlvexError> rule_record(const CampusRule& rule) {
  RemoteRule record;
  if (rule.kind == "dir") {
    record.kind = RuleKind::Dir;
  } else if (rule.kind == "file") {
    record.kind = RuleKind::File;
  } else {
    return utils::fail(remote_invalid());
  }
  if (rule.state == "ignore") {
    record.state = RuleState::Ignore;
  } else if (rule.state == "delete") {
    record.state = RuleState::Delete;
  } else {
    return utils::fail(remote_invalid());
  }
  record.path = normalize_rel_path(rule.path);
  return record;
}

}  // namespace

// Ordered by uid; a uid given twice keeps its last occurrence.
std::vector<ComponentRef> component_refs_from_mmc_pack(const json::Value& mmc_pack) {
  // The map does both jobs: its key order sorts the refs, and assigning over an existing key lets
  // the later element win.
  std::map<std::string, ComponentRef> by_uid;
  const json::Value* components = mmc_pack.find("components");
  if (components == nullptr || !components->is_array()) return {};
  for (const json::Value& element : components->as_array()) {
    if (auto ref = component_ref_from_json(element)) by_uid.insert_or_assign(ref->uid, std::move(*ref));
  }
  std::vector<ComponentRef> refs;
  refs.reserve(by_uid.size());
  for (auto& [uid, ref] : by_uid) refs.push_back(std::move(ref));
  return refs;
}

// For example, "\mods\a.jar" becomes "mods/a.jar", and a path of slashes only becomes empty.
// Segments such as ".." stay as they are.
std::string normalize_rel_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  const std::size_t first = out.find_first_not_of('/');
  out.erase(0, first == std::string::npos ? out.size() : first);
  return out;
}

// The parser's own error is replaced by the common refusal code, so callers can pass this error on
// unchanged.
utils::Result<std::unique_ptr<tasks::net::DownloadParam>, OlvexError> parse_remote_url(std::string_view text) {
  auto url = utils::url::Url::parse(text);
  if (!url) return utils::fail(remote_invalid());
  auto param = std::make_unique<tasks::net::DownloadParam>();
  param->src = std::move(*url);
  param->transfer_options.retry_policy = tasks::net::DownloadRetryPolicy::resumable(kRemoteFileAttempts);
  return param;
}

packs::PackLocatorHandle RemoteModpack::locator_for(std::int64_t version_id) const {
  const auto found = locators.find(version_id);
  return found == locators.end() ? nullptr : found->second;
}

utils::Result<RemoteModpack, OlvexError> validate_remote_manifest(const CampusVersion& version,
                                                                 const packs::PackLocatorHandle& locator) {
  const CampusManifest& manifest = version.manifest;
  // The format is compared whole, so a manifest of any other format version is refused before its
  // entries are read.
  if (manifest.format != kManifestFormat) return utils::fail(remote_invalid());
  auto loader = channel_loader(version.loader_type);
  if (!loader) return utils::fail(remote_invalid());

  RemoteModpack remote;
  StoredRemoteModpack& record = remote.record;
  for (const CampusFile& file : manifest.files) {
    auto built = file_record(file, version.id);
    if (!built) return utils::fail(std::move(built).error());
    // An empty optional is a skipped file: it leaves no record and is no error.
    if (*built) record.files.push_back(std::move(**built));
  }
  for (const CampusRule& rule : manifest.rules) {
    auto built = rule_record(rule);
    if (!built) return utils::fail(std::move(built).error());
    record.rules.push_back(std::move(*built));
  }
  record.version_id = std::to_string(version.id);
  record.label = version.version_number;
  record.game_version = version.game_version;
  record.loader = BaselineLoader{*loader, version.loader_version};
  // Components are optional; without them the record keeps its default component fields. The refs
  // are read leniently from the mmc-pack value, while a bad blob hash in the pack refuses the
  // version.
  if (manifest.components) {
    record.components = component_refs_from_mmc_pack(manifest.components->mmc_pack.value);
    auto pack = build_component_pack(*manifest.components, version.id);
    if (!pack) return utils::fail(std::move(pack).error());
    record.component_pack = std::move(*pack);
  }
  // Both flags are set for every accepted manifest, even one that lists no rules or disabled
  // files.
  record.rules_manifest = true;
  record.disabled_authoritative = true;
  // This must be the id given to pack_source above, or locator_for would return null for the pack
  // files.
  remote.locators.emplace(version.id, locator);
  return remote;
}

}  // namespace olvex::instance::modpack_update::sources
