/*
 * Checks the launcher's context first as plain data and then as something that is built and
 * started. The early tests compare the settings, package facts, icon, pages and window table
 * behind launcher_context() with literal values, so a changed setting has to be changed here too.
 * One test builds an App from that context to see which of the defined windows really open. The
 * rest cover version parsing and ordering, and the start path, which runs a context builder on a
 * thread of its own and turns a failure into a message and an exit status.
 */
#include "shell/app_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "shell/context_start.hpp"
#include "shell/shell_test_app.hpp"
#include "shell/window.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell {
namespace {

using test::launcher_context;

TEST(AppContextTest, IdentityPackageAndSettingsAreTheLaunchersOwn) {
  const AppContext& context = *launcher_context();
  const AppConfig& config = context.config;
  EXPECT_EQ(config.product_name, "Olvex");
  EXPECT_EQ(config.identifier, "Olvex");
  EXPECT_EQ(config.version, "0.5.4");
  // The compiled-in version and the configured one have to move together; raising just one of them
  // fails here. The std::string makes this a comparison of text, not of two pointers.
  EXPECT_EQ(std::string(OLVEX_VERSION), "0.5.4");
  EXPECT_FALSE(config.main_binary_name);
  EXPECT_FALSE(config.schema);

  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_FALSE(config.security.dev_content_security_policy);
  EXPECT_TRUE(config.security.headers.empty());
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_FALSE(config.security.keep_policy_unmodified);
  EXPECT_TRUE(config.security.asset_protocol_enabled);
  // Vectors compare element by element, so the order of the patterns counts as well. The outer
  // parentheses keep the commas inside the braces from being read as macro arguments.
  EXPECT_EQ(config.security.asset_protocol_scope, (std::vector<std::string>{"**", "**/.*/**", "**/.*/**/.*/**"}));
  EXPECT_EQ(config.security.pattern, MessagingPattern::Plain);
  EXPECT_TRUE(config.security.capabilities.empty());

  EXPECT_EQ(config.build.dev_url.scheme(), "http");
  // Comparing with a filled optional demands that the port is present and is 3000; an address
  // without a port fails instead of passing as zero.
  EXPECT_EQ(config.build.dev_url.port(), std::optional<std::uint16_t>{3000});
  EXPECT_EQ(config.build.dev_url.path(), "/");
  EXPECT_EQ(config.build.frontend_dist, "../out");

  EXPECT_EQ(config.bundle.icons, std::vector<std::string>{"assets/icons/icon.ico"});
  EXPECT_EQ(config.bundle.license, "GPLv3");
  EXPECT_EQ(config.bundle.license_file, "../LICENSE");
  EXPECT_EQ(config.bundle.macos_minimum_version, "10.13");
  EXPECT_EQ(config.bundle.ios_minimum_version, "14.0");
  EXPECT_EQ(config.bundle.rpm_release, "1");
  EXPECT_EQ(config.bundle.disk_image.window, (LogicalSize{660, 400}));
  EXPECT_EQ(config.bundle.disk_image.app, (LogicalPosition{180, 170}));
  EXPECT_EQ(config.bundle.disk_image.applications_folder, (LogicalPosition{480, 170}));

  // Exactly two plugin settings, in byte order of their names.
  ASSERT_EQ(config.plugins.size(), 2u);
  // The size is asserted first because begin() of an empty map may not be dereferenced. With
  // "deep-link" first and two entries in all, "fs" has to be the second.
  EXPECT_EQ(config.plugins.begin()->first, "deep-link");
  // Comparing the written-out JSON pins nesting, spelling and value types in one step, and leaves
  // no room for an extra key.
  EXPECT_EQ(json::to_compact_string(config.plugins.at("deep-link")), R"({"desktop":{"schemes":["olvex"]}})");
  EXPECT_EQ(json::to_compact_string(config.plugins.at("fs")), R"({"requireLiteralLeadingDot":false})");
  // The same list as in the "deep-link" setting above, now taken out of the JSON by the context:
  // desktop.schemes holds the single entry "olvex".
  EXPECT_EQ(context.deep_link_schemes(), std::vector<std::string>{"olvex"});

  EXPECT_EQ(context.package.name, "Olvex");
  // The parsed form of "0.5.4": three numbers, then an empty pre-release and an empty build part.
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 5, 4, "", ""}));
  EXPECT_EQ(context.package.authors, "Olvex Team");
  EXPECT_EQ(context.package.description, "A Minecraft launcher for Kelm Servers");
  EXPECT_EQ(context.package.package_name, "Olvex");
  EXPECT_EQ(context.pattern, MessagingPattern::Plain);

  // The default icon is the program's own 32 x 32 RGBA image: not blank, not all opaque.
  ASSERT_TRUE(context.icon);
  EXPECT_EQ(context.icon->width, 32u);
  EXPECT_EQ(context.icon->height, 32u);
  // 32 x 32 pixels of 4 bytes are 4096. This has to be an ASSERT, since the loop below indexes up
  // to 4095 without looking at the size again.
  ASSERT_EQ(context.icon->rgba.size(), 4096u);
  std::size_t opaque = 0;
  std::size_t clear = 0;
  // Byte 3 is the first pixel's alpha and each step of 4 lands on the next one, so 1024 alpha
  // values are read, the last at index 4095. A half-transparent pixel, say 128, counts in neither
  // sum.
  for (std::size_t i = 3; i < 4096; i += 4) {
    opaque += context.icon->rgba[i] == 255;
    clear += context.icon->rgba[i] == 0;
  }
  // More than 100 solid pixels out of 1024 rule out a blank image, and one fully clear pixel is
  // enough to rule out an image whose alpha was lost.
  EXPECT_GT(opaque, 100u);
  EXPECT_GT(clear, 0u);
  // Referenced, not copied: every copy of the context shows the same bytes.
  const AppContext copy = context;
  // Compares addresses, not contents: equal bytes in a second buffer would fail.
  EXPECT_EQ(copy.icon->rgba.data(), context.icon->rgba.data());
}

TEST(AppContextTest, TheContextTakesTheEmbeddedPagesOver) {
  bridge::PageTable pages = bridge::PageTable::embedded();
  // Counted before the call, because generated_context gets the table by non-const reference and
  // nothing is assumed about what is left in it afterwards.
  const std::size_t count = pages.size();
  ASSERT_GT(count, 0u);
  auto context = generated_context(pages);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->pages.size(), count);
  EXPECT_NE(context->pages.find("/tray-popup"), nullptr);
}

// The four windows, in order, with every attribute the launcher sets.
TEST(AppContextTest, TheWindowDefinitionsHoldEveryAttribute) {
  const AppContext& context = *launcher_context();
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    LogicalSize size;
    LogicalSize min_size;
    // These flags are filled by position in the table below, so their order here and there must
    // stay the same; two swapped columns would still compile.
    bool create, center, visible, decorations, transparent, resizable, on_top, skip_taskbar, drag_drop;
  };
  // Read the flags across: "main" is created at start, centred, hidden, undecorated, transparent,
  // resizable, not on top, shown in the taskbar and takes dropped files.
  const Row rows[] = {
      {"main", "/", "Olvex", {800, 550}, {800, 550}, true, true, false, false, true, true, false, false, true},
      {"game_error", "/standalone/game-error", "Game Error", {800, 550}, {640, 440}, false, true, true, true, false, true, false, false, false},
      {"game_log", "/standalone/game-log", "Game Log", {800, 550}, {640, 440}, false, true, true, true, false, true, false, false, false},
      {"tray_popup", "/tray-popup", "Olvex", {268, 300}, {240, 160}, true, false, false, false, true, false, true, true, false},
  };
  // Stops the test on a different count, since the loop indexes the definitions by the row number.
  ASSERT_EQ(context.config.windows.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const WindowDefinition& w = context.config.windows[i];
    // Adds the label to each failure message inside the loop; without it a failed flag would not
    // tell which window it belongs to.
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.url, r.url);
    EXPECT_FALSE(w.external_url);
    EXPECT_EQ(w.title, r.title);
    EXPECT_EQ(w.size, r.size);
    EXPECT_EQ(w.min_size, r.min_size);
    EXPECT_FALSE(w.max_size);
    EXPECT_FALSE(w.position);
    EXPECT_EQ(w.create_at_start, r.create);
    EXPECT_EQ(w.centered, r.center);
    EXPECT_EQ(w.visible, r.visible);
    EXPECT_EQ(w.decorations, r.decorations);
    EXPECT_EQ(w.transparent, r.transparent);
    EXPECT_EQ(w.resizable, r.resizable);
    EXPECT_EQ(w.always_on_top, r.on_top);
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar);
    EXPECT_EQ(w.drag_drop, r.drag_drop);
    // The same in all four windows.
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.focus && w.focusable && w.shadow);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_bottom);
    EXPECT_FALSE(w.content_protected || w.incognito || w.zoom_hotkeys_enabled || w.browser_extensions_enabled ||
                 w.use_https_scheme || w.javascript_disabled || w.visible_on_all_workspaces);
    EXPECT_TRUE(w.allow_link_preview && w.general_autofill_enabled);
  }
  // Labels are found byte for byte.
  EXPECT_EQ(context.find_window("game_error")->title, "Game Error");
  EXPECT_EQ(context.find_window("Game_error"), nullptr);
  // A numbered label is not traced back to its template: "game_log" is defined, "game_log_1" is
  // not, and the lookup answers null.
  EXPECT_EQ(context.find_window("game_log_1"), nullptr);
}

// Built from the launcher's context, only "main" and "tray_popup" are open; the game windows
// are templates.
TEST(AppContextTest, OnlyTheMainWindowAndTheTrayPopupExistAfterTheBuild) {
  // Declared before the app so that it is destroyed after it.
  test::TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  ASSERT_NE(handle.get_window("main"), nullptr);
  ASSERT_NE(handle.get_window("tray_popup"), nullptr);
  EXPECT_FALSE(handle.get_window("main")->is_visible());
  EXPECT_FALSE(handle.get_window("tray_popup")->is_visible());
  EXPECT_EQ(handle.get_window("game_log"), nullptr);
  EXPECT_EQ(handle.get_window("game_error"), nullptr);
  // The definition stays in the context although no window was made from it, so a game window can
  // still be looked up as a template.
  EXPECT_NE(handle.context().find_window("game_log"), nullptr);
}

TEST(SemanticVersionTest, ParsesAndComparesAsNumbers) {
  auto v = SemanticVersion::parse("0.5.4");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 5u);
  EXPECT_EQ(v->patch, 4u);
  EXPECT_TRUE(v->pre_release.empty() && v->build.empty());
  // Written back as read, pre-release and build included.
  for (const char* text : {"0.5.4", "1.0.0-alpha.1", "1.2.3+build.7", "10.20.30-rc.1+exp.sha.5114f85"}) {
    // Reading and writing back must lose nothing, so the build part has to be stored even though
    // comparisons ignore it.
    auto read = SemanticVersion::parse(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->to_string(), text);
  }

  // Each pair in ascending order; text order would put several of them the other way round.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.5.4", "0.5.10"}, {"0.5.4", "0.10.0"}, {"0.9.9", "1.0.0"}, {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.2", "1.0.0-alpha.10"}, {"1.0.0-1", "1.0.0-alpha"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
  };
  // As text "0.5.10" sorts before "0.5.4" because '1' is below '4'; as numbers 4 is below 10. The
  // same holds for alpha.2 and alpha.10. A pre-release is below its release, and a numeric
  // identifier is below a textual one. Both directions are checked so that the two operators
  // agree.
  for (const auto& [low, high] : ascending) {
    auto a = SemanticVersion::parse(low);
    auto b = SemanticVersion::parse(high);
    ASSERT_TRUE(a && b) << low << " " << high;
    EXPECT_LT(*a, *b) << low << " < " << high;
    EXPECT_GT(*b, *a) << high << " > " << low;
  }
  // Build metadata takes no part in equality, so two versions can be equal and still be written
  // differently.
  EXPECT_EQ(*SemanticVersion::parse("0.5.4+build.7"), *SemanticVersion::parse("0.5.4"));

  // Each text breaks one rule: too few or too many numbers, a leading "v", a leading zero in
  // "0.05.4" and in the pre-release "01", an empty part after '-', '+' or between two dots,
  // letters for numbers, and a trailing space.
  for (const char* bad : {"", "0.5", "0.5.4.1", "v0.5.4", "0.05.4", "0.5.-4", "0.5.4-", "0.5.4+", "0.5.4-a..b",
                          "0.5.4-01", "a.b.c", "0.5.4 "}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

TEST(ContextStartTest, BuildsOnAThreadWithAnEightMebibyteStack) {
  std::atomic<std::size_t> stack_asked{0};
  // A plain variable written on the other thread. Reading it below relies on start_context
  // returning after the build has finished.
  std::thread::id built_on;
  ContextStart start;
  start.build = [&](bridge::PageTable& pages) {
    built_on = std::this_thread::get_id();
    return generated_context(pages);
  };
  // Wraps the real thread maker, so the test sees the requested stack size while the build still
  // runs on a real thread.
  start.run_on_thread = [&](std::size_t stack, std::function<void()> body) {
    stack_asked = stack;
    return run_on_thread_with_stack(stack, std::move(body));
  };
  std::ostringstream err;
  auto context = start_context(bridge::PageTable::embedded(), err, start);
  ASSERT_TRUE(context);
  // 8 shifted left by 20 bits is 8388608 bytes.
  EXPECT_EQ(stack_asked.load(), std::size_t{8} << 20);
  EXPECT_NE(built_on, std::this_thread::get_id());
  EXPECT_EQ((*context)->config.windows.size(), 4u);
  EXPECT_TRUE(err.str().empty());
}

// An error result, an exception and a missing thread are three separate ways to fail, and all of
// them must end in status 101 with a reason on the error stream.
TEST(ContextStartTest, AFailedBuildOrNoThreadEndsTheStartWithStatus101) {
  {
    ContextStart start;
    start.build = [](bridge::PageTable&) -> utils::Result<AppContext, std::string> {
      return utils::fail(std::string("invalid semantic version: x"));
    };
    std::ostringstream err;
    auto context = start_context(bridge::PageTable{}, err, start);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), 101);
    EXPECT_NE(err.str().find("invalid semantic version: x"), std::string::npos) << err.str();
  }
  {
    ContextStart start;
    // The return type has to be spelled out, as a body that just throws would be deduced as void.
    // The exception must be caught on the thread it is thrown on, since one that leaves a thread's
    // function ends the whole process.
    start.build = [](bridge::PageTable&) -> utils::Result<AppContext, std::string> { throw std::runtime_error("boom"); };
    std::ostringstream err;
    auto context = start_context(bridge::PageTable{}, err, start);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), 101);
    EXPECT_NE(err.str().find("boom"), std::string::npos) << err.str();
  }
  {
    bool built = false;
    ContextStart start;
    start.build = [&](bridge::PageTable& pages) {
      built = true;
      return generated_context(pages);
    };
    // Answers false and drops the body, which is how a thread maker reports that no thread was
    // started.
    start.run_on_thread = [](std::size_t, std::function<void()>) { return false; };
    std::ostringstream err;
    auto context = start_context(bridge::PageTable{}, err, start);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), 101);
    // There is no fallback to building on the calling thread, whose stack may be too small.
    EXPECT_FALSE(built);
    EXPECT_EQ(err.str(), "unable to create thread with 8MiB stack\n");
  }
  // The real thread maker says so too, without running the body, when the stack cannot be had.
  bool ran = false;
  // 2 to the power of 62 bytes is far more than a process can map, so the request fails on any
  // machine. A false answer also promises that the body was not and will not be run.
  EXPECT_FALSE(run_on_thread_with_stack(std::size_t{1} << 62, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace olvex::shell
