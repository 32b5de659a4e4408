// Platform textures on players where only the inside shows the fault: the outfit's store
// save failing after the platform took the change.

#include <gtest/gtest.h>

#include <cerrno>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_textures.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/test_data.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

using testing::VkelmFixture;

class VkelmTexturesTest : public VkelmFixture {};

TEST_F(VkelmTexturesTest, AFailedSaveAfterThePlatformsYesAnswersItsTextAndKeepsTheChangeInMemory) {
  start_with(signed_in_store());
  test::http::Reply picture;
  picture.body = test::read_data_file("images/png/grey_4x3.png");
  server_.route("/textures/cape.png", picture);
  server_.route("/api/launcher/skins/profiles/0f8fad5bd9cb469fa16570867728950e", test::http::json_reply("{}"));
  test::HookedFileOps failing([](const test::FileStep& step) -> std::optional<int> {
    if (step.kind == test::FileStep::Kind::Rename && step.target.filename() == "olvex.account.json") return ENOSPC;
    return std::nullopt;
  });
  handle_.state<AccountSite>().ops = &failing;
  VkelmTexture cape;
  cape.hash = "c1";
  cape.type = "cape";
  cape.url = platform_url("/textures/cape.png");
  auto applied = run(apply_vkelm_outfit(handle_, testing::kPlatformPlayerId, {cape}, false, false));
  handle_.state<AccountSite>().ops = &utils::system_file_ops();
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().message.find("No space left"), std::string::npos) << applied.error().message;
  EXPECT_EQ(requests_to("/api/launcher/skins/profiles/0f8fad5bd9cb469fa16570867728950e").size(), 1u);
  const AccountInfo memory = stored();
  const PlayerInfo* in_memory = memory.find_player(testing::kPlatformPlayerId);
  ASSERT_NE(in_memory, nullptr);
  ASSERT_EQ(in_memory->textures.size(), 1u);
  EXPECT_EQ(in_memory->textures[0].source_hash, "c1");
  const AccountInfo file = on_disk();
  const PlayerInfo* saved = file.find_player(testing::kPlatformPlayerId);
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->textures.empty()) << "the file stays as it was";
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
