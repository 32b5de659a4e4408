/*
 * Checks the launcher's AccessTable, which maps a command key such as plugin:fs|read_file to
 * grants and answers for a calling window. Early tests pin the pattern matching, the counts and
 * the decisions of the table in the launcher context; a small hand-built table covers denied and
 * remote grants, and a threaded test repeats lookups in parallel. The last test rebuilds the
 * table: Resolver makes manifests from command lists, expands grants into permissions and
 * commands, and the result is compared with the context's. A change to the launcher's grants has
 * to be carried into the expected counts and that last test as well.
 */
#include "shell/access_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "shell/shell_test_app.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell {
namespace {

// Returns a reference into the context, so it is valid only while that context lives; callers here
// keep no hold on the context themselves.
const AccessTable& table() { return test::launcher_context()->access; }

// Splits on any run of whitespace, so the blanks at the joints of the long literals below make no
// empty words, and blank text gives an empty list.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Turns scope entries into compact JSON text, in their order, so that expectations can be written
// as string literals and a failure prints something readable.
std::vector<std::string> texts(const std::vector<json::Value>& entries) {
  std::vector<std::string> out;
  for (const json::Value& e : entries) out.push_back(json::to_compact_string(e));
  return out;
}

std::vector<std::string> texts(const std::vector<LabelPattern>& patterns) {
  std::vector<std::string> out;
  for (const LabelPattern& p : patterns) out.push_back(p.text());
  return out;
}

// A local call whose webview carries the same label as its window. Tests that need the two labels
// to differ fill a CallSource by hand.
CallSource local(std::string_view window) {
  CallSource source;
  source.window = window;
  source.webview = window;
  return source;
}

CallSource remote_from(std::string_view window, std::string_view url) {
  CallSource source = local(window);
  source.remote = true;
  source.url = url;
  return source;
}

// The deny list and the scope default to nothing, and a scope that is not given stays absent
// rather than becoming an empty list. Permissions built here are later compared whole with those
// of the context, so that difference can matter.
Permission permission(std::string id, std::vector<std::string> allowed = {}, std::vector<std::string> denied = {},
                      std::optional<std::vector<json::Value>> scope_allow = std::nullopt) {
  Permission p;
  p.identifier = std::move(id);
  p.allowed_commands = std::move(allowed);
  p.denied_commands = std::move(denied);
  p.scope_allow = std::move(scope_allow);
  return p;
}

TEST(LabelPatternTest, StarsMatchAnyRunAndEverythingElseItself) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},          {"main", "main ", false},        {"main", "Main", false},
      {"main", "mai", false},          {"tray_popup", "tray_popup_2", false},
      {"game_log*", "game_log", true}, {"game_log*", "game_log_7", true}, {"game_log*", "game_lo", false},
      {"game_log*", "Game_log_1", false}, {"*", "", true},             {"*", "anything", true},
      {"", "", true},                  {"", "x", false},                {"*_log", "game_log", true},
      {"*_log", "game_log_1", false},  {"a*b*c", "abc", true},          {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},         {"a*a", "a", false},             {"a*a", "aa", true},
      {"*ab*ab", "xabab", true},       {"*ab*ab", "xab", false},        {"a**b", "ab", true},
  };
  // The pattern has to cover the whole label, with case and trailing blanks counted. A star may
  // stand for nothing, so game_log* takes game_log. Literal pieces cannot share characters: a*a
  // refuses "a". In *ab*ab against xabab the first star takes x and the second nothing, while xab
  // has only one ab to give.
  for (const Case& c : cases) {
    EXPECT_EQ(LabelPattern(c.pattern).matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

TEST(AccessTableTest, CountsScopesAndTheCompiledPatterns) {
  EXPECT_FALSE(table().checks_app_commands);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_EQ(table().allowed.size(), 143u);
  std::size_t grants = 0;
  std::size_t patterns = 0;
  std::map<std::string, std::size_t> per_namespace;
  // Sums up the whole table: keys per namespace, grants over all keys, and patterns over all
  // grants. Along the way it checks that each grant is local and is bound to windows, not to
  // webviews.
  for (const auto& [key, list] : table().allowed) {
    grants += list.size();
    ++per_namespace[std::string(AccessTable::namespace_of(key))];
    for (const CommandGrant& g : list) {
      patterns += g.window_patterns.size() + g.webview_patterns.size();
      EXPECT_FALSE(g.origin.remote) << key;
      EXPECT_TRUE(g.webview_patterns.empty()) << key;
    }
  }
  // The 19 namespace counts below add up to the 143 keys. There are more grants than keys because
  // one command can be reached through several permissions, and each of them leaves its own grant.
  EXPECT_EQ(grants, 177u);
  // The fs, opener and window-state grants, 9 + 4 + 3 = 16, name three window patterns each; the
  // other 161 name four. That gives 16 * 3 + 161 * 4 = 48 + 644 = 692.
  EXPECT_EQ(patterns, 692u);
  const std::map<std::string, std::size_t> expected = {
      {"app", 8}, {"clipboard-manager", 2}, {"deep-link", 1}, {"dialog", 5}, {"event", 4}, {"fs", 9},
      {"http", 5}, {"image", 5}, {"log", 1}, {"menu", 22}, {"opener", 3}, {"os", 7}, {"path", 8},
      {"process", 2}, {"resources", 1}, {"tray", 12}, {"webview", 5}, {"window", 40}, {"window-state", 3}};
  EXPECT_EQ(per_namespace, expected);
  EXPECT_EQ(table().allowed.begin()->first, "plugin:app|bundle_type");
  // Keys sort by their bytes, and '-' comes before '|', so the window-state keys stand ahead of
  // the window keys and the last key is a window command.
  EXPECT_EQ(table().allowed.rbegin()->first, "plugin:window|unmaximize");

  // Command scopes are looked up by the number a grant carries, here 1 and 2; namespace scopes are
  // looked up by name and belong to no single grant.
  ASSERT_EQ(table().command_scopes.size(), 2u);
  EXPECT_EQ(texts(table().command_scopes.at(1).allow),
            (std::vector<std::string>{R"({"path":"**"})", R"({"path":"**/.*"})", R"({"path":"**/.*/**"})",
                                      R"({"path":"**/.*/**/.*"})", R"({"path":"**/.*/**/.*/**"})"}));
  EXPECT_EQ(texts(table().command_scopes.at(2).allow), std::vector<std::string>{R"({"url":"ms-windows-store:*"})"});
  ASSERT_EQ(table().namespace_scopes.size(), 2u);
  EXPECT_EQ(texts(table().namespace_scopes.at("fs").allow), std::vector<std::string>{R"({"path":"**"})"});
  EXPECT_EQ(texts(table().namespace_scopes.at("opener").allow),
            (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                                      R"({"url":"https://*"})"}));
  for (const auto& [n, lists] : table().command_scopes) EXPECT_TRUE(lists.deny.empty());
  for (const auto& [n, lists] : table().namespace_scopes) EXPECT_TRUE(lists.deny.empty());
}

// Calls from the launcher's windows, each with what the table answers: refused, or the number of
// matching grants, the scope numbers among them and whether a namespace scope comes with it.
TEST(AccessTableTest, DecidesByTheCallingWindowByteForByte) {
  struct Case {
    const char* command;
    const char* window;
    bool remote;
    bool admitted;
    // Refused rows leave out this field and those after it, since the loop stops at the refusal
    // for them.
    std::size_t grants = 0;
    // Expected scope numbers in grant order. Grants without a number add nothing here, so the list
    // may be shorter than the grant count.
    std::vector<std::uint32_t> scopes = {};
    // Null means that the answer must come without a namespace scope.
    const char* namespace_scope = nullptr;
  };
  const Case cases[] = {
      {"plugin:fs|read_file", "tray_popup", false, false},
      {"plugin:fs|read_file", "main", false, true, 1, {}, "fs"},
      {"plugin:fs|read_file", "game_log", false, true, 1, {}, "fs"},
      {"plugin:fs|read_file", "game_log_7", false, true, 1, {}, "fs"},
      {"plugin:window|close", "tray_popup", false, true, 1},
      {"plugin:window|close", "tray_popup_2", false, false},
      {"plugin:window-state|save_window_state", "tray_popup", false, false},
      {"plugin:window-state|save_window_state", "game_error_3", false, true, 1},
      {"plugin:opener|reveal_item_in_dir", "tray_popup", false, false},
      {"plugin:opener|reveal_item_in_dir", "game_error_3", false, true, 1, {}, "opener"},
      {"plugin:notification|notify", "main", false, false},
      {"plugin:notification|show", "main", false, false},
      {"plugin:clipboard-manager|read_text", "main", false, false},
      {"plugin:os|hostname", "main", false, false},
      {"plugin:fs|write_text_file", "main", false, false},
      {"plugin:fs|remove", "game_log_1", false, false},
      {"plugin:window|set_always_on_top", "main", false, false},
      {"plugin:window|create", "main", false, false},
      {"plugin:deep-link|register", "main", false, false},
      {"plugin:FS|read_file", "main", false, false},
      {"plugin:fs|read_file ", "main", false, false},
      {"plugin:fs|Read_file", "main", false, false},
      {"plugin:fs|read_file", "Main", false, false},
      {"plugin:fs|read_file", "main ", false, false},
      {"plugin:window|is_maximized", "main", false, true, 3},
      {"plugin:window|title", "main", false, true, 2},
      {"plugin:event|listen", "tray_popup", false, true, 2},
      {"plugin:opener|open_path", "main", false, true, 1, {1}, "opener"},
      {"plugin:opener|open_url", "main", false, true, 2, {2}, "opener"},
      {"plugin:opener|open_url", "tray_popup", false, false},
      {"plugin:fs|scope-app-index", "main", false, true, 1, {}, "fs"},
      {"plugin:http|fetch", "main", false, true, 1},
      {"plugin:http|fetch", "game_error", false, true, 1},
      {"plugin:http|fetch", "game_log", false, true, 1},
      {"plugin:http|fetch", "tray_popup", false, true, 1},
      {"plugin:app|toolkit_version", "tray_popup", false, true, 1},
      // A remote page matches no grant: every grant of this program is local.
      {"plugin:http|fetch", "main", true, false},
      {"launch_game", "main", true, false},
      {"launch_game", "main", false, false},
  };
  // Each row is resolved afresh, and the failure text names command, window and origin, as many
  // rows differ in only one of them.
  for (const Case& c : cases) {
    const std::string what = std::string(c.command) + " from " + c.window + (c.remote ? " (remote)" : "");
    const auto admitted = table().resolve(c.command, c.remote ? remote_from(c.window, "https://example.com/") : local(c.window));
    ASSERT_EQ(admitted.has_value(), c.admitted) << what;
    if (!admitted) continue;
    EXPECT_EQ(admitted->grant_count(), c.grants) << what;
    std::vector<std::uint32_t> numbers;
    for (const CommandGrant* g : admitted->grants()) {
      if (g->scope_number) numbers.push_back(*g->scope_number);
    }
    EXPECT_EQ(numbers, c.scopes) << what;
    // One scope list is expected for each numbered grant. For open_url from main there are two
    // grants but one number, so the list has one element.
    EXPECT_EQ(admitted->command_scope().size(), c.scopes.size()) << what;
    if (c.namespace_scope == nullptr) {
      EXPECT_EQ(admitted->namespace_scope(), nullptr) << what;
    } else {
      // Compares addresses, not contents: the answer points at the scope inside the table, so the
      // table has to outlive it.
      EXPECT_EQ(admitted->namespace_scope(), &table().namespace_scopes.at(c.namespace_scope)) << what;
    }
  }
  // open_url: only the second grant names a scope.
  const auto open_url = table().resolve("plugin:opener|open_url", local("main"));
  ASSERT_TRUE(open_url);
  EXPECT_FALSE(open_url->grants()[0]->scope_number);
  EXPECT_EQ(open_url->grants()[1]->scope_number, std::optional<std::uint32_t>{2});
  EXPECT_EQ(texts(open_url->command_scope()[0]->allow), std::vector<std::string>{R"({"url":"ms-windows-store:*"})"});

  // Which calls the table decides at all.
  EXPECT_TRUE(table().decides("plugin:fs|read_file", false));
  // The same command and window get different answers by origin: the table leaves a local
  // launch_game alone but decides a remote one. resolve finds no grant in either case, so its
  // refusal does not tell the two apart; decides does.
  EXPECT_FALSE(table().decides("launch_game", false));
  EXPECT_TRUE(table().decides("launch_game", true));
}

// A denied grant refuses before any allowed one is looked at; remote grants need their URL.
TEST(AccessTableTest, DeniedAndRemoteGrantsOfAnotherTable) {
  AccessTable other;
  CommandGrant any_window;
  // Matches any window label but is left local, so it must not admit the remote calls below
  // despite its star.
  any_window.window_patterns.emplace_back("*");
  other.allowed["plugin:x|y"].push_back(any_window);
  CommandGrant remote;
  remote.origin.remote = true;
  remote.origin.url_pattern.emplace("https://pages.example/*");
  // Only the webview is restricted here and no window pattern is given, so the window label "w"
  // does not stand in the way of the remote call that is admitted.
  remote.webview_patterns.emplace_back("view_*");
  other.allowed["plugin:x|y"].push_back(remote);
  EXPECT_TRUE(other.resolve("plugin:x|y", local("main")));
  EXPECT_TRUE(other.resolve("plugin:x|y", CallSource{"w", "view_1", true, "https://pages.example/a"}));
  // Each of these two calls breaks one condition. The first has a fitting webview but another
  // host; the second has the right URL but the webview label "w", which view_* does not match.
  EXPECT_FALSE(other.resolve("plugin:x|y", {"w", "view_1", true, "https://other.example/a"}));
  EXPECT_FALSE(other.resolve("plugin:x|y", {"w", "w", true, "https://pages.example/a"}));
  CommandGrant no_tray;
  no_tray.window_patterns.emplace_back("tray_*");
  other.denied["plugin:x|y"].push_back(no_tray);
  // The star grant would admit tray_popup, yet the denied grant wins. It refuses only the windows
  // it matches, so main still gets through with the same key.
  EXPECT_FALSE(other.resolve("plugin:x|y", local("tray_popup")));
  EXPECT_TRUE(other.resolve("plugin:x|y", local("main")));
}

// Eight threads decide the same mix at once; every answer is the one a single thread gets.
TEST(AccessTableTest, ManyThreadsDecideAtOnce) {
  struct Call {
    const char* command;
    const char* window;
    std::size_t grants;  // 0: refused
  };
  // Mixes admitted and refused calls, with one, two and three grants among the admitted ones, and
  // a key for which the table has no entry.
  const Call mix[] = {
      {"plugin:fs|read_file", "main", 1},         {"plugin:fs|read_file", "tray_popup", 0},
      {"plugin:window|is_maximized", "game_log_4", 3}, {"plugin:window|close", "tray_popup_2", 0},
      {"plugin:opener|open_url", "game_error", 2}, {"plugin:nothing|here", "main", 0},
  };
  constexpr int kThreads = 8;
  // 100000 / 8 = 12500 calls for each thread.
  constexpr int kCallsPerThread = 100000 / kThreads;
  std::atomic<int> wrong{0};
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run; the counters are shared by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread reports in and then spins until all eight have done so, which makes their
      // lookups overlap instead of running one thread after another.
      go.fetch_add(1);
      while (go.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) {
        // The thread number shifts the starting row, so the threads ask different questions at the
        // same time: thread 0 begins at row 0, thread 5 at row 5, and thread 7 at 7 % 6 = 1.
        const Call& c = mix[static_cast<std::size_t>(i + t) % std::size(mix)];
        const auto admitted = table().resolve(c.command, local(c.window));
        const std::size_t got = admitted ? admitted->grant_count() : 0;
        // Mismatches are only counted here and checked once after the join, which keeps the loop
        // free of test output.
        if (got != c.grants) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The independent check of the table: manifests made here from plain command lists, the grants
// the application makes resolved against them, and the result compared with the table (and the
// manifests with the context's).
struct CompactManifest {
  // Name of the manifest as grants spell it. The table's keys drop a leading "core:", so
  // core:window becomes the namespace window.
  const char* key;
  // Command names separated by blanks. Each one yields an allow- and a deny- permission, so
  // listing a command does not grant it to anybody.
  const char* commands;
  // Names of permissions or sets, separated by blanks. A name without a colon belongs to the same
  // manifest; one with a colon, such as core:path:default, is complete and leads into another
  // manifest.
  const char* default_set;
};
// The default sets are compared whole with the context's, so keep the order of their names;
// commands go into a map, where order is lost. The notification manifest is here only for that
// comparison: no grant below names it, which fits its commands being refused above. The fs
// manifest needs special cases and is built in the Resolver constructor.
const CompactManifest kCompact[] = {
    {"clipboard-manager",
     "clear read_image read_text write_html write_image write_text",
     ""},
    {"core",
     "",
     "core:path:default core:event:default core:window:default core:webview:default core:app:default "
     "core:image:default core:resources:default core:menu:default core:tray:default"},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier name "
     "register_listener remove_data_store remove_listener set_app_theme set_dock_visibility "
     "supports_multiple_windows toolkit_version version",
     "allow-version allow-name allow-toolkit-version allow-identifier allow-bundle-type "
     "allow-register-listener allow-remove-listener allow-supports-multiple-windows"},
    {"core:event",
     "emit emit_to listen unlisten",
     "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:image",
     "from_bytes from_path new rgba size",
     "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items "
     "allow-get allow-popup allow-create-default allow-set-as-app-menu allow-set-as-window-menu "
     "allow-text allow-set-text allow-is-enabled allow-set-enabled allow-set-accelerator "
     "allow-set-as-windows-menu-for-nsapp allow-set-as-help-menu-for-nsapp allow-is-checked "
     "allow-set-checked allow-set-icon"},
    {"core:path",
     "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname allow-extname "
     "allow-basename allow-is-absolute"},
    {"core:resources",
     "close",
     "allow-close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu allow-set-tooltip "
     "allow-set-title allow-set-visible allow-set-temp-dir-path allow-set-icon-as-template "
     "allow-set-icon-with-as-template allow-set-show-menu-on-left-click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize set_webview_background_color "
     "set_webview_focus set_webview_position set_webview_size set_webview_zoom webview_close "
     "webview_hide webview_position webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top "
     "is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible maximize minimize monitor_from_point "
     "outer_position outer_size primary_monitor request_user_attention scale_factor scene_identifier "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count set_badge_label "
     "set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable "
     "set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
     "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow "
     "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces show start_dragging start_resize_dragging "
     "theme title toggle_maximize unmaximize unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
     "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized allow-is-maximized "
     "allow-is-focused allow-is-decorated allow-is-resizable allow-is-maximizable allow-is-minimizable "
     "allow-is-closable allow-is-visible allow-is-enabled allow-title allow-current-monitor "
     "allow-primary-monitor allow-monitor-from-point allow-available-monitors allow-cursor-position "
     "allow-theme allow-is-always-on-top allow-activity-name allow-scene-identifier "
     "allow-internal-toggle-maximize"},
    {"deep-link",
     "get_current is_registered register unregister",
     "allow-get-current"},
    {"dialog",
     "ask confirm message open save",
     "allow-ask allow-confirm allow-message allow-save allow-open"},
    {"http",
     "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send",
     "allow-fetch allow-fetch-cancel allow-fetch-send allow-fetch-read-body allow-fetch-cancel-body"},
    {"log",
     "log",
     "allow-log"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show",
     "allow-is-permission-granted allow-request-permission allow-notify allow-register-action-types "
     "allow-register-listener allow-cancel allow-get-pending allow-remove-active allow-get-active "
     "allow-check-permissions allow-show allow-batch allow-list-channels allow-delete-channel "
     "allow-create-channel allow-permission-state"},
    {"opener",
     "open_path open_url reveal_item_in_dir",
     "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
    {"os",
     "arch exe_extension family hostname locale os_type platform version",
     "allow-arch allow-exe-extension allow-family allow-locale allow-os-type allow-platform "
     "allow-version"},
    {"process",
     "exit restart",
     "allow-exit allow-restart"},
    {"window-state",
     "filename restore_state save_window_state",
     "allow-filename allow-restore-state allow-save-window-state"},
};
// Each of these gets the plain pair of allow- and deny- permissions first; the constructor then
// widens two of the allow- ones.
constexpr const char* kFsCommands = "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next remove rename seek size stat truncate unwatch watch write write_file write_text_file";

// Rebuilds an access table from grants. The constructor fills the manifests, then calls to grant
// expand names down to permissions, and add writes each permission into the table. The order of
// the calls is part of the result: it fixes the position of each grant under its key and the scope
// numbers.
struct Resolver {
  ManifestTable manifests;
  AccessTable table;
  // Scope numbers start at 1 and go up by one for each permission with commands that is granted
  // with entries of its own.
  std::uint32_t next_scope = 1;

  // Permission names use hyphens where commands use underscores: set_icon is allowed by
  // allow-set-icon.
  static std::string hyphens(std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
  }

  static PermissionManifest command_manifest(const std::vector<std::string>& commands,
                                             const std::vector<std::string>& default_set) {
    PermissionManifest m;
    // Set even when the list of names is empty, because grant reads the default set without
    // checking that there is one.
    m.default_set = PermissionSet{"default", "", default_set};
    for (const std::string& c : commands) {
      m.permissions["allow-" + hyphens(c)] = permission("allow-" + hyphens(c), {c});
      m.permissions["deny-" + hyphens(c)] = permission("deny-" + hyphens(c), {}, {c});
    }
    return m;
  }

  Resolver() {
    for (const CompactManifest& c : kCompact) manifests[c.key] = command_manifest(split(c.commands), split(c.default_set));
    // Has scope entries but no commands, so add puts the entries into the opener namespace scope.
    // It must come after the loop above, which assigns the whole opener manifest and would wipe it
    // out.
    manifests["opener"].permissions["allow-default-urls"] = permission(
        "allow-default-urls", {}, {},
        std::vector<json::Value>{json::Value::object({{"url", "mailto:*"}}), json::Value::object({{"url", "tel:*"}}),
                                 json::Value::object({{"url", "http://*"}}), json::Value::object({{"url", "https://*"}})});
    // Of the file-system manifest, what the grants reach.
    PermissionManifest& fs = manifests["fs"] = command_manifest(
        split(kFsCommands), {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    // One permission may allow several commands. These two replace the single-command lists that
    // command_manifest has just made and leave the matching deny- permissions as they are.
    fs.permissions["allow-read-text-file-lines"].allowed_commands = {"read_text_file_lines", "read_text_file_lines_next"};
    fs.permissions["allow-write-file"].allowed_commands = {"write_file", "open", "write"};
    // scope-app-index is not among the commands in kFsCommands, yet it gets a key like any other;
    // the decision test above looks up plugin:fs|scope-app-index.
    fs.permissions["create-app-specific-dirs"] = permission("create-app-specific-dirs", {"mkdir", "scope-app-index"});
    fs.permissions["read-app-specific-dirs-recursive"] =
        permission("read-app-specific-dirs-recursive",
                   split("read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next exists "
                         "scope-app-recursive"));
    fs.permissions["deny-webview-data-linux"] = permission("deny-webview-data-linux");
    fs.permissions["deny-webview-data-windows"] = permission("deny-webview-data-windows");
    // Carries neither commands nor entries. It serves as a name to which a grant can attach
    // entries of its own, which then go to the whole fs namespace.
    fs.permissions["scope"] = permission("scope");
    // A set inside the default set, so that granting fs:default has to expand two levels before it
    // reaches these permissions.
    fs.permission_sets["deny-default"] = PermissionSet{"deny-default", "", {"deny-webview-data-linux", "deny-webview-data-windows"}};
  }

  // Grants a permission or set ("<manifest>:<identifier>"), with entries of its own.
  void grant(const std::vector<std::string>& windows, std::string_view name,
             std::optional<std::vector<json::Value>> own = std::nullopt) {
    // Split at the last colon, since a manifest name may contain one itself:
    // core:window:allow-close gives core:window and allow-close. An unknown manifest or permission
    // makes at() throw, which fails the test.
    const std::size_t colon = name.rfind(':');
    const std::string key(name.substr(0, colon));
    const std::string id(name.substr(colon + 1));
    const PermissionManifest& m = manifests.at(key);
    std::vector<std::string> members;
    if (id == "default") {
      members = m.default_set->permissions;
    } else if (auto set = m.permission_sets.find(id); set != m.permission_sets.end()) {
      members = set->second.permissions;
    } else {
      // Neither the default nor a set, so it has to be a single permission, and the expansion ends
      // here.
      add(windows, key, m.permissions.at(id), own);
      return;
    }
    for (const std::string& member : members) {
      // Members of a set may be sets again, hence the recursion. The grant's own entries go along
      // to each member, so a set granted with entries would number a separate scope for each
      // member that has commands.
      grant(windows, member.find(':') == std::string::npos ? key + ":" + member : member, own);
    }
  }

  // Writes one permission into the table. Without commands, its entries widen the scope of the
  // whole namespace; with commands, each command gets a grant, and the grant's own entries become
  // a numbered scope that only those grants refer to.
  void add(const std::vector<std::string>& windows, const std::string& key, const Permission& p,
           const std::optional<std::vector<json::Value>>& own) {
    const std::string ns = key.starts_with("core:") ? key.substr(5) : key;
    if (p.allowed_commands.empty()) {
      std::vector<json::Value> entries = p.scope_allow.value_or(std::vector<json::Value>{});
      // The permission's entries come first and those of the grant after them; the scopes are
      // compared as ordered lists.
      if (own) entries.insert(entries.end(), own->begin(), own->end());
      // Leave before the lookup below, which would create an empty scope for the namespace. The
      // two deny-webview-data permissions end here.
      if (entries.empty()) return;
      auto& scope = table.namespace_scopes[ns].allow;
      scope.insert(scope.end(), entries.begin(), entries.end());
      return;
    }
    std::optional<std::uint32_t> number;
    if (own) {
      // Taken once per permission, outside the command loop, so all commands of one permission
      // share a scope.
      number = next_scope++;
      table.command_scopes[*number].allow = *own;
    }
    for (const std::string& command : p.allowed_commands) {
      CommandGrant g;
      for (const std::string& w : windows) g.window_patterns.emplace_back(w);
      g.scope_number = number;
      // Appended without looking for duplicates. is_maximized is reached through core:default,
      // core:window:default and its own permission, which gives the three grants expected above.
      table.allowed["plugin:" + ns + "|" + command].push_back(std::move(g));
    }
  }
};

std::vector<json::Value> paths(std::initializer_list<const char*> list) {
  std::vector<json::Value> out;
  for (const char* p : list) out.push_back(json::Value::object({{"path", p}}));
  return out;
}

TEST(AccessTableTest, ResolvingTheGrantsAgainstTheManifestsGivesTheTable) {
  Resolver r;
  // The patterns are compared position by position with those of the table, so the order of these
  // labels counts.
  const std::vector<std::string> all = {"game_error*", "game_log*", "main", "tray_popup"};
  const std::vector<std::string> launcher = {"game_error*", "game_log*", "main"};
  r.grant(all, "core:default");
  // Already contained in core:default. Granting it again gives each event command a second grant,
  // and the next line does the same for the window defaults.
  r.grant(all, "core:event:default");
  r.grant(all, "core:window:default");
  r.grant(all, "core:webview:allow-create-webview-window");
  // Twelve of these are not among the 28 window defaults, which makes the 40 window keys;
  // is-maximized is, so it adds only another grant.
  for (const char* w : {"close", "hide", "maximize", "minimize", "set-focus", "set-position", "set-size",
                        "set-skip-taskbar", "set-title", "show", "start-dragging", "unmaximize", "is-maximized"}) {
    r.grant(all, std::string("core:window:allow-") + w);
  }
  r.grant(all, "clipboard-manager:allow-write-image");
  r.grant(all, "clipboard-manager:allow-write-text");
  r.grant(all, "clipboard-manager:default");
  for (const char* m : {"deep-link", "dialog", "http", "log", "os", "process"}) r.grant(all, std::string(m) + ":default");
  r.grant(launcher, "fs:default");
  // The permission has no commands, so this path lands in the fs namespace scope and uses up no
  // scope number.
  r.grant(launcher, "fs:scope", paths({"**"}));
  r.grant(launcher, "opener:default");
  // This has to stay between opener:default and allow-open-url. open_path takes scope 1 and
  // open_url scope 2, and the grant for open_url without a number, from the default set, comes
  // first in its list.
  r.grant(launcher, "opener:allow-open-path", paths({"**", "**/.*", "**/.*/**", "**/.*/**/.*", "**/.*/**/.*/**"}));
  r.grant(launcher, "opener:allow-open-url",
          std::vector<json::Value>{json::Value::object({{"url", "ms-windows-store:*"}})});
  r.grant(launcher, "window-state:default");

  const AccessTable& literal = table();
  std::vector<std::string> literal_keys;
  std::vector<std::string> resolved_keys;
  for (const auto& [k, v] : literal.allowed) literal_keys.push_back(k);
  for (const auto& [k, v] : r.table.allowed) resolved_keys.push_back(k);
  // Stops here if the keys differ, since the loop below looks up each key of one table in the
  // other.
  ASSERT_EQ(resolved_keys, literal_keys);
  for (const auto& [key, grants] : literal.allowed) {
    const auto& mine = r.table.allowed.at(key);
    ASSERT_EQ(mine.size(), grants.size()) << key;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      // Patterns and scope number are compared first so that a failure shows which of them
      // differs; the whole comparison after them takes in the rest of the grant.
      EXPECT_EQ(texts(mine[i].window_patterns), texts(grants[i].window_patterns)) << key << " #" << i;
      EXPECT_EQ(mine[i].scope_number, grants[i].scope_number) << key << " #" << i;
      EXPECT_EQ(mine[i], grants[i]) << key << " #" << i;
    }
  }
  EXPECT_EQ(r.table.command_scopes, literal.command_scopes);
  EXPECT_EQ(r.table.namespace_scopes, literal.namespace_scopes);

  // The manifests made here agree with the context's wherever they say something.
  for (const auto& [key, mine] : r.manifests) {
    const PermissionManifest& theirs = test::launcher_context()->manifests.at(key);
    EXPECT_EQ(mine.default_set, theirs.default_set) << key;
    for (const auto& [id, p] : mine.permissions) {
      ASSERT_TRUE(theirs.permissions.contains(id)) << key << " " << id;
      EXPECT_EQ(p, theirs.permissions.at(id)) << key << " " << id;
    }
    for (const auto& [id, s] : mine.permission_sets) EXPECT_EQ(s, theirs.permission_sets.at(id)) << key << " " << id;
    // The fs manifest made here holds only a part of the permissions, so its count is left out.
    // For the others, equal counts on top of the checks above mean that the context has no further
    // permission.
    if (key != "fs") {
      EXPECT_EQ(mine.permissions.size(), theirs.permissions.size()) << key;
    }
  }
  // Each key made here was found in the context above, so equal sizes mean that both hold the same
  // manifests.
  EXPECT_EQ(r.manifests.size(), test::launcher_context()->manifests.size());
}

}  // namespace
}  // namespace olvex::shell
