#pragma once
// The stored remote modpack: one description of a remote release (a channel version or a
// modpack archive of another platform) with its loader, MultiMC components, every file with
// the place its bytes come from, its path rules and its optional files. The channel sources
// keep it in the remote cache of ".olvex-update"; plans and release records reuse its file
// and rule records.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/sorted_value.hpp"

namespace olvex::json {
class Writer;
}

namespace olvex::instance::modpack_update {

struct ComponentRef {
  std::string uid;
  std::string version;
  friend bool operator==(const ComponentRef&, const ComponentRef&) = default;
};
OLVEX_RECORD_DECLARE(ComponentRef)

// Where one file's bytes come from; written as an object tagged by "kind", which a reader
// finds anywhere among the members.
struct StoredFileSource {
  struct Download {
    tasks::net::DownloadParam param;
    friend bool operator==(const Download&, const Download&) = default;
  };
  // The entry `entry` inside the local archive file `archive`.
  struct ArchiveEntry {
    std::filesystem::path archive;
    std::string entry;
    friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
  };
  // A local file already on this machine.
  struct Cached {
    std::filesystem::path path;
    friend bool operator==(const Cached&, const Cached&) = default;
  };
  // Held in the channel's packs for that channel version.
  struct Pack {
    std::int64_t version_id = 0;
    friend bool operator==(const Pack&, const Pack&) = default;
  };
  // An entry of the remote archive, read through its range listing; `exact` when the entry is
  // known to hold exactly this file's content.
  struct Listed {
    std::string entry;
    bool exact = false;
    friend bool operator==(const Listed&, const Listed&) = default;
  };

  std::variant<Download, ArchiveEntry, Cached, Pack, Listed> value = Cached{};
  friend bool operator==(const StoredFileSource&, const StoredFileSource&) = default;
};
OLVEX_RECORD_DECLARE(StoredFileSource::Download)
OLVEX_RECORD_DECLARE(StoredFileSource::ArchiveEntry)
OLVEX_RECORD_DECLARE(StoredFileSource::Cached)
OLVEX_RECORD_DECLARE(StoredFileSource::Pack)
OLVEX_RECORD_DECLARE(StoredFileSource::Listed)
OLVEX_JSON_DECLARE(StoredFileSource)

struct StoredRemoteFile {
  std::string path;
  FileKey key;
  StoredFileSource source;
  bool disabled = false;
  bool once = false;
  friend bool operator==(const StoredRemoteFile&, const StoredRemoteFile&) = default;
};
OLVEX_RECORD_DECLARE(StoredRemoteFile)

enum class RuleKind { Dir, File };
OLVEX_ENUM_DECLARE(RuleKind)
enum class RuleState { Ignore, Delete };
OLVEX_ENUM_DECLARE(RuleState)

struct RemoteRule {
  std::string path;
  RuleKind kind = RuleKind::File;
  RuleState state = RuleState::Ignore;
  friend bool operator==(const RemoteRule&, const RemoteRule&) = default;
};
OLVEX_RECORD_DECLARE(RemoteRule)

// The release's MultiMC component pack; file paths are relative to the pack.
struct StoredComponentPack {
  codec::SortedValue mmc_pack;
  std::map<std::string, std::string> instance_cfg;
  std::vector<StoredRemoteFile> files;
  friend bool operator==(const StoredComponentPack&, const StoredComponentPack&) = default;
};
OLVEX_RECORD_DECLARE(StoredComponentPack)

struct StoredRemoteModpack {
  std::string version_id;
  std::string label;
  std::string game_version;
  BaselineLoader loader;
  std::optional<std::vector<ComponentRef>> components;
  std::optional<StoredComponentPack> component_pack;
  std::optional<std::uint32_t> recommended_memory_mb;
  std::vector<StoredRemoteFile> files;
  std::vector<RemoteRule> rules;
  // The rules come from a channel manifest.
  bool rules_manifest = false;
  // The files' "disabled" flags are the instance's.
  bool disabled_authoritative = false;
  std::vector<OptionalFile> optional;
  friend bool operator==(const StoredRemoteModpack&, const StoredRemoteModpack&) = default;
};
OLVEX_RECORD_DECLARE(StoredRemoteModpack)

// Member writers for the documents that hold these lists: the key, then the array.
json::Status serialize_files_field(json::Writer& writer, std::string_view key, const std::vector<StoredRemoteFile>& files);
json::Status serialize_rules_field(json::Writer& writer, const std::vector<RemoteRule>& rules);
json::Status serialize_optional_field(json::Writer& writer, const std::vector<OptionalFile>& optional);

// The rule list read from an already parsed value (no positions in its failures).
json::JsonResult<std::vector<RemoteRule>> remote_rules_from_value(const json::Value& value);

}  // namespace olvex::instance::modpack_update
