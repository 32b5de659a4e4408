#pragma once
// States ("states"): what the pages remember between runs. Native code writes only the two
// selections (by key path) and reads the instance list's sort key; keeping the instance
// groups consistent is the pages' business, so whatever a file holds is kept as it is.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::launcher_config {

// Whether each of a page's two folding sections is open, first section first.
using AccordionStates = std::array<bool, 2>;

struct Shared {
  std::string selected_player_id;
  std::string selected_instance_id;
  friend bool operator==(const Shared&, const Shared&) = default;
};
OLVEX_RECORD_DECLARE(Shared)

struct AccountsPage {
  std::string view_type = "grid";
  friend bool operator==(const AccountsPage&, const AccountsPage&) = default;
};
OLVEX_RECORD_DECLARE(AccountsPage)

struct AllInstancesPage {
  std::string sort_by = "versionAsc";
  std::string view_type = "list";
  friend bool operator==(const AllInstancesPage&, const AllInstancesPage&) = default;
};
OLVEX_RECORD_DECLARE(AllInstancesPage)

struct GameVersionSelector {
  std::vector<std::string> game_types{"release"};
  friend bool operator==(const GameVersionSelector&, const GameVersionSelector&) = default;
};
OLVEX_RECORD_DECLARE(GameVersionSelector)

struct InstanceModsPage {
  AccordionStates accordion_states{true, true};
  friend bool operator==(const InstanceModsPage&, const InstanceModsPage&) = default;
};
OLVEX_RECORD_DECLARE(InstanceModsPage)

struct InstanceResourcePacksPage {
  AccordionStates accordion_states{true, true};
  friend bool operator==(const InstanceResourcePacksPage&, const InstanceResourcePacksPage&) = default;
};
OLVEX_RECORD_DECLARE(InstanceResourcePacksPage)

struct InstanceWorldsPage {
  AccordionStates accordion_states{true, true};
  friend bool operator==(const InstanceWorldsPage&, const InstanceWorldsPage&) = default;
};
OLVEX_RECORD_DECLARE(InstanceWorldsPage)

struct InstanceShaderPacksPage {
  AccordionStates accordion_states{true, true};
  friend bool operator==(const InstanceShaderPacksPage&, const InstanceShaderPacksPage&) = default;
};
OLVEX_RECORD_DECLARE(InstanceShaderPacksPage)

struct CustomInstanceGroup {
  std::string name;
  std::vector<std::string> members;
  friend bool operator==(const CustomInstanceGroup&, const CustomInstanceGroup&) = default;
};
OLVEX_RECORD_DECLARE(CustomInstanceGroup)

// Groups by key, in the order they were read or added; a key read twice keeps the later group.
using CustomInstanceGroups = json::OrderedMap<CustomInstanceGroup>;

struct InstanceGroupsState {
  std::vector<std::string> order{"installed", "starred"};
  std::optional<std::string> pinned;  // written as null when absent
  std::vector<std::string> collapsed;
  CustomInstanceGroups custom;
  friend bool operator==(const InstanceGroupsState&, const InstanceGroupsState&) = default;
};
OLVEX_RECORD_DECLARE(InstanceGroupsState)

struct States {
  Shared shared;
  AccountsPage accounts_page;
  AllInstancesPage all_instances_page;
  GameVersionSelector game_version_selector;
  InstanceModsPage instance_mods_page;
  InstanceResourcePacksPage instance_resource_packs_page;
  InstanceWorldsPage instance_worlds_page;
  InstanceShaderPacksPage instance_shader_packs_page;
  InstanceGroupsState instance_groups;
  friend bool operator==(const States&, const States&) = default;
};
OLVEX_RECORD_DECLARE(States)

}  // namespace olvex::launcher_config
