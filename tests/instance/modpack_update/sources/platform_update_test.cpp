// The platform update lookup as the instance code reaches it: through the hook the platform
// clients install, with the origin and platform handed on unchanged.

#include <string>

#include <gtest/gtest.h>

#include "instance/modpack_update/sources/platform_update.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

TEST(PlatformUpdateTest, WithoutTheHookNoPlatformIsReached) {
  shell::test::TestShell shell;
  shell::App app = shell.build();
  InstanceOrigin origin;
  auto found = shell.runtime->spawn(find_platform_update(app.handle(), origin, OtherResourceSource::Modrinth)).wait();
  ASSERT_TRUE(found);
  // The outer result says that the spawned task finished, the inner one is the lookup's answer. No
  // PlatformUpdateLookup was managed in this app, so the answer is an error value and not a failed
  // task.
  ASSERT_FALSE(*found);
  EXPECT_EQ(found->error().message, "NO_DOWNLOAD_API");
}

TEST(PlatformUpdateTest, TheHookAnswers) {
  shell::test::TestShell shell;
  shell::App app = shell.build();
  struct Seen {
    InstanceOrigin origin;
    OtherResourceSource platform = OtherResourceSource::Unknown;
  };
  // Shared between the test and the hook, which the app keeps; capturing the pointer by value
  // keeps the record alive for both.
  auto seen = std::make_shared<Seen>();
  // The lambda is a coroutine, and captures stay in the closure instead of being copied into the
  // coroutine frame. The closure must therefore outlive the call.
  app.handle().manage(PlatformUpdateLookup{
      [seen](shell::AppHandle, InstanceOrigin origin,
             OtherResourceSource platform) -> boost::asio::awaitable<PlatformUpdateResult> {
        seen->origin = origin;
        seen->platform = platform;
        UpdateSource update{"5089", "Pack 2.0", UpdateSource::Archive{"https://cdn.test/p.zip", "ab"}};
        co_return std::optional<UpdateSource>(update);
      }});
  // Version "5000" differs from the "5089" the hook answers, so the origin's own version cannot
  // pass for the answer.
  InstanceOrigin origin{OriginPlatform::Curseforge, "123", "5000", "1.20.1", ModLoaderType::Forge, true, std::nullopt};
  auto found = shell.runtime->spawn(find_platform_update(app.handle(), origin, OtherResourceSource::CurseForge)).wait();
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found) << found->error().message;
  // A third layer: a lookup can succeed and still hold no update.
  ASSERT_TRUE(**found);
  EXPECT_EQ((**found)->version_id, "5089");
  EXPECT_EQ((**found)->source, (std::variant<UpdateSource::None, UpdateSource::Archive, UpdateSource::Channel>(
                                   UpdateSource::Archive{"https://cdn.test/p.zip", "ab"})));
  EXPECT_EQ(seen->origin, origin);
  EXPECT_EQ(seen->platform, OtherResourceSource::CurseForge);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
