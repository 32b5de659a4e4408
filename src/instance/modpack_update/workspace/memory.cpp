/*
 * Chooses the memory amount a modpack release asks for, keeps it in a small file per instance and
 * turns that file into a list entry. An amount found by recommended_memory_mb goes to
 * record_memory_suggestion, which merges it with the answer already on disk and writes it through
 * store. Later memory_suggestion_item reads the file back and weighs it against the settings in
 * force. The file is the only state these calls share. Reading turns every failure into no record;
 * writing hands the cause up to the public function, which logs it and either goes on or returns
 * one general error.
 */
#include "instance/modpack_update/workspace/memory.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update {

// These texts are the values of "source" on disk, so files already written decode only while they
// stay the same.
OLVEX_ENUM_DEFINE(MemorySuggestionSource, variant("manifest", MemorySuggestionSource::Manifest),
                  variant("instanceCfg", MemorySuggestionSource::InstanceCfg));

// The quoted keys are the file format: renaming a Required one makes every existing file read as
// no record. A file without "answeredMb" still decodes and counts as unanswered.
OLVEX_RECORD_DEFINE(MemorySuggestion, "MemorySuggestion", Lenient,
                    field("suggestedMb", &MemorySuggestion::suggested_mb, Required),
                    field("source", &MemorySuggestion::source, Required),
                    field("packName", &MemorySuggestion::pack_name, Required),
                    field("packVersion", &MemorySuggestion::pack_version, Required),
                    field("answeredMb", &MemorySuggestion::answered_mb, Optional));

namespace {

namespace fs = std::filesystem;
using utils::IoError;

// Brings the byte counts of MemoryInfo down to the megabytes used by the settings and the
// suggestion.
constexpr std::uint64_t kMiB = 1024 * 1024;

fs::path suggestion_path(const fs::path& instance_dir) {
  return modpack_update::work_file_path(instance_dir, kMemorySuggestionFileName);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; other bytes must match exactly, whatever the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An optional "+" then one or more digits, within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Tested after the sign is taken off, so "+" alone is no number; in "++5" the second sign fails
  // the digit test.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
    // "4294967295" passes, "4294967296" is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A non-zero amount under `key`, trimmed.
std::optional<std::uint32_t> cfg_amount(const std::map<std::string, std::string>& cfg, const std::string& key) {
  const auto found = cfg.find(key);
  if (found == cfg.end()) return std::nullopt;
  const auto value = parse_u32(utils::trim_unicode_white_space(found->second));
  // Zero counts as not set, which lets the caller go on to its next key.
  if (!value || *value == 0) return std::nullopt;
  return value;
}

// Each step after the file is opened runs only while `written` holds success, so the first failure
// skips the rest and is the one returned. The old record is untouched until the rename.
utils::Result<void, IoError> store(const fs::path& instance_dir, const MemorySuggestion& suggestion,
                                   utils::FileOps& ops) {
  auto encoded = codec::encode_pretty(suggestion);
  if (!encoded) return utils::fail(IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  const fs::path target = suggestion_path(instance_dir);
  fs::path temporary = target;
  // Gives "memory-suggestion.json.tmp" in the same folder as the record, so the rename stays
  // within one file system.
  temporary.replace_extension(".json.tmp");
  OLVEX_CHECK(utils::create_dir_all(target.parent_path(), ops));
  // A leftover of an earlier failed write is replaced.
  if (auto removed = ops.remove(temporary); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(std::move(removed).error());
  }
  OLVEX_TRY(const int fd, ops.create_new(temporary, 0644));
  auto written = utils::write_all(ops, fd, *encoded);
  // Flushed before the rename; otherwise a power cut could leave the record's name on a file whose
  // content never reached the disk.
  if (written) written = ops.sync(fd);
  // Closed even after a failed write, so the descriptor is not leaked. A close error counts only
  // when nothing failed before it.
  auto closed = ops.close(fd);
  if (written && !closed) written = std::move(closed);
  if (written) written = ops.rename(temporary, target);
  if (!written) {
    // No temporary file is left beside the record, written or not.
    (void)ops.remove(temporary);
    return written;
  }
  // The new record is in place; a folder that cannot be flushed only risks it on a power cut.
  if (auto synced = ops.sync_directory(target.parent_path()); !synced) {
    OLVEX_LOG_DEBUG(kMemoryLogTarget, "cannot flush {}: {}", target.parent_path().string(),
                    synced.error().to_string());
  }
  return {};
}

void log_not_recorded(const IoError& cause) {
  OLVEX_LOG_DEBUG(kMemoryLogTarget, "memory suggestion file: {}", cause.to_string());
  OLVEX_LOG_WARN(kMemoryLogTarget, "modpack memory suggestion not recorded: {}",
                 olvex_message(InstanceError::FileOperationError));
}

}  // namespace

std::optional<RecommendedMemory> recommended_memory_mb(const StoredRemoteModpack& release) {
  // A figure of 0 is treated like a missing one and falls through to the component pack.
  if (release.recommended_memory_mb && *release.recommended_memory_mb != 0) {
    return RecommendedMemory{release.label, *release.recommended_memory_mb, MemorySuggestionSource::Manifest};
  }
  if (!release.component_pack) return std::nullopt;
  const auto& cfg = release.component_pack->instance_cfg;
  const auto override_memory = cfg.find("OverrideMemory");
  // " TRUE " passes; "1" or "yes" does not, and then the amounts below are not looked at.
  if (override_memory == cfg.end() || !ascii_equal_ignoring_case(utils::trim_unicode_white_space(override_memory->second), "true")) {
    return std::nullopt;
  }
  // The maximum is tried first. With "MaxMemAlloc" at "0" and "MinMemAlloc" at "+2048" the result
  // is 2048.
  for (const char* key : {"MaxMemAlloc", "MinMemAlloc"}) {
    if (const auto amount = cfg_amount(cfg, key)) {
      return RecommendedMemory{release.label, *amount, MemorySuggestionSource::InstanceCfg};
    }
  }
  return std::nullopt;
}

void record_memory_suggestion(const std::optional<RecommendedMemory>& recommendation, const fs::path& instance_dir,
                              std::string_view instance_name, utils::FileOps& ops) {
  if (!recommendation) {
    auto removed = ops.remove(suggestion_path(instance_dir));
    // An instance that never had a suggestion has no file to remove, so NotFound is no failure
    // here.
    if (!removed && removed.error().kind() != utils::IoErrorKind::NotFound) log_not_recorded(removed.error());
    return;
  }
  MemorySuggestion next{recommendation->suggested_mb, recommendation->source, std::string(instance_name),
                        recommendation->pack_version, std::nullopt};
  // Must be read before store replaces the file. An answer of 4096 survives a new release that
  // asks for 4096 again, but not one that asks for 6144. An unreadable old file gives no answer to
  // carry over.
  if (const auto existing = read_memory_suggestion(instance_dir);
      existing && existing->suggested_mb == recommendation->suggested_mb) {
    next.answered_mb = existing->answered_mb;
  }
  if (auto stored = store(instance_dir, next, ops); !stored) log_not_recorded(stored.error());
}

std::optional<MemorySuggestion> read_memory_suggestion(const fs::path& instance_dir) {
  auto bytes = read_regular_file(suggestion_path(instance_dir));
  // The first test catches a failed read, the second a read that succeeded but gave no content.
  if (!bytes || !*bytes) return std::nullopt;
  MemorySuggestion suggestion;
  if (!codec::decode_text(**bytes, suggestion)) return std::nullopt;
  return suggestion;
}

utils::Result<void, utils::OlvexError> write_memory_suggestion(const fs::path& instance_dir,
                                                               const MemorySuggestion& suggestion,
                                                               utils::FileOps& ops) {
  if (auto stored = store(instance_dir, suggestion, ops); !stored) {
    // The caller gets only the general error text, so the actual cause is kept in the log.
    OLVEX_LOG_DEBUG(kMemoryLogTarget, "memory suggestion file: {}", stored.error().to_string());
    return utils::fail(utils::OlvexError(olvex_message(InstanceError::FileOperationError)));
  }
  return {};
}

std::optional<MemorySuggestionItem> memory_suggestion_item(const launcher_config::GameConfig& global,
                                                           const platform::MemoryInfo& memory,
                                                           const Instance& instance) {
  const auto suggestion = read_memory_suggestion(instance.version_path);
  if (!suggestion) return std::nullopt;
  // An empty answer never equals a number, so an unanswered suggestion passes. An answer for
  // another amount does not close this one either.
  if (suggestion->answered_mb == suggestion->suggested_mb) return std::nullopt;

  const launcher_config::GameConfig* own = own_game_config(instance);
  // Own settings replace the global ones as a whole; nothing is merged field by field.
  const launcher_config::GameConfig& in_force = own != nullptr ? *own : global;
  std::uint32_t current_mb = 0;
  MemorySource current_source = MemorySource::Global;
  if (in_force.performance.auto_mem_allocation) {
    const std::uint64_t automatic = memory.suggested_max_alloc / kMiB;
    // Limited before the cast, since a larger value would wrap round to a small one.
    current_mb = static_cast<std::uint32_t>(std::min<std::uint64_t>(automatic, UINT32_MAX));
    current_source = MemorySource::Auto;
  } else {
    current_mb = in_force.performance.max_mem_allocation;
    current_source = own != nullptr ? MemorySource::Instance : MemorySource::Global;
  }
  const std::uint64_t total_mb = memory.total / kMiB;
  const std::uint32_t capped_mb = capped_memory_mb(suggestion->suggested_mb, total_mb);
  // Compared with the capped amount, not the suggested one: if 8192 were capped to 6144, an
  // instance already at 6144 would get no entry, while one at 4096 would.
  if (current_mb >= capped_mb) return std::nullopt;
  return MemorySuggestionItem{instance.id,  suggestion->pack_name, suggestion->suggested_mb, capped_mb,
                              total_mb,     current_mb,            current_source};
}

void apply_memory_to_instance(Instance& instance, const launcher_config::GameConfig& global, std::uint32_t mb) {
  // Own settings that are present but switched off are overwritten by the global copy too, as they
  // were not in force. Own settings in use keep all their other values.
  if (!instance.use_spec_game_config || !instance.spec_game_config) {
    instance.spec_game_config = global;
    instance.use_spec_game_config = true;
  }
  // The maximum has no effect on memory_suggestion_item while automatic allocation is on, so both
  // fields change together. Only the passed object is changed; nothing is saved here.
  instance.spec_game_config->performance.auto_mem_allocation = false;
  instance.spec_game_config->performance.max_mem_allocation = mb;
}

std::string memory_suggestion_item_serialize(const MemorySuggestionItem& item) {
  // Strings and numbers only: the compact form cannot fail.
  return codec::encode_compact(item).value();
}

}  // namespace olvex::instance::modpack_update
