/*
 * Picks, from a list of task descriptions, the tasks of the one group that downloads an instance's
 * client. A first pass chooses the matching group with the highest generation, a second collects
 * its tasks in list order.
 */
#include "instance/modpack_update/jobs/client_group_tasks.hpp"

#include <charconv>
#include <string_view>

namespace olvex::instance::modpack_update {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRetryPrefix = "retry-";
constexpr std::string_view kClientGroupPrefix = "game-client?";

// Cuts the part from the last "@" and then each leading "retry-": "retry-retry-game-client?Foo@12"
// becomes "game-client?Foo".
std::string_view pattern_part(std::string_view group) {
  if (const std::size_t at = group.rfind('@'); at != std::string_view::npos) group = group.substr(0, at);
  while (group.starts_with(kRetryPrefix)) group.remove_prefix(kRetryPrefix.size());
  return group;
}

// Component by component, so "a//b.jar" and "a/./b.jar" are the jar's own path.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

// "x@12" gives 12 and "x@+7" gives 7. No "@", an empty or partly numeric suffix such as "12a", and
// a number too large for 64 bits give 0.
std::int64_t client_group_generation(std::string_view group) noexcept {
  const std::size_t at = group.rfind('@');
  if (at == std::string_view::npos) return 0;
  std::string_view text = group.substr(at + 1);
  // from_chars takes "-" but not "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // With the plus removed, from_chars would accept "+-7" as -7.
    if (text.starts_with('-') || text.starts_with('+')) return 0;
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::vector<tasks::PDesc> find_client_group_tasks(const Instance& instance, const std::vector<tasks::PDesc>& descs,
                                                  const std::optional<std::string>& exact_group) {
  const std::string pattern = std::string(kClientGroupPrefix) + instance.name;
  const fs::path jar = instance.version_path / (instance.name + ".jar");
  std::optional<std::string> chosen;
  std::int64_t chosen_generation = 0;
  for (const tasks::PDesc& desc : descs) {
    if (!desc.task_group) continue;
    const std::string& group = *desc.task_group;
    bool matches = exact_group && *exact_group == group;
    // Instances in different directories can share a name, so the pattern counts only with a
    // download to this instance's own jar.
    if (!matches && pattern_part(group) == pattern) {
      const auto* download = desc.payload.download();
      matches = download != nullptr && same_path(download->dest(), jar);
    }
    if (!matches) continue;
    const std::int64_t generation = client_group_generation(group);
    // On equal generations the later entry wins.
    if (!chosen || generation >= chosen_generation) {
      chosen = group;
      chosen_generation = generation;
    }
  }
  std::vector<tasks::PDesc> out;
  if (!chosen) return out;
  // Needed because a group matched by pattern is recognised by its jar task alone; its other tasks
  // are gathered here by name.
  for (const tasks::PDesc& desc : descs) {
    if (desc.task_group == chosen) out.push_back(desc);
  }
  return out;
}

}  // namespace olvex::instance::modpack_update
