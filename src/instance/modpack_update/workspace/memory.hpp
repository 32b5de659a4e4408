#pragma once
// The memory a release of a modpack asks for, kept per instance as "memory-suggestion.json" in
// its ".olvex-update" until the player accepts or dismisses it. An answer belongs to the amount
// it was given for: a later release asking for the same amount keeps it, another amount opens
// the suggestion again. Accepting gives the instance its own game settings with a fixed maximum;
// the global settings are never touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "launcher_config/game_config.hpp"
#include "platform/system_resources.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kMemoryLogTarget = "app_lib::instance::modpack_update::memory";
inline constexpr std::string_view kMemorySuggestionFileName = "memory-suggestion.json";

// "manifest": the release's own figure; "instanceCfg": the memory settings of its MultiMC
// component pack.
enum class MemorySuggestionSource { Manifest, InstanceCfg };
OLVEX_ENUM_DECLARE(MemorySuggestionSource)

struct RecommendedMemory {
  std::string pack_version;  // the release's label
  std::uint32_t suggested_mb = 0;
  MemorySuggestionSource source = MemorySuggestionSource::Manifest;
  friend bool operator==(const RecommendedMemory&, const RecommendedMemory&) = default;
};

// The file's record, written pretty in member order. Read strictly: a key given twice, a wrong
// type, a required key missing or anything but white space after the object makes the file
// unreadable; unknown keys are skipped.
struct MemorySuggestion {
  std::uint32_t suggested_mb = 0;
  MemorySuggestionSource source = MemorySuggestionSource::Manifest;
  std::string pack_name;
  std::string pack_version;
  // The amount the player answered for; none while unanswered.
  std::optional<std::uint32_t> answered_mb;
  friend bool operator==(const MemorySuggestion&, const MemorySuggestion&) = default;
};
OLVEX_RECORD_DECLARE(MemorySuggestion)

// The release's "recommendedMemoryMb" when set and not 0; else, when its component pack's
// instance settings have "OverrideMemory" true (trimmed, any letter case), a "MaxMemAlloc" or
// else "MinMemAlloc" that reads as a non-zero unsigned 32-bit decimal ("+" allowed). Pure.
std::optional<RecommendedMemory> recommended_memory_mb(const StoredRemoteModpack& release);

// After an apply or an install: stores the recommendation for the instance (carrying the
// earlier answer only for the same amount), or removes the file when there is none. Never
// fails; a failure is logged as a warning and leaves the old file whole.
void record_memory_suggestion(const std::optional<RecommendedMemory>& recommendation,
                              const std::filesystem::path& instance_dir, std::string_view instance_name,
                              utils::FileOps& ops = utils::system_file_ops());

// None for a missing, unreadable or invalid file; nothing is logged. Blocking.
std::optional<MemorySuggestion> read_memory_suggestion(const std::filesystem::path& instance_dir);

// Through "memory-suggestion.json.tmp" and a rename, making ".olvex-update" when missing.
// Every failure is "FILE_OPERATION_ERROR" and leaves the old file as it was. Blocking.
utils::Result<void, utils::OlvexError> write_memory_suggestion(const std::filesystem::path& instance_dir,
                                                               const MemorySuggestion& suggestion,
                                                               utils::FileOps& ops = utils::system_file_ops());

// The list entry of an instance: none without an open suggestion, and none while the instance
// already gets at least the capped amount. Blocking (reads the instance's file).
std::optional<MemorySuggestionItem> memory_suggestion_item(const launcher_config::GameConfig& global,
                                                           const platform::MemoryInfo& memory,
                                                           const Instance& instance);

// The instance's own settings get automatic allocation off and `mb` as their maximum; an
// instance that does not use own settings first gets a copy of the global ones.
void apply_memory_to_instance(Instance& instance, const launcher_config::GameConfig& global, std::uint32_t mb);

// The compact JSON object of an item, members in table order.
std::string memory_suggestion_item_serialize(const MemorySuggestionItem& item);

}  // namespace olvex::instance::modpack_update
