#pragma once
// Finding the task group that downloads an instance's game client files among the task
// monitor's descriptors: the first download is "game-client?<name>", later attempts add
// "retry-" in front, and the monitor may append "@<generation>" to a group's name.

#include <optional>
#include <string>
#include <vector>

#include "instance/models/instance.hpp"
#include "tasks/task_records.hpp"

namespace olvex::instance::modpack_update {

// The descriptors of the chosen group, in list order (its other downloads too); empty when no
// group matches. A descriptor matches when its group is `exact_group`, or when its group name,
// cut before the last "@" and rid of every leading "retry-", is "game-client?<name>" and it
// downloads "<version path>/<name>.jar". Of the matches the highest generation (the number
// after the last "@", 0 when missing or malformed) wins, a later one among equals.
std::vector<tasks::PDesc> find_client_group_tasks(const Instance& instance, const std::vector<tasks::PDesc>& descs,
                                                  const std::optional<std::string>& exact_group);

// The signed decimal number after the last "@" of a group name; 0 without "@", for an empty or
// non-numeric text and on overflow.
std::int64_t client_group_generation(std::string_view group) noexcept;

}  // namespace olvex::instance::modpack_update
