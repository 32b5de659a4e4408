#include "launcher_config/states.hpp"

#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(Shared, "Shared", Lenient,
                    field("selectedPlayerId", &Shared::selected_player_id, Defaulted),
                    field("selectedInstanceId", &Shared::selected_instance_id, Defaulted));

OLVEX_RECORD_DEFINE(AccountsPage, "AccountsPage", Lenient, field("viewType", &AccountsPage::view_type, Defaulted));

OLVEX_RECORD_DEFINE(AllInstancesPage, "AllInstancesPage", Lenient,
                    field("sortBy", &AllInstancesPage::sort_by, Defaulted),
                    field("viewType", &AllInstancesPage::view_type, Defaulted));

OLVEX_RECORD_DEFINE(GameVersionSelector, "GameVersionSelector", Lenient,
                    field("gameTypes", &GameVersionSelector::game_types, Defaulted));

OLVEX_RECORD_DEFINE(InstanceModsPage, "InstanceModsPage", Lenient,
                    field("accordionStates", &InstanceModsPage::accordion_states, Defaulted));

OLVEX_RECORD_DEFINE(InstanceResourcePacksPage, "InstanceResourcePacksPage", Lenient,
                    field("accordionStates", &InstanceResourcePacksPage::accordion_states, Defaulted));

OLVEX_RECORD_DEFINE(InstanceWorldsPage, "InstanceWorldsPage", Lenient,
                    field("accordionStates", &InstanceWorldsPage::accordion_states, Defaulted));

OLVEX_RECORD_DEFINE(InstanceShaderPacksPage, "InstanceShaderPacksPage", Lenient,
                    field("accordionStates", &InstanceShaderPacksPage::accordion_states, Defaulted));

OLVEX_RECORD_DEFINE(CustomInstanceGroup, "CustomInstanceGroup", Lenient,
                    field("name", &CustomInstanceGroup::name, Defaulted),
                    field("members", &CustomInstanceGroup::members, Defaulted));

OLVEX_RECORD_DEFINE(InstanceGroupsState, "InstanceGroupsState", Lenient,
                    field("order", &InstanceGroupsState::order, Defaulted),
                    field("pinned", &InstanceGroupsState::pinned, Optional),
                    field("collapsed", &InstanceGroupsState::collapsed, Defaulted),
                    field("custom", &InstanceGroupsState::custom, Defaulted));

OLVEX_RECORD_DEFINE(States, "States", Lenient,
                    field("shared", &States::shared, Defaulted),
                    field("accountsPage", &States::accounts_page, Defaulted),
                    field("allInstancesPage", &States::all_instances_page, Defaulted),
                    field("gameVersionSelector", &States::game_version_selector, Defaulted),
                    field("instanceModsPage", &States::instance_mods_page, Defaulted),
                    field("instanceResourcePacksPage", &States::instance_resource_packs_page, Defaulted),
                    field("instanceWorldsPage", &States::instance_worlds_page, Defaulted),
                    field("instanceShaderPacksPage", &States::instance_shader_packs_page, Defaulted),
                    field("instanceGroups", &States::instance_groups, Defaulted));

}  // namespace olvex::launcher_config
