#include "lib/commands/command_table.hpp"

#include <algorithm>
#include <array>

namespace olvex::lib {

namespace {

using enum RunMode;

// The members of argument records that become paths.
constexpr std::string_view kModUpdatePaths[] = {"fileName", "oldFilePath"};
// A backed-up skin's id names its file in the skin backup.
constexpr std::string_view kTexturePaths[] = {"localBackupId"};
// The installer or OptiFine file a loader record names.
constexpr std::string_view kLoaderPaths[] = {"filename"};
constexpr std::string_view kRulePaths[] = {"path"};

constexpr ArgSpec k_check_service_availability[] = {{"url", "string"}};
constexpr ArgSpec k_delete_directory[] = {{"path", "string", kPath}};
constexpr ArgSpec k_delete_file[] = {{"path", "string", kPath}};
constexpr ArgSpec k_extract_filename[] = {{"pathStr", "string"}, {"withExt", "boolean"}};
constexpr ArgSpec k_resize[] = {{"view", "string"}};
constexpr ArgSpec k_show_message_notification[] = {{"message", "string"}};
constexpr ArgSpec k_update_launcher_config[] = {{"keyPath", "string"}, {"value", "string"}};
constexpr ArgSpec k_cancel_progressive_task[] = {{"taskId", "u32"}};
constexpr ArgSpec k_cancel_progressive_task_group[] = {{"taskGroup", "string"}};
constexpr ArgSpec k_cancel_transient_task[] = {{"taskId", "u32"}};
constexpr ArgSpec k_create_transient_task[] = {{"desc", "THandle"}};
constexpr ArgSpec k_delete_progressive_task_group[] = {{"taskGroup", "string"}};
constexpr ArgSpec k_get_transient_task[] = {{"taskId", "u32"}};
constexpr ArgSpec k_resume_progressive_task[] = {{"taskId", "u32"}};
constexpr ArgSpec k_resume_progressive_task_group[] = {{"taskGroup", "string"}};
constexpr ArgSpec k_schedule_progressive_task_group[] = {{"taskGroup", "string"}, {"params", "list of PTaskParam", kPath}, {"withTimestamp", "boolean"}};
constexpr ArgSpec k_set_transient_task_state[] = {{"taskId", "u32"}, {"state", "string"}};
constexpr ArgSpec k_stop_progressive_task[] = {{"taskId", "u32"}};
constexpr ArgSpec k_stop_progressive_task_group[] = {{"taskGroup", "string"}};
constexpr ArgSpec k_download_game_server[] = {{"resourceInfo", "GameClientResourceInfo"}, {"dest", "string", kPath}};
constexpr ArgSpec k_fetch_game_version_specific[] = {{"gameVersion", "string"}};
constexpr ArgSpec k_download_mojang_java[] = {{"version", "string"}};
constexpr ArgSpec k_select_suitable_jre[] = {{"instanceId", "string"}};
constexpr ArgSpec k_validate_java[] = {{"javaPath", "string", kPath}};
constexpr ArgSpec k_add_player_from_selection[] = {{"player", "Player"}};
constexpr ArgSpec k_clear_player_texture[] = {{"playerId", "string"}, {"textureType", "TextureType"}};
constexpr ArgSpec k_delete_player[] = {{"playerId", "string"}};
constexpr ArgSpec k_refresh_player[] = {{"playerId", "string"}};
constexpr ArgSpec k_export_game_crash_info[] = {{"launchingId", "u64"}, {"savePath", "string", kPath}};
constexpr ArgSpec k_launch_game[] = {{"quickPlaySingleplayer", "optional string"}, {"quickPlayMultiplayer", "optional string"}};
constexpr ArgSpec k_open_game_log_window[] = {{"launchingId", "u64"}};
constexpr ArgSpec k_retrieve_game_launching_state[] = {{"launchingId", "u64"}};
constexpr ArgSpec k_retrieve_game_log[] = {{"launchingId", "u64"}};
constexpr ArgSpec k_add_auth_server[] = {{"authUrl", "string"}};
constexpr ArgSpec k_add_player_3rdparty_password[] = {{"authServerUrl", "string"}, {"username", "string"}, {"password", "string"}};
constexpr ArgSpec k_add_player_oauth[] = {{"serverType", "PlayerType"}, {"authInfo", "DeviceAuthResponseInfo"}, {"authServerUrl", "string"}};
constexpr ArgSpec k_delete_auth_server[] = {{"url", "string"}};
constexpr ArgSpec k_fetch_auth_server[] = {{"url", "string"}};
constexpr ArgSpec k_fetch_oauth_code[] = {{"serverType", "PlayerType"}, {"authServerUrl", "string"}};
constexpr ArgSpec k_relogin_player_3rdparty_password[] = {{"playerId", "string"}, {"password", "string"}};
constexpr ArgSpec k_relogin_player_oauth[] = {{"playerId", "string"}, {"authInfo", "DeviceAuthResponseInfo"}};
constexpr ArgSpec k_add_player_offline[] = {{"username", "string"}, {"uuid", "string"}, {"textures", "optional list of VkelmTexture", kPath, kTexturePaths}};
constexpr ArgSpec k_update_player_skin_offline_local[] = {{"playerId", "string"}, {"imagePath", "string", kPath}, {"textureType", "TextureType"}, {"skinModel", "SkinModel"}};
constexpr ArgSpec k_update_player_skin_offline_preset[] = {{"playerId", "string"}, {"presetRole", "PresetRole"}};
constexpr ArgSpec k_change_mod_loader[] = {{"instanceId", "string"}, {"newModLoader", "ModLoaderResourceInfo", kPath, kLoaderPaths}, {"isInstallFabricApi", "optional boolean"}};
constexpr ArgSpec k_check_change_mod_loader_availablity[] = {{"instanceId", "string"}};
constexpr ArgSpec k_fetch_mod_loader_version_list[] = {{"gameVersion", "string"}, {"modLoaderType", "ModLoaderType"}};
constexpr ArgSpec k_fetch_optifine_version_list[] = {{"gameVersion", "string"}};
constexpr ArgSpec k_finish_mod_loader_install[] = {{"instanceId", "string"}};
constexpr ArgSpec k_prepare_mod_loader_install[] = {{"instanceId", "string"}, {"component", "string"}};
constexpr ArgSpec k_add_custom_instance_icon[] = {{"instanceId", "string"}, {"sourceSrc", "string", kPath}};
constexpr ArgSpec k_check_instance_folder[] = {{"directory", "GameDirectory", kPath}, {"folder", "string", kPath}};
constexpr ArgSpec k_copy_resource_to_instances[] = {{"srcFilePath", "string", kPath}, {"tgtInstIds", "list of string"}, {"tgtDirType", "InstanceSubdirType"}, {"decompress", "boolean"}};
constexpr ArgSpec k_create_instance[] = {{"directory", "GameDirectory", kPath}, {"name", "string", kPath}, {"description", "string"}, {"iconSrc", "string", kPath}, {"game", "GameClientResourceInfo"}, {"modLoader", "ModLoaderResourceInfo", kPath, kLoaderPaths}, {"optifine", "optional OptiFineResourceInfo", kPath, kLoaderPaths}, {"isInstallFabricApi", "optional boolean"}, {"modpackVersion", "optional string"}, {"origin", "optional ModpackOriginInput"}};
constexpr ArgSpec k_create_launch_desktop_shortcut[] = {{"instanceId", "string"}, {"iconSrc", "string", kPath}};
constexpr ArgSpec k_delete_instance[] = {{"instanceId", "string"}, {"onProgress", "channel"}};
constexpr ArgSpec k_move_resource_to_instance[] = {{"srcFilePath", "string", kPath}, {"tgtInstId", "string"}, {"tgtDirType", "InstanceSubdirType"}};
constexpr ArgSpec k_rename_instance[] = {{"instanceId", "string"}, {"newName", "string"}};
constexpr ArgSpec k_restore_instance_game_config[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_instance_game_config[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_instance_subdir_path[] = {{"instanceId", "string"}, {"dirType", "InstanceSubdirType"}};
constexpr ArgSpec k_update_instance_config[] = {{"instanceId", "string"}, {"keyPath", "string"}, {"value", "string"}};
constexpr ArgSpec k_add_game_server[] = {{"instanceId", "string"}, {"serverAddr", "string"}, {"serverName", "string"}};
constexpr ArgSpec k_delete_game_server[] = {{"instanceId", "string"}, {"serverAddr", "string"}};
constexpr ArgSpec k_retrieve_game_server_list[] = {{"instanceId", "string"}, {"queryOnline", "boolean"}};
constexpr ArgSpec k_retrieve_resource_pack_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_schematic_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_screenshot_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_server_resource_pack_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_shader_pack_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_world_details[] = {{"instanceId", "string"}, {"worldName", "string", kPath}};
constexpr ArgSpec k_retrieve_world_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_local_mod_list[] = {{"instanceId", "string"}};
constexpr ArgSpec k_toggle_mod_by_extension[] = {{"filePath", "path", kPath}, {"enable", "boolean"}};
constexpr ArgSpec k_update_mods[] = {{"instanceId", "string"}, {"queries", "list of ModUpdateQuery", kPath, kModUpdatePaths}};
constexpr ArgSpec k_fetch_remote_resource_by_id[] = {{"downloadSource", "OtherResourceSource"}, {"resourceId", "string"}};
constexpr ArgSpec k_fetch_remote_resource_by_local[] = {{"downloadSource", "OtherResourceSource"}, {"filePath", "string", kPath}};
constexpr ArgSpec k_fetch_resource_list_by_name[] = {{"downloadSource", "OtherResourceSource"}, {"query", "OtherResourceSearchQuery"}};
constexpr ArgSpec k_fetch_resource_version_packs[] = {{"downloadSource", "OtherResourceSource"}, {"query", "OtherResourceVersionPackQuery"}};
constexpr ArgSpec k_translate_resource_descriptions[] = {{"downloadSource", "OtherResourceSource"}, {"resourceIds", "list of string"}};
constexpr ArgSpec k_list_modpack_files[] = {{"instanceId", "string"}};
constexpr ArgSpec k_retrieve_modpack_meta_info[] = {{"path", "string", kPath}};
constexpr ArgSpec k_export_modpack[] = {{"instanceId", "string"}, {"savePath", "string", kPath}, {"options", "ExportModpackOptions"}, {"files", "list of string", kPath}};
constexpr ArgSpec k_answer_memory_suggestion[] = {{"instanceId", "string"}, {"suggestedMb", "u32"}, {"apply", "boolean"}};
constexpr ArgSpec k_ignore_modpack_added_file[] = {{"instanceId", "string"}, {"path", "string", kPath}};
constexpr ArgSpec k_ignore_modpack_local_change[] = {{"instanceId", "string"}, {"path", "string", kPath}, {"baselineSha1", "string"}, {"range", "optional Region"}};
constexpr ArgSpec k_list_local_modpack_optional_files[] = {{"path", "string", kPath}};
constexpr ArgSpec k_list_local_modpack_unofficial_downloads[] = {{"path", "string", kPath}};
constexpr ArgSpec k_list_modpack_change_detail[] = {{"instanceId", "string"}};
constexpr ArgSpec k_list_modpack_ignores[] = {{"instanceId", "string"}};
constexpr ArgSpec k_list_modpack_optional_files[] = {{"url", "string"}, {"sha1", "string"}};
constexpr ArgSpec k_modpack_update_file_diff[] = {{"instanceId", "string"}, {"planHash", "string"}, {"path", "string", kPath}};
constexpr ArgSpec k_reveal_modpack_conflict_file[] = {{"instanceId", "string"}, {"relativePath", "string", kPath}};
constexpr ArgSpec k_unignore_modpack_local_change[] = {{"instanceId", "string"}, {"path", "string", kPath}, {"range", "optional Region"}};
constexpr ArgSpec k_apply_modpack_update[] = {{"instanceId", "string"}, {"planHash", "string"}, {"choices", "map of path to ConflictResolution", kPath}, {"optionalChoice", "optional list of string"}};
constexpr ArgSpec k_cancel_modpack_update_prepare[] = {{"instanceId", "string"}};
constexpr ArgSpec k_check_modpack_update[] = {{"instanceId", "string"}, {"scanLocal", "optional boolean"}};
constexpr ArgSpec k_discard_local_modpack_update[] = {{"instanceId", "string"}};
constexpr ArgSpec k_get_modpack_update_notice[] = {{"instanceId", "string"}};
constexpr ArgSpec k_prepare_modpack_update[] = {{"instanceId", "string"}, {"optionalChoice", "optional list of string"}};
constexpr ArgSpec k_recover_modpack_update[] = {{"instanceId", "string"}};
constexpr ArgSpec k_rollback_modpack_update[] = {{"instanceId", "string"}};
constexpr ArgSpec k_set_modpack_follow[] = {{"instanceId", "string"}, {"follow", "boolean"}};
constexpr ArgSpec k_set_modpack_update_notice[] = {{"instanceId", "string"}, {"versionId", "string"}};
constexpr ArgSpec k_stage_local_modpack_update[] = {{"instanceId", "string"}, {"path", "string", kPath}, {"label", "string"}};
constexpr ArgSpec k_unlink_modpack_origin[] = {{"instanceId", "string"}};
constexpr ArgSpec k_discard_campus_modpack_install[] = {{"instanceId", "string"}};
constexpr ArgSpec k_install_campus_modpack[] = {{"instanceId", "string"}};
constexpr ArgSpec k_register_campus_modpack_install[] = {{"instanceId", "string"}, {"label", "string"}, {"optionalSelected", "optional list of string"}};
constexpr ArgSpec k_resume_campus_modpack_install[] = {{"instanceId", "string"}};
constexpr ArgSpec k_check_campus_modpack_publishable[] = {{"instanceId", "string"}};
constexpr ArgSpec k_delete_campus_modpack_project[] = {{"project", "string"}};
constexpr ArgSpec k_diff_campus_modpack_publish_file[] = {{"instanceId", "string"}, {"path", "string", kPath}, {"previousSha1", "string"}, {"previousVersionId", "string"}, {"previousProjectId", "string"}};
constexpr ArgSpec k_discard_campus_modpack_publish[] = {{"jobId", "string"}};
constexpr ArgSpec k_fetch_campus_modpack_recommendation[] = {{"slot", "string"}};
constexpr ArgSpec k_prepare_campus_modpack_publish_tree[] = {{"instanceId", "string"}, {"project", "optional string"}};
constexpr ArgSpec k_publish_campus_modpack[] = {{"instanceId", "string"}, {"project", "optional string"}, {"newProject", "optional NewProject"}, {"versionNumber", "string"}, {"changelog", "string"}, {"files", "list of PublishFile", kPath}, {"rules", "list of CampusRule", kPath, kRulePaths}};
constexpr ArgSpec k_resume_campus_modpack_publish[] = {{"jobId", "string"}};
constexpr ArgSpec k_apply_vkelm_outfit[] = {{"playerId", "string"}, {"textures", "list of VkelmTexture", kPath, kTexturePaths}, {"clearSkin", "boolean"}, {"clearCape", "boolean"}};
constexpr ArgSpec k_apply_vkelm_texture_to_player[] = {{"playerId", "string"}, {"texture", "VkelmTexture", kPath, kTexturePaths}};
constexpr ArgSpec k_collect_vkelm_texture[] = {{"hash", "string"}};
constexpr ArgSpec k_create_vkelm_profile[] = {{"name", "string"}, {"skinHash", "optional string"}, {"capeHash", "optional string"}};
constexpr ArgSpec k_login_vkelm_account[] = {{"authInfo", "DeviceAuthResponseInfo"}};
constexpr ArgSpec k_retrieve_vkelm_skin_library[] = {{"page", "u32"}, {"limit", "u32"}, {"textureType", "optional string"}};
constexpr ArgSpec k_retrieve_vkelm_wardrobe[] = {{"textureType", "optional string"}, {"localOnly", "optional boolean"}};
constexpr ArgSpec k_send_vkelm_friend_message[] = {{"friendId", "u64"}, {"content", "string"}};
constexpr ArgSpec k_send_vkelm_server_message[] = {{"serverId", "u64"}, {"senderMcId", "string"}, {"content", "string"}};
constexpr ArgSpec k_fetch_news_post_summaries[] = {{"requests", "list of NewsPostRequest"}};
constexpr ArgSpec k_retrieve_ipv6_nodes[] = {{"test", "boolean"}};
constexpr ArgSpec k_select_ipv6_node[] = {{"name", "string"}};
constexpr ArgSpec k_start_ipv6_acceleration[] = {{"settings", "Ipv6Settings"}};
constexpr ArgSpec k_start_resource_acceleration[] = {{"githubEnabled", "boolean"}};
constexpr ArgSpec k_test_resource_acceleration_latency[] = {{"githubEnabled", "boolean"}};
constexpr ArgSpec k_add_custom_background[] = {{"sourceSrc", "string", kPath}};
constexpr ArgSpec k_check_game_directory[] = {{"dir", "string", kPath}};
constexpr ArgSpec k_delete_custom_background[] = {{"fileName", "string", kPath}};
constexpr ArgSpec k_download_launcher_update[] = {{"version", "VersionMetaInfo"}};
constexpr ArgSpec k_import_launcher_config[] = {{"code", "string"}};
constexpr ArgSpec k_install_launcher_update[] = {{"downloadedFilename", "string", kPath}, {"restart", "boolean"}};

// Grouped by the subsystem that owns the handlers, in the order of the vocabulary.
constexpr CommandSpec kCommands[] = {
    // Application core
    {"check_service_availability", k_check_service_availability, Spawned, "Application core"},
    {"delete_directory", k_delete_directory, Spawned, "Application core"},
    {"delete_file", k_delete_file, InCall, "Application core"},
    {"extract_filename", k_extract_filename, InCall, "Application core"},
    {"resize", k_resize, InCall, "Application core"},
    {"retrieve_memory_info", {}, InCall, "Application core"},
    {"retrieve_truetype_font_list", {}, InCall, "Application core"},
    {"show_message_notification", k_show_message_notification, InCall, "Application core"},
    // Launcher configuration
    {"restore_launcher_config", {}, InCall, "Launcher configuration"},
    {"retrieve_launcher_config", {}, InCall, "Launcher configuration"},
    {"reveal_launcher_config", {}, Spawned, "Launcher configuration"},
    {"update_launcher_config", k_update_launcher_config, InCall, "Launcher configuration"},
    // Task system
    {"cancel_progressive_task", k_cancel_progressive_task, InCall, "Task system"},
    {"cancel_progressive_task_group", k_cancel_progressive_task_group, InCall, "Task system"},
    {"cancel_transient_task", k_cancel_transient_task, InCall, "Task system"},
    {"create_transient_task", k_create_transient_task, InCall, "Task system"},
    {"delete_progressive_task_group", k_delete_progressive_task_group, InCall, "Task system"},
    {"get_transient_task", k_get_transient_task, InCall, "Task system"},
    {"resume_progressive_task", k_resume_progressive_task, InCall, "Task system"},
    {"resume_progressive_task_group", k_resume_progressive_task_group, Spawned, "Task system"},
    {"retrieve_progressive_task_list", {}, InCall, "Task system"},
    {"schedule_progressive_task_group", k_schedule_progressive_task_group, Spawned, "Task system"},
    {"set_transient_task_state", k_set_transient_task_state, InCall, "Task system"},
    {"stop_progressive_task", k_stop_progressive_task, InCall, "Task system"},
    {"stop_progressive_task_group", k_stop_progressive_task_group, InCall, "Task system"},
    // Game version files
    {"download_game_server", k_download_game_server, Spawned, "Game version files"},
    {"fetch_game_version_list", {}, Spawned, "Game version files"},
    {"fetch_game_version_specific", k_fetch_game_version_specific, Spawned, "Game version files"},
    // Java runtimes
    {"download_mojang_java", k_download_mojang_java, Spawned, "Java runtimes"},
    {"retrieve_java_list", {}, Spawned, "Java runtimes"},
    {"select_suitable_jre", k_select_suitable_jre, Spawned, "Java runtimes"},
    {"validate_java", k_validate_java, Spawned, "Java runtimes"},
    // Accounts and players
    {"add_player_from_selection", k_add_player_from_selection, Spawned, "Accounts and players"},
    {"clear_player_texture", k_clear_player_texture, Spawned, "Accounts and players"},
    {"delete_player", k_delete_player, Spawned, "Accounts and players"},
    {"refresh_player", k_refresh_player, Spawned, "Accounts and players"},
    {"retrieve_player_list", {}, InCall, "Accounts and players"},
    // Game launch
    {"cancel_launch_process", {}, InCall, "Game launch"},
    {"export_game_crash_info", k_export_game_crash_info, Spawned, "Game launch"},
    {"launch_game", k_launch_game, Spawned, "Game launch"},
    {"open_game_log_window", k_open_game_log_window, Spawned, "Game launch"},
    {"retrieve_game_launching_state", k_retrieve_game_launching_state, InCall, "Game launch"},
    {"retrieve_game_log", k_retrieve_game_log, Spawned, "Game launch"},
    {"validate_game_files", {}, Spawned, "Game launch"},
    {"validate_selected_player", {}, Spawned, "Game launch"},
    // Online login flows
    {"add_auth_server", k_add_auth_server, Spawned, "Online login flows"},
    {"add_player_3rdparty_password", k_add_player_3rdparty_password, Spawned, "Online login flows"},
    {"add_player_oauth", k_add_player_oauth, Spawned, "Online login flows"},
    {"cancel_oauth", {}, InCall, "Online login flows"},
    {"delete_auth_server", k_delete_auth_server, InCall, "Online login flows"},
    {"fetch_auth_server", k_fetch_auth_server, Spawned, "Online login flows"},
    {"fetch_oauth_code", k_fetch_oauth_code, Spawned, "Online login flows"},
    {"relogin_player_3rdparty_password", k_relogin_player_3rdparty_password, Spawned, "Online login flows"},
    {"relogin_player_oauth", k_relogin_player_oauth, Spawned, "Online login flows"},
    {"retrieve_auth_server_list", {}, InCall, "Online login flows"},
    // Offline accounts and local authentication server
    {"add_player_offline", k_add_player_offline, Spawned, "Offline accounts and local authentication server"},
    {"update_player_skin_offline_local", k_update_player_skin_offline_local, Spawned, "Offline accounts and local authentication server"},
    {"update_player_skin_offline_preset", k_update_player_skin_offline_preset, InCall, "Offline accounts and local authentication server"},
    // Mod loaders
    {"change_mod_loader", k_change_mod_loader, Spawned, "Mod loaders"},
    {"check_change_mod_loader_availablity", k_check_change_mod_loader_availablity, Spawned, "Mod loaders"},
    {"fetch_mod_loader_version_list", k_fetch_mod_loader_version_list, Spawned, "Mod loaders"},
    {"fetch_optifine_version_list", k_fetch_optifine_version_list, Spawned, "Mod loaders"},
    {"finish_mod_loader_install", k_finish_mod_loader_install, Spawned, "Mod loaders"},
    {"prepare_mod_loader_install", k_prepare_mod_loader_install, Spawned, "Mod loaders"},
    // Instance management
    {"add_custom_instance_icon", k_add_custom_instance_icon, Spawned, "Instance management"},
    {"check_instance_folder", k_check_instance_folder, InCall, "Instance management"},
    {"copy_resource_to_instances", k_copy_resource_to_instances, Spawned, "Instance management"},
    {"create_instance", k_create_instance, Spawned, "Instance management"},
    {"create_launch_desktop_shortcut", k_create_launch_desktop_shortcut, Spawned, "Instance management"},
    {"delete_instance", k_delete_instance, Spawned, "Instance management"},
    {"move_resource_to_instance", k_move_resource_to_instance, InCall, "Instance management"},
    {"rename_instance", k_rename_instance, Spawned, "Instance management"},
    {"restore_instance_game_config", k_restore_instance_game_config, Spawned, "Instance management"},
    {"retrieve_instance_game_config", k_retrieve_instance_game_config, InCall, "Instance management"},
    {"retrieve_instance_list", {}, Spawned, "Instance management"},
    {"retrieve_instance_subdir_path", k_retrieve_instance_subdir_path, InCall, "Instance management"},
    {"update_instance_config", k_update_instance_config, Spawned, "Instance management"},
    // Instance contents
    {"add_game_server", k_add_game_server, Spawned, "Instance contents"},
    {"delete_game_server", k_delete_game_server, Spawned, "Instance contents"},
    {"retrieve_game_server_list", k_retrieve_game_server_list, Spawned, "Instance contents"},
    {"retrieve_resource_pack_list", k_retrieve_resource_pack_list, Spawned, "Instance contents"},
    {"retrieve_schematic_list", k_retrieve_schematic_list, Spawned, "Instance contents"},
    {"retrieve_screenshot_list", k_retrieve_screenshot_list, Spawned, "Instance contents"},
    {"retrieve_server_resource_pack_list", k_retrieve_server_resource_pack_list, Spawned, "Instance contents"},
    {"retrieve_shader_pack_list", k_retrieve_shader_pack_list, Spawned, "Instance contents"},
    {"retrieve_world_details", k_retrieve_world_details, Spawned, "Instance contents"},
    {"retrieve_world_list", k_retrieve_world_list, Spawned, "Instance contents"},
    // Local mods
    {"retrieve_local_mod_list", k_retrieve_local_mod_list, Spawned, "Local mods"},
    {"toggle_mod_by_extension", k_toggle_mod_by_extension, InCall, "Local mods"},
    {"update_mods", k_update_mods, Spawned, "Local mods"},
    // Resource search and downloads
    {"fetch_remote_resource_by_id", k_fetch_remote_resource_by_id, Spawned, "Resource search and downloads"},
    {"fetch_remote_resource_by_local", k_fetch_remote_resource_by_local, Spawned, "Resource search and downloads"},
    {"fetch_resource_list_by_name", k_fetch_resource_list_by_name, Spawned, "Resource search and downloads"},
    {"fetch_resource_version_packs", k_fetch_resource_version_packs, Spawned, "Resource search and downloads"},
    {"translate_resource_descriptions", k_translate_resource_descriptions, Spawned, "Resource search and downloads"},
    // Modpack import
    {"list_modpack_files", k_list_modpack_files, Spawned, "Modpack import"},
    {"retrieve_modpack_meta_info", k_retrieve_modpack_meta_info, Spawned, "Modpack import"},
    // MultiMC instances
    {"export_modpack", k_export_modpack, Spawned, "MultiMC instances"},
    // Modpack update planning
    {"answer_memory_suggestion", k_answer_memory_suggestion, Spawned, "Modpack update planning"},
    {"ignore_modpack_added_file", k_ignore_modpack_added_file, Spawned, "Modpack update planning"},
    {"ignore_modpack_local_change", k_ignore_modpack_local_change, Spawned, "Modpack update planning"},
    {"list_local_modpack_optional_files", k_list_local_modpack_optional_files, Spawned, "Modpack update planning"},
    {"list_local_modpack_unofficial_downloads", k_list_local_modpack_unofficial_downloads, Spawned, "Modpack update planning"},
    {"list_memory_suggestions", {}, Spawned, "Modpack update planning"},
    {"list_modpack_change_detail", k_list_modpack_change_detail, Spawned, "Modpack update planning"},
    {"list_modpack_ignores", k_list_modpack_ignores, Spawned, "Modpack update planning"},
    {"list_modpack_optional_files", k_list_modpack_optional_files, Spawned, "Modpack update planning"},
    {"modpack_update_file_diff", k_modpack_update_file_diff, Spawned, "Modpack update planning"},
    {"reveal_modpack_conflict_file", k_reveal_modpack_conflict_file, Spawned, "Modpack update planning"},
    {"unignore_modpack_local_change", k_unignore_modpack_local_change, Spawned, "Modpack update planning"},
    // Modpack channel commands
    {"apply_modpack_update", k_apply_modpack_update, Spawned, "Modpack channel commands"},
    {"cancel_modpack_update_prepare", k_cancel_modpack_update_prepare, Spawned, "Modpack channel commands"},
    {"check_modpack_update", k_check_modpack_update, Spawned, "Modpack channel commands"},
    {"discard_local_modpack_update", k_discard_local_modpack_update, Spawned, "Modpack channel commands"},
    {"get_modpack_update_notice", k_get_modpack_update_notice, Spawned, "Modpack channel commands"},
    {"prepare_modpack_update", k_prepare_modpack_update, Spawned, "Modpack channel commands"},
    {"recover_modpack_update", k_recover_modpack_update, Spawned, "Modpack channel commands"},
    {"rollback_modpack_update", k_rollback_modpack_update, Spawned, "Modpack channel commands"},
    {"set_modpack_follow", k_set_modpack_follow, Spawned, "Modpack channel commands"},
    {"set_modpack_update_notice", k_set_modpack_update_notice, Spawned, "Modpack channel commands"},
    {"stage_local_modpack_update", k_stage_local_modpack_update, Spawned, "Modpack channel commands"},
    {"unlink_modpack_origin", k_unlink_modpack_origin, Spawned, "Modpack channel commands"},
    // Campus modpack installation
    {"clear_campus_listing", {}, InCall, "Campus modpack installation"},
    {"discard_campus_modpack_install", k_discard_campus_modpack_install, Spawned, "Campus modpack installation"},
    {"install_campus_modpack", k_install_campus_modpack, Spawned, "Campus modpack installation"},
    {"list_campus_modpack_install_jobs", {}, InCall, "Campus modpack installation"},
    {"prime_campus_listing", {}, Spawned, "Campus modpack installation"},
    {"register_campus_modpack_install", k_register_campus_modpack_install, Spawned, "Campus modpack installation"},
    {"resume_campus_modpack_install", k_resume_campus_modpack_install, Spawned, "Campus modpack installation"},
    // Modpack publishing
    {"check_campus_modpack_publishable", k_check_campus_modpack_publishable, Spawned, "Modpack publishing"},
    {"delete_campus_modpack_project", k_delete_campus_modpack_project, Spawned, "Modpack publishing"},
    {"diff_campus_modpack_publish_file", k_diff_campus_modpack_publish_file, Spawned, "Modpack publishing"},
    {"discard_campus_modpack_publish", k_discard_campus_modpack_publish, Spawned, "Modpack publishing"},
    {"fetch_campus_modpack_recommendation", k_fetch_campus_modpack_recommendation, Spawned, "Modpack publishing"},
    {"list_campus_modpack_projects", {}, Spawned, "Modpack publishing"},
    {"list_campus_modpack_publish_jobs", {}, InCall, "Modpack publishing"},
    {"prepare_campus_modpack_publish_tree", k_prepare_campus_modpack_publish_tree, Spawned, "Modpack publishing"},
    {"publish_campus_modpack", k_publish_campus_modpack, Spawned, "Modpack publishing"},
    {"resume_campus_modpack_publish", k_resume_campus_modpack_publish, Spawned, "Modpack publishing"},
    // Community platform client
    {"apply_vkelm_outfit", k_apply_vkelm_outfit, Spawned, "Community platform client"},
    {"apply_vkelm_texture_to_player", k_apply_vkelm_texture_to_player, Spawned, "Community platform client"},
    {"checkin_vkelm_account", {}, Spawned, "Community platform client"},
    {"collect_vkelm_texture", k_collect_vkelm_texture, Spawned, "Community platform client"},
    {"create_vkelm_profile", k_create_vkelm_profile, Spawned, "Community platform client"},
    {"login_vkelm_account", k_login_vkelm_account, Spawned, "Community platform client"},
    {"logout_vkelm_account", {}, Spawned, "Community platform client"},
    {"refresh_vkelm_account", {}, Spawned, "Community platform client"},
    {"retrieve_vkelm_account", {}, InCall, "Community platform client"},
    {"retrieve_vkelm_announcements", {}, Spawned, "Community platform client"},
    {"retrieve_vkelm_friends", {}, Spawned, "Community platform client"},
    {"retrieve_vkelm_server_messages", {}, Spawned, "Community platform client"},
    {"retrieve_vkelm_skin_library", k_retrieve_vkelm_skin_library, Spawned, "Community platform client"},
    {"retrieve_vkelm_wardrobe", k_retrieve_vkelm_wardrobe, Spawned, "Community platform client"},
    {"send_vkelm_friend_message", k_send_vkelm_friend_message, Spawned, "Community platform client"},
    {"send_vkelm_server_message", k_send_vkelm_server_message, Spawned, "Community platform client"},
    {"start_vkelm_friend_message_stream", {}, Spawned, "Community platform client"},
    {"sync_vkelm_account", {}, Spawned, "Community platform client"},
    // Discovery and server status
    {"fetch_news_post_summaries", k_fetch_news_post_summaries, Spawned, "Discovery and server status"},
    {"fetch_news_sources_info", {}, Spawned, "Discovery and server status"},
    {"fetch_vkelm_server_statuses", {}, Spawned, "Discovery and server status"},
    // Network acceleration
    {"install_ipv6_core", {}, Spawned, "Network acceleration"},
    {"retrieve_ipv6_nodes", k_retrieve_ipv6_nodes, Spawned, "Network acceleration"},
    {"retrieve_ipv6_status", {}, Spawned, "Network acceleration"},
    {"retrieve_resource_acceleration_status", {}, Spawned, "Network acceleration"},
    {"select_ipv6_node", k_select_ipv6_node, Spawned, "Network acceleration"},
    {"start_ipv6_acceleration", k_start_ipv6_acceleration, Spawned, "Network acceleration"},
    {"start_resource_acceleration", k_start_resource_acceleration, Spawned, "Network acceleration"},
    {"stop_ipv6_acceleration", {}, Spawned, "Network acceleration"},
    {"stop_resource_acceleration", {}, Spawned, "Network acceleration"},
    {"test_resource_acceleration_latency", k_test_resource_acceleration_latency, Spawned, "Network acceleration"},
    // Launcher self-update and settings sharing
    {"add_custom_background", k_add_custom_background, Spawned, "Launcher self-update and settings sharing"},
    {"check_game_directory", k_check_game_directory, Spawned, "Launcher self-update and settings sharing"},
    {"check_launcher_update", {}, Spawned, "Launcher self-update and settings sharing"},
    {"clear_download_cache", {}, Spawned, "Launcher self-update and settings sharing"},
    {"delete_custom_background", k_delete_custom_background, InCall, "Launcher self-update and settings sharing"},
    {"download_launcher_update", k_download_launcher_update, Spawned, "Launcher self-update and settings sharing"},
    {"export_launcher_config", {}, Spawned, "Launcher self-update and settings sharing"},
    {"import_launcher_config", k_import_launcher_config, Spawned, "Launcher self-update and settings sharing"},
    {"install_launcher_update", k_install_launcher_update, Spawned, "Launcher self-update and settings sharing"},
    {"retrieve_custom_background_list", {}, InCall, "Launcher self-update and settings sharing"},
};

constexpr std::size_t kCount = std::size(kCommands);

// Row positions sorted by name, for an exact binary search that allocates nothing.
constexpr auto kByName = [] {
  std::array<std::size_t, kCount> order{};
  for (std::size_t i = 0; i < kCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](std::size_t a, std::size_t b) { return kCommands[a].name < kCommands[b].name; });
  return order;
}();

}  // namespace

std::span<const CommandSpec> command_table() noexcept { return kCommands; }

const CommandSpec* find_command(std::string_view name) noexcept {
  const auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                                   [](std::size_t row, std::string_view n) { return kCommands[row].name < n; });
  if (it == kByName.end() || kCommands[*it].name != name) return nullptr;
  return &kCommands[*it];
}

std::size_t command_index(const CommandSpec& spec) noexcept {
  return static_cast<std::size_t>(&spec - kCommands);
}

}  // namespace olvex::lib
