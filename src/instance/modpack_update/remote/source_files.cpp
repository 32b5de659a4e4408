#include "instance/modpack_update/remote/source_files.hpp"

#include <map>
#include <unordered_set>
#include <utility>

#include "instance/helpers/modpack/path_key.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::sources {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDisabled = ".disabled";

std::string strip_disabled_suffix(std::string path) {
  if (utils::full_lowercase(path).ends_with(kDisabled)) path.resize(path.size() - kDisabled.size());
  return path;
}

std::string normalized(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::size_t first = path.find_first_not_of('/');
  return first == std::string::npos ? std::string() : path.substr(first);
}

bool same_content(const StoredRemoteFile& a, const StoredRemoteFile& b) {
  return a.key.size == b.key.size && a.key.sha1 == b.key.sha1 && a.disabled == b.disabled;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void fold_disabled(std::vector<StoredRemoteFile>& files) {
  std::vector<StoredRemoteFile> kept;
  kept.reserve(files.size());
  for (StoredRemoteFile& file : files) {
    const std::string lower = utils::full_lowercase(file.path);
    if (!lower.ends_with(kDisabled)) {
      kept.push_back(std::move(file));
    } else if (lower.starts_with("mods/") && lower.size() >= 15) {
      file.path.resize(file.path.size() - kDisabled.size());
      file.disabled = true;
      kept.push_back(std::move(file));
    } else {
      OLVEX_LOG_WARN(kSourcesLogTarget, "skipping modpack file outside mods/ with a .disabled suffix: {}", file.path);
    }
  }
  files = std::move(kept);
}

void drop_shadowed(std::vector<StoredRemoteFile>& files, const std::unordered_set<std::string>& enabled) {
  std::vector<StoredRemoteFile> kept;
  kept.reserve(files.size());
  for (StoredRemoteFile& file : files) {
    if (file.disabled && enabled.contains(utils::full_lowercase(file.path))) {
      OLVEX_LOG_WARN(kSourcesLogTarget, "modpack carries both {} and {}{}; keeping the enabled one", file.path,
                     file.path, kDisabled);
      continue;
    }
    kept.push_back(std::move(file));
  }
  files = std::move(kept);
}

// Component-wise: "/a/bc" does not lie under "/a/b".
std::optional<fs::path> relative_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

}  // namespace

StoredRemoteModpack collect_source_files(const SourceTarget& target, ArchiveListing listing,
                                         std::vector<StoredRemoteFile> overrides) {
  std::vector<StoredRemoteFile>& listed = listing.files;
  fold_disabled(listed);
  fold_disabled(overrides);

  std::unordered_set<std::string> enabled;
  for (const auto* list : {&listed, &overrides}) {
    for (const StoredRemoteFile& file : *list) {
      if (!file.disabled) enabled.insert(utils::full_lowercase(file.path));
    }
  }
  drop_shadowed(listed, enabled);
  drop_shadowed(overrides, enabled);

  std::vector<OptionalFile> optional;
  for (OptionalFile& entry : listing.optional) {
    entry.path = strip_disabled_suffix(std::move(entry.path));
    for (const StoredRemoteFile& file : listed) {
      if (ascii_iequal(entry.path, file.path)) {
        optional.push_back(std::move(entry));
        break;
      }
    }
  }

  std::map<std::string, StoredRemoteFile> by_path;
  for (auto* list : {&listed, &overrides}) {
    for (StoredRemoteFile& file : *list) {
      std::string path = file.path;
      by_path.insert_or_assign(std::move(path), std::move(file));
    }
  }

  std::vector<StoredRemoteFile> files;
  files.reserve(by_path.size());
  std::map<std::string, std::size_t> by_lower;
  for (auto& [path, file] : by_path) {
    std::string lower = utils::full_lowercase(path);
    const auto seen = by_lower.find(lower);
    if (seen == by_lower.end()) {
      by_lower.emplace(std::move(lower), files.size());
      files.push_back(std::move(file));
    } else if (same_content(files[seen->second], file)) {
      OLVEX_LOG_WARN(kSourcesLogTarget, "modpack ships {} and {} with the same content; keeping the first",
                     files[seen->second].path, path);
    } else {
      // Kept: the structural check refuses the pair, and the user learns why the pack was turned away.
      files.push_back(std::move(file));
    }
  }

  StoredRemoteModpack remote;
  remote.version_id = target.version_id;
  remote.label = target.label;
  remote.game_version = std::move(listing.game_version);
  remote.loader = std::move(listing.loader);
  remote.recommended_memory_mb = listing.recommended_memory_mb;
  remote.files = std::move(files);
  remote.optional = std::move(optional);
  remote.rules_manifest = false;
  remote.disabled_authoritative = true;
  return remote;
}

std::vector<OptionalFile> optional_file_paths(const std::vector<helpers::modpack::ModpackDownloadItem>& downloads,
                                              const fs::path& root) {
  std::unordered_set<std::string> used;
  std::vector<OptionalFile> out;
  for (const helpers::modpack::ModpackDownloadItem& item : downloads) {
    const auto relative = relative_under(item.download.dest, root);
    if (!relative || !item.optional) continue;
    OptionalFile entry;
    entry.path = strip_disabled_suffix(normalized(relative->generic_string()));
    if (!item.key.empty() && used.insert(item.key).second) {
      entry.key = item.key;
    } else {
      entry.key = helpers::modpack::path_key(entry.path);
      used.insert(entry.key);
    }
    const std::size_t slash = entry.path.rfind('/');
    entry.name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
    out.push_back(std::move(entry));
  }
  return out;
}

remote::RemoteCache remote_cache_record(OriginPlatform platform, const fs::path& instance_dir,
                                        const StoredRemoteModpack& remote, const std::optional<ArchiveIdentity>& archive) {
  remote::RemoteCache cache;
  cache.platform = platform;
  cache.version_id = remote.version_id;
  if (archive) {
    cache.archive_sha1 = archive->sha1;
    cache.archive_size = archive->size;
  }
  cache.root = instance_dir.string();
  cache.remote = remote;
  return cache;
}

}  // namespace olvex::instance::modpack_update::sources
