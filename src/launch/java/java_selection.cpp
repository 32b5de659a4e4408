/*
 * Picks the Java entry a launch uses, along one of two paths. The first works out a required major
 * from the game version, the modpack rule and the version's own major, then searches the list for
 * it. The second takes a profile's accepted majors as a ranking and compares no game versions.
 * With automatic selection off, both look up the configured runtime instead, and neither falls
 * back to another entry when it is missing.
 */
#include "launch/java/java_selection.hpp"

#include <algorithm>
#include <optional>

#include "launch/models/launch_error.hpp"
#include "launcher_config/local_mod_order.hpp"

namespace olvex::launch::java {
namespace {

// The result points into `list`, so it is valid only as long as the list is; null means that no
// entry has the configured path.
const JavaInfo* configured_entry(const launcher_config::GameConfig& settings, const JavaList& list) {
  for (const JavaInfo& entry : list) {
    if (entry.exec_path == settings.game_java.exec_path) return &entry;
  }
  return nullptr;
}

// The index doubles as a preference rank, lower being better: in [17, 21], major 21 has rank 1.
std::optional<std::size_t> position_in(std::span<const std::int32_t> majors, std::int32_t major) {
  const auto it = std::find(majors.begin(), majors.end(), major);
  if (it == majors.end()) return std::nullopt;
  return static_cast<std::size_t>(it - majors.begin());
}

}  // namespace

bool special_modpack_java_rule(const instance::Instance& instance) {
  std::string text = launcher_config::unicode_lowercase(instance.name);
  // The space keeps the two texts apart: name "GT" with version "NH" gives "gt nh", which does not
  // match "gtnh".
  if (instance.modpack_version) text += " " + launcher_config::unicode_lowercase(*instance.modpack_version);
  return std::any_of(std::begin(kSpecialModpackWords), std::end(kSpecialModpackWords),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

boost::asio::awaitable<std::int32_t> java_requirement_for_version(GameVersionOrder& order,
                                                                  const instance::Instance& instance,
                                                                  std::int32_t version_major) {
  // Stays 0 for a version older than every threshold, so that version_major alone decides at the
  // end. Version 1.20.1 is older than the first two thresholds but not than "1.18-pre2", which
  // gives 17; a version_major of 21 would then raise the answer to 21.
  std::int32_t requirement = 0;
  bool first = true;
  for (const JavaThreshold& threshold : kJavaThresholds) {
    // Only the first comparison may fetch the manifest; the others read what it left.
    auto comparison = order.compare(instance.version, std::string(threshold.version_id), first);
    const std::strong_ordering ordering = co_await std::move(comparison);
    first = false;
    if (ordering != std::strong_ordering::less) {
      requirement = threshold.major;
      break;
    }
  }
  // Applied before the maximum below, so a version JSON that asks for more than the modpack major
  // still gets its way.
  if (special_modpack_java_rule(instance) && requirement < 26) requirement = kSpecialModpackMajor;
  co_return std::max(requirement, version_major);
}

boost::asio::awaitable<utils::Result<JavaInfo, utils::OlvexError>> select_java_for_version(
    GameVersionOrder& order, const launcher_config::GameConfig& settings, const JavaList& list,
    const instance::Instance& instance, std::int32_t version_major) {
  // Decided before the requirement is computed, so a choice by hand needs no version comparison
  // and no manifest fetch.
  if (!settings.game_java.auto_select) {
    const JavaInfo* chosen = configured_entry(settings, list);
    if (chosen == nullptr) co_return utils::fail(utils::OlvexError(LaunchError::SelectedJavaUnavailable));
    co_return *chosen;
  }
  auto requirement_step = java_requirement_for_version(order, instance, version_major);
  const std::int32_t requirement = co_await std::move(requirement_step);
  std::vector<const JavaInfo*> newer;
  for (const JavaInfo& entry : list) {
    // With requirement 17 and majors 8, 25, 21 in the list, nothing returns here; 25 and 21 are
    // collected and 21 is chosen after the sort.
    if (entry.major_version == requirement) co_return entry;
    if (entry.major_version > requirement) newer.push_back(&entry);
  }
  if (newer.empty()) co_return utils::fail(utils::OlvexError(LaunchError::NoSuitableJava));
  // The sort has to be stable, or list order would no longer settle ties between equal majors.
  std::stable_sort(newer.begin(), newer.end(),
                   [](const JavaInfo* a, const JavaInfo* b) { return a->major_version < b->major_version; });
  co_return *newer.front();
}

std::string accepted_majors_text(std::span<const std::int32_t> majors) {
  std::string text = "[";
  for (std::size_t i = 0; i < majors.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(majors[i]);
  }
  return text + "]";
}

utils::Result<JavaInfo, utils::OlvexError> select_java_by_component_profile(
    const launcher_config::GameConfig& settings, const JavaList& list, const instance::Instance& instance,
    std::span<const std::int32_t> compatible_majors) {
  // `accepted` is only a view, so this array has to live as long as it does.
  const std::int32_t special[] = {kSpecialModpackMajor};
  const std::span<const std::int32_t> accepted =
      special_modpack_java_rule(instance) ? std::span<const std::int32_t>(special) : compatible_majors;

  if (!settings.game_java.auto_select) {
    const JavaInfo* chosen = configured_entry(settings, list);
    if (chosen == nullptr) return utils::fail(utils::OlvexError(LaunchError::SelectedJavaUnavailable));
    // Unlike select_java_for_version, this path does check the major of a runtime chosen by hand.
    if (!position_in(accepted, chosen->major_version)) {
      return utils::fail(utils::OlvexError("Selected Java " + std::to_string(chosen->major_version) +
                                           " is incompatible; this instance requires one of " +
                                           accepted_majors_text(accepted) +
                                           ". Select a compatible Java or enable automatic selection."));
    }
    return *chosen;
  }

  const JavaInfo* best = nullptr;
  std::size_t best_rank = 0;
  for (const JavaInfo& entry : list) {
    const auto rank = position_in(accepted, entry.major_version);
    if (!rank) continue;
    // Rank comes first, then name, then path. With [17, 21] accepted, any Java 17 beats any Java
    // 21, and of two Java 17 entries the one named "b" beats "a". Entries equal in all three keep
    // the earlier one, since every comparison is strict.
    const bool better = best == nullptr || *rank < best_rank ||
                        (*rank == best_rank && (entry.name > best->name ||
                                                (entry.name == best->name && entry.exec_path < best->exec_path)));
    if (better) {
      best = &entry;
      best_rank = *rank;
    }
  }
  // An empty list ends here, and so does an empty set of accepted majors, which the message shows
  // as "[]".
  if (best == nullptr) {
    return utils::fail(utils::OlvexError("No compatible Java installed; this instance requires one of " +
                                         accepted_majors_text(accepted) +
                                         ". Install or add a compatible runtime in Java settings."));
  }
  return *best;
}

}  // namespace olvex::launch::java
