#include "lib/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/commands/command_table.hpp"
#include "lib/commands/launcher_commands.hpp"
#include "lib_test_app.hpp"
#include "runtime/runtime.hpp"

namespace olvex::lib {
namespace {

using shell::InvokeAnswer;
using test::DispatcherApp;

std::string problems_of(shell::CommandRegistry registry) {
  auto made = Dispatcher::create(std::move(registry));
  return made ? std::string() : made.error();
}

TEST(DispatcherCheckTest, RegistrationsMustFitTheirTableRows) {
  struct Case {
    std::function<void(shell::CommandRegistry&)> add;
    std::string problem;
  };
  const Case cases[] = {
      {[](auto& r) { r.add("no_such_command", [] {}); }, "command `no_such_command` is not in the command table"},
      {[](auto& r) { r.add("get_transient_task", [](std::uint64_t) {}); },
       "command `get_transient_task` takes (u64) but the command table lists (u32)"},
      {[](auto& r) { r.add("extract_filename", [](bool, std::string) {}); },
       "command `extract_filename` takes (boolean, string) but the command table lists (string, boolean)"},
      {[](auto& r) { r.add("delete_file", [](std::string) -> boost::asio::awaitable<void> { co_return; }); },
       "command `delete_file` runs in the call and cannot have a coroutine handler"},
      {[](auto& r) {
         r.add("resize", [](std::string) {});
         r.add("resize", [](std::string) {});
       },
       "command `resize` is registered more than once"},
  };
  for (const Case& c : cases) {
    shell::CommandRegistry registry;
    c.add(registry);
    const std::string problems = problems_of(std::move(registry));
    EXPECT_TRUE(problems.starts_with("the command handlers do not fit the command table:")) << problems;
    EXPECT_NE(problems.find("\n  " + c.problem), std::string::npos) << problems;
  }
}

TEST(DispatcherCheckTest, TheLauncherRegistrationsFitAndEveryOtherRowWaitsForItsModule) {
  auto dispatcher = launcher_dispatcher();
  ASSERT_TRUE(dispatcher) << dispatcher.error();
  // Every command a module has built; the rest of the table waits for its module.
  const std::vector<std::string_view> built = {"check_service_availability", "list_modpack_change_detail", "list_modpack_ignores", "ignore_modpack_local_change", "unignore_modpack_local_change", "ignore_modpack_added_file", "retrieve_modpack_meta_info", "list_modpack_files",
                           "list_modpack_optional_files", "list_local_modpack_optional_files", "list_local_modpack_unofficial_downloads",
                           "reveal_modpack_conflict_file", "stage_local_modpack_update", "discard_local_modpack_update", "delete_directory", "delete_file", "extract_filename",
                           "resize", "retrieve_memory_info", "retrieve_truetype_font_list",
                           "show_message_notification",
                           // configuration
                           "retrieve_launcher_config", "update_launcher_config", "restore_launcher_config",
                           "reveal_launcher_config",
                           // tasks
                           "schedule_progressive_task_group", "retrieve_progressive_task_list",
                           "stop_progressive_task", "resume_progressive_task", "cancel_progressive_task",
                           "stop_progressive_task_group", "resume_progressive_task_group",
                           "cancel_progressive_task_group", "delete_progressive_task_group",
                           "create_transient_task", "get_transient_task", "set_transient_task_state",
                           "cancel_transient_task",
                           // game versions
                           "fetch_game_version_list", "fetch_game_version_specific", "download_game_server",
                           // Java runtimes
                           "retrieve_java_list", "validate_java", "download_mojang_java", "select_suitable_jre",
                           // players
                           "retrieve_player_list", "refresh_player", "delete_player", "add_player_from_selection",
                           "clear_player_texture",
                           // online sign-in
                           "cancel_oauth", "fetch_auth_server", "add_auth_server", "retrieve_auth_server_list",
                           "delete_auth_server", "add_player_3rdparty_password",
                           "relogin_player_3rdparty_password", "fetch_oauth_code", "add_player_oauth",
                           "relogin_player_oauth",
                           // community platform
                           "refresh_vkelm_account", "retrieve_vkelm_friends", "login_vkelm_account",
                           "retrieve_vkelm_account", "logout_vkelm_account", "sync_vkelm_account",
                           "checkin_vkelm_account", "start_vkelm_friend_message_stream", "send_vkelm_friend_message",
                           "retrieve_vkelm_server_messages", "send_vkelm_server_message", "retrieve_vkelm_announcements",
                           "retrieve_vkelm_wardrobe", "retrieve_vkelm_skin_library", "collect_vkelm_texture",
                           "create_vkelm_profile", "apply_vkelm_texture_to_player", "apply_vkelm_outfit",
                           // offline players
                           "add_player_offline", "update_player_skin_offline_preset",
                           "update_player_skin_offline_local",
                           // game launch
                           "validate_game_files", "retrieve_game_launching_state", "validate_selected_player",
                           "launch_game", "cancel_launch_process", "retrieve_game_log", "open_game_log_window",
                           "export_game_crash_info",
                           // mod loaders
                           "fetch_mod_loader_version_list", "fetch_optifine_version_list",
                           "prepare_mod_loader_install", "finish_mod_loader_install",
                           "check_change_mod_loader_availablity", "change_mod_loader",
                           // instance list, settings, folder check, relabel and delete
                           "retrieve_instance_list", "update_instance_config", "restore_instance_game_config",
                           "retrieve_instance_game_config", "retrieve_instance_subdir_path", "check_instance_folder",
                           "rename_instance", "delete_instance",
                           // memory suggestions
                           "list_memory_suggestions", "answer_memory_suggestion",
                           // instance creation
                           "create_instance",
                           // copies and moves between instances, shortcuts and icons
                           "copy_resource_to_instances", "move_resource_to_instance",
                           "create_launch_desktop_shortcut", "add_custom_instance_icon",
                           // instance contents
                           "retrieve_world_list", "retrieve_world_details", "retrieve_game_server_list",
                           "add_game_server", "delete_game_server", "retrieve_resource_pack_list",
                           "retrieve_server_resource_pack_list", "retrieve_shader_pack_list", "retrieve_schematic_list",
                           "retrieve_screenshot_list",
                           // resource search
                           "fetch_resource_list_by_name", "fetch_remote_resource_by_id",
                           "fetch_resource_version_packs", "fetch_remote_resource_by_local",
                           "translate_resource_descriptions",
                           // local mods
                           "retrieve_local_mod_list", "toggle_mod_by_extension", "update_mods",
                           // modpack export
                           "export_modpack",
                           // modpack update repair
                           "recover_modpack_update", "rollback_modpack_update",
                           "check_modpack_update", "unlink_modpack_origin", "set_modpack_follow",
                           "apply_modpack_update",
                           // modpack update file diff
                           "modpack_update_file_diff",
                           // modpack update notices
                           "set_modpack_update_notice", "get_modpack_update_notice",
                           // modpack update preparation
                           "prepare_modpack_update", "cancel_modpack_update_prepare",
                           // campus modpack installs
                           "register_campus_modpack_install", "install_campus_modpack",
                           "resume_campus_modpack_install", "discard_campus_modpack_install",
                           "prime_campus_listing", "list_campus_modpack_install_jobs", "clear_campus_listing",
                           // modpack publishing
                           "list_campus_modpack_projects", "fetch_campus_modpack_recommendation",
                           "delete_campus_modpack_project", "check_campus_modpack_publishable",
                           "prepare_campus_modpack_publish_tree", "diff_campus_modpack_publish_file",
                           "list_campus_modpack_publish_jobs", "publish_campus_modpack",
                           "resume_campus_modpack_publish", "discard_campus_modpack_publish",
                           // news and server statuses
                           "fetch_news_sources_info", "fetch_news_post_summaries", "fetch_vkelm_server_statuses",
                           // resource acceleration
                           "start_resource_acceleration", "stop_resource_acceleration",
                           "retrieve_resource_acceleration_status", "test_resource_acceleration_latency",
                           // IPv6 tunnel
                           "retrieve_ipv6_status", "install_ipv6_core", "start_ipv6_acceleration",
                           "stop_ipv6_acceleration", "retrieve_ipv6_nodes", "select_ipv6_node",
                           // settings sharing, cache upkeep, game-directory check, backgrounds
                           "export_launcher_config", "import_launcher_config", "clear_download_cache",
                           "check_game_directory", "retrieve_custom_background_list", "add_custom_background",
                           "delete_custom_background",
                           // launcher self-update
                           "check_launcher_update", "download_launcher_update", "install_launcher_update"};
  for (std::string_view name : built) EXPECT_TRUE((*dispatcher)->is_registered(name)) << name;
  EXPECT_EQ((*dispatcher)->unregistered().size(), 180u - built.size());
}

shell::CommandRegistry fake_commands(std::atomic<int>* ran) {
  shell::CommandRegistry r;
  r.add("get_transient_task", [ran](std::uint32_t id) {
    ++*ran;
    return id;
  });
  r.add("retrieve_game_log", [](std::uint64_t id) { return id; });
  r.add("check_modpack_update", [](std::string id, std::optional<bool> scan) {
    return json::Value::object({{"instanceId", id}, {"scanLocal", scan ? json::Value(*scan) : json::Value()}});
  });
  r.add("validate_java", [](std::string path) { return path; });
  return r;
}

TEST(DispatcherTest, NamesOutsideTheTableAndRowsWithoutHandlerAreNotFound) {
  std::atomic<int> ran = 0;
  DispatcherApp app(fake_commands(&ran));
  const std::string long_name(40, 'a');
  for (const std::string& name : {std::string("Get_transient_task"), std::string("get_transient_task "),
                                  std::string("abcdefg"), std::string("abcdefgh"), std::string("abcdefghi"),
                                  std::string("abcdefghij"), std::string(36, 'x'), std::string(38, 'x'), long_name,
                                  // In the table, but its module has not registered it.
                                  std::string("cancel_transient_task"), std::string("cancel_oauth")}) {
    EXPECT_EQ(app.call(name, json::Value::object({{"taskId", 1}})), InvokeAnswer::error_text("Command " + name + " not found"));
  }
  EXPECT_EQ(ran, 0);
}

TEST(DispatcherTest, AnInCallCommandAnswersOnTheCallingThreadBeforeTheCallReturns) {
  std::atomic<int> ran = 0;
  DispatcherApp app(fake_commands(&ran));
  auto pending = app.send(shell::make_invocation("get_transient_task", json::Value::object({{"taskId", 4294967295u}})));
  ASSERT_TRUE(pending->get());
  EXPECT_EQ(*pending->get(), InvokeAnswer::success(json::Value(4294967295u)));
  EXPECT_EQ(app.call("get_transient_task", json::Value::object({{"taskId", -1}})),
            InvokeAnswer::error_text(
                "invalid args `taskId` for command `get_transient_task`: invalid value: integer `-1`, expected u32"));
  EXPECT_EQ(app.call("get_transient_task", *json::parse(R"({"taskId":4294967296})")),
            InvokeAnswer::error_text("invalid args `taskId` for command `get_transient_task`: invalid value: integer "
                                     "`4294967296`, expected u32"));
  EXPECT_EQ(ran, 1);
}

TEST(DispatcherTest, ASpawnedCommandRunsOnTheRuntimeAndAnswersFromItsTask) {
  std::atomic<bool> release = false;
  std::atomic<bool> on_runtime = false;
  std::atomic<std::thread::id> thread{};
  shell::CommandRegistry r;
  r.add("validate_java", [&](std::string path) {
    thread = std::this_thread::get_id();
    on_runtime = runtime::Runtime::current() != nullptr;
    while (!release) std::this_thread::yield();
    return path;
  });
  DispatcherApp app(std::move(r));
  auto pending = app.send(shell::make_invocation("validate_java", json::Value::object({{"javaPath", "/usr/bin/java"}})));
  // The call has returned and the handler is still held.
  EXPECT_FALSE(pending->get());
  release = true;
  ASSERT_TRUE(test::eventually([&] { return pending->get().has_value(); }));
  EXPECT_EQ(*pending->get(), InvokeAnswer::success(json::Value("/usr/bin/java")));
  EXPECT_TRUE(on_runtime);
  EXPECT_NE(thread.load(), std::this_thread::get_id());
}

TEST(DispatcherTest, ASpawnedCommandsArgumentFailureHasTheSameTextAsInTheCall) {
  std::atomic<int> ran = 0;
  DispatcherApp app(fake_commands(&ran));
  EXPECT_EQ(app.call("validate_java", json::Value::object()),
            InvokeAnswer::error_text(
                "invalid args `javaPath` for command `validate_java`: command validate_java missing required key javaPath"));
  EXPECT_EQ(app.call("check_modpack_update", json::Value::object({{"instanceId", "a"}, {"scanLocal", nullptr}})),
            app.call("check_modpack_update", json::Value::object({{"instanceId", "a"}})));
  EXPECT_EQ(json::to_compact_string(
                app.call("check_modpack_update", json::Value::object({{"extra", 1}, {"instanceId", "a"}, {"scanLocal", false}}))
                    .value),
            R"({"instanceId":"a","scanLocal":false})");
}

TEST(DispatcherTest, CoroutineHandlersRunOnTheRuntimeToo) {
  shell::CommandRegistry r;
  r.add("fetch_game_version_specific",
        [](std::string version) -> boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> {
          // Suspended before it looks at its argument: the request's payload is gone by then,
          // the decoded argument is the handler's own.
          co_await boost::asio::post(boost::asio::use_awaitable);
          if (version.empty()) co_return utils::fail(utils::OlvexError("NOT_FOUND"));
          co_return version + (runtime::Runtime::current() != nullptr ? " on runtime" : " elsewhere");
        });
  DispatcherApp app(std::move(r));
  EXPECT_EQ(app.call("fetch_game_version_specific", json::Value::object({{"gameVersion", "1.20.1"}})),
            InvokeAnswer::success(json::Value("1.20.1 on runtime")));
  EXPECT_EQ(app.call("fetch_game_version_specific", json::Value::object({{"gameVersion", ""}})),
            InvokeAnswer::error_text("NOT_FOUND"));
}

// The process's anonymous resident memory in KiB, or -1 when unreadable.
long resident_anonymous_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

TEST(DispatcherTest, ALargeRequestsValueTreeLeavesNoResidentPagesOnceItsArgumentsAreDecoded) {
  std::atomic<long> resident_in_handler = -1;
  shell::CommandRegistry r;
  r.add("fetch_game_version_specific",
        [&](std::string version) -> boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> {
          resident_in_handler = resident_anonymous_kib();
          co_return version;
        });
  DispatcherApp app(std::move(r));
  const long without_tree = resident_anonymous_kib();
  ASSERT_GT(without_tree, 0);
  // The tree is made on a thread of its own, as a front door's reader makes it, with blocks
  // between its texts that stay in use (as what the reader makes beside it does), so that
  // freeing the tree alone leaves its pages where they are.
  json::Value payload;
  std::vector<std::unique_ptr<char[]>> kept;
  std::thread reader([&] {
    json::Value::Array pad;
    pad.reserve(100'000);
    kept.reserve(400);
    for (int i = 0; i < 100'000; ++i) {
      pad.emplace_back(std::string(200, static_cast<char>('a' + i % 26)));
      if (i % 250 == 0) kept.push_back(std::make_unique<char[]>(64));
    }
    payload = json::Value::object({{"gameVersion", "1.20.1"}, {"pad", json::Value(std::move(pad))}});
  });
  reader.join();
  const long with_tree = resident_anonymous_kib();
  shell::Invocation call = shell::make_invocation("fetch_game_version_specific", std::move(payload));
  call.payload_text_bytes = 9u << 20;
  auto pending = app.send(std::move(call));
  ASSERT_TRUE(test::eventually([&] { return pending->get().has_value(); }));
  EXPECT_EQ(*pending->get(), InvokeAnswer::success(json::Value("1.20.1")));
  // 100,000 texts of 200 bytes: some 20 MiB of small blocks between the kept ones. Their pages
  // are gone by the time the handler runs (the list that held them was a mapping of its own,
  // given back when freed in any case).
  const long tree = with_tree - without_tree;
  ASSERT_GT(tree, 20 * 1024);
  EXPECT_LT(resident_in_handler.load() - without_tree, tree / 4)
      << "without the tree " << without_tree << " KiB, with it " << with_tree << ", in the handler "
      << resident_in_handler.load();
}

TEST(DispatcherTest, TwoCallsOfOneSpawnedCommandRunAtOnce) {
  std::atomic<int> inside = 0;
  shell::CommandRegistry r;
  r.add("delete_instance", [&](std::string id, shell::Channel progress) {
    ++inside;
    // Each waits until both are inside: they can only finish if they run side by side.
    const bool together = test::eventually([&] { return inside.load() == 2; }, std::chrono::seconds(10));
    progress.send(json::Value(id));
    return together;
  });
  DispatcherApp app(std::move(r));
  auto first = app.send(shell::make_invocation(
      "delete_instance", json::Value::object({{"instanceId", "a"}, {"onProgress", "__CHANNEL__:1"}})));
  auto second = app.send(shell::make_invocation(
      "delete_instance", json::Value::object({{"instanceId", "a"}, {"onProgress", "__CHANNEL__:2"}})));
  ASSERT_TRUE(test::eventually([&] { return first->get() && second->get(); }));
  EXPECT_EQ(*first->get(), InvokeAnswer::success(json::Value(true)));
  EXPECT_EQ(*second->get(), InvokeAnswer::success(json::Value(true)));
  EXPECT_EQ(app.shell().recorder->channel_messages().size(), 2u);
}

TEST(DispatcherTest, TheAccessPolicyAnswersBeforeTheDispatcher) {
  std::atomic<int> ran = 0;
  DispatcherApp app(fake_commands(&ran));
  shell::Invocation call = shell::make_invocation("get_transient_task", json::Value::object({{"taskId", 1}}), "game_log_1");
  call.access.caller = shell::CallerKind::RemotePage;
  auto pending = app.send(std::move(call));
  ASSERT_TRUE(pending->get());
  EXPECT_EQ(*pending->get(), InvokeAnswer::error_text("Command get_transient_task not allowed by ACL"));
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace olvex::lib
