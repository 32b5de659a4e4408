// The store file: its default form, what loads, what is kept aside, the protected tokens and
// what a save stopped at any step leaves behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "account/account_file.hpp"
#include "account/platform_settings.hpp"
#include "account/token_protection.hpp"
#include "account_test_support.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_ops.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TokenCipher::Key key_of(std::uint8_t seed) {
  TokenCipher::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

class AccountFileTest : public ::testing::Test {
 protected:
  fs::path path() const { return dir_ / "olvex.account.json"; }
  LoadedAccountInfo load(std::int64_t now = 1700000000) { return load_account_info(path(), cipher_, now); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  olvex::test::TempDir dir_{"olvex-account"};
  TokenCipher cipher_{key_of(1)};
};

std::string stored_player(const std::string& extra = "") {
  return R"({"id":"Steve:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e","name":"Steve",)"
         R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"offline","accessToken":"plain-access",)"
         R"("refreshToken":"plain-refresh","textures":[])" +
         extra + "}";
}

std::string store_with(const std::string& players, const std::string& extra = "") {
  return R"({"players":[)" + players + R"(],"authServers":[],"vkelmAccount":null,"vkelmSession":null,)"
         R"("isOauthProcessing":false)" + extra + "}";
}

TEST_F(AccountFileTest, NoFileGivesTheDefaultStoreWrittenInItsGoldenForm) {
  LoadedAccountInfo loaded = load();
  EXPECT_EQ(loaded.origin, AccountLoadOrigin::Missing);
  EXPECT_EQ(loaded.info, AccountInfo::default_store());
  ASSERT_TRUE(save_account_info(loaded.info, dir_ / "sub" / "olvex.account.json", cipher_));
  EXPECT_EQ(read_text(dir_ / "sub" / "olvex.account.json"),
            "{\n"
            "  \"players\": [],\n"
            "  \"authServers\": [\n"
            "    {\n"
            "      \"authUrl\": \"" + builtin_server_root() + "\",\n"
            "      \"clientId\": null,\n"
            "      \"metadata\": null,\n"
            "      \"timestamp\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"vkelmAccount\": null,\n"
            "  \"vkelmSession\": null,\n"
            "  \"isOauthProcessing\": false\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "sub" / "olvex.account.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountFileTest, AFileThatDoesNotLoadIsKeptAsideWhole) {
  const std::string player = stored_player();
  const std::string server = R"({"authUrl":"https://a/","clientId":null,"metadata":null,"timestamp":0})";
  const std::string cases[] = {
      store_with(player, R"(,"sixth":1)"),
      store_with(player, R"(,"players":[])"),
      R"({"players":[],"authServers":[],"vkelmAccount":null,"vkelmSession":null})",
      R"({"players":[],"authServers":[)" + server.substr(0, server.size() - 1) +
          R"(,"name":"x"}],"isOauthProcessing":false})",
      R"({"players":[],"authServers":[)" + server.substr(0, server.size() - 1) +
          R"(,"timestamp":1}],"isOauthProcessing":false})",
      store_with(stored_player(R"(,"name":"Again")")),
      store_with(player) + " x",
      "\xEF\xBB\xBF" + store_with(player),
      store_with(stored_player().replace(stored_player().find(R"("textures":[])"), 14,
                                         R"("textures":[{"textureType":"SKIN","image":"AAAA","model":"slim"}])")),
      "not json",
  };
  std::int64_t now = 1700000000;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    write_text(path(), text);
    LoadedAccountInfo loaded = load(++now);
    EXPECT_EQ(loaded.origin, AccountLoadOrigin::KeptAside);
    EXPECT_EQ(loaded.info, AccountInfo::default_store());
    EXPECT_EQ(loaded.backup_path, fs::path(path().string() + ".corrupt-" + std::to_string(now)));
    EXPECT_EQ(read_text(loaded.backup_path), text);
    EXPECT_FALSE(fs::exists(path()));
  }
}

TEST_F(AccountFileTest, WhatReadsDespiteOddities) {
  const std::pair<std::string, std::size_t> cases[] = {
      {store_with(stored_player(R"(,"avatar":["x"])")), 1},
      {R"({"players":[],"authServers":[],"isOauthProcessing":true})", 0},
      {" \n\t" + store_with("") + "\r\n", 0},
  };
  for (const auto& [text, players] : cases) {
    SCOPED_TRACE(text);
    write_text(path(), text);
    LoadedAccountInfo loaded = load();
    EXPECT_EQ(loaded.origin, AccountLoadOrigin::Stored);
    EXPECT_EQ(loaded.info.players.size(), players);
    EXPECT_TRUE(loaded.info.auth_servers.empty()) << "a loaded store keeps exactly its own servers";
  }
}

TEST_F(AccountFileTest, TwoUnreadableStartsInOneSecondKeepBothBackups) {
  write_text(path(), "first");
  EXPECT_EQ(load(42).backup_path, fs::path(path().string() + ".corrupt-42"));
  write_text(path(), "second");
  EXPECT_EQ(load(42).backup_path, fs::path(path().string() + ".corrupt-42-1"));
  write_text(path(), "third");
  EXPECT_EQ(load(42).backup_path, fs::path(path().string() + ".corrupt-42-2"));
  EXPECT_EQ(read_text(path().string() + ".corrupt-42"), "first");
  EXPECT_EQ(read_text(path().string() + ".corrupt-42-1"), "second");
  EXPECT_EQ(read_text(path().string() + ".corrupt-42-2"), "third");
}

TEST_F(AccountFileTest, AFifoInThePlaceOfTheStoreIsSetAsideWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  LoadedAccountInfo loaded = load(7);
  EXPECT_EQ(loaded.origin, AccountLoadOrigin::KeptAside);
  struct stat st {};
  ASSERT_EQ(::lstat(loaded.backup_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(AccountFileTest, AFileThatCannotBeKeptAsideIsLeftAsItIs) {
  write_text(path(), "broken");
  utils::StepFaultFileOps stopped(1, utils::StepFaultFileOps::Mode::Stop);
  LoadedAccountInfo loaded = load_account_info(path(), cipher_, 5, stopped);
  EXPECT_EQ(loaded.origin, AccountLoadOrigin::Unkeepable);
  EXPECT_EQ(read_text(path()), "broken");
  EXPECT_EQ(names(), std::vector<std::string>{"olvex.account.json"});
}

TEST_F(AccountFileTest, TokensAreProtectedAtRestAndPlainOnesStillRead) {
  write_text(path(), R"({"players":[)" + stored_player() +
                         R"(],"authServers":[],"vkelmSession":{"access_token":"s-access","refresh_token":"s-refresh"},)"
                         R"("isOauthProcessing":false})");
  LoadedAccountInfo loaded = load();
  ASSERT_EQ(loaded.origin, AccountLoadOrigin::Stored);
  ASSERT_EQ(loaded.info.players.size(), 1u);
  EXPECT_EQ(loaded.info.players[0].access_token, "plain-access");
  ASSERT_TRUE(save_account_info(loaded.info, path(), cipher_));
  const std::string saved = read_text(path());
  for (const char* secret : {"plain-access", "plain-refresh", "s-access", "s-refresh"}) {
    EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(saved.find(std::string(kProtectedPrefix)), std::string::npos);

  // The same key reads them back; another key reads them as absent and keeps the players.
  EXPECT_EQ(load().info, loaded.info);
  auto other = load_account_info(path(), TokenCipher(key_of(9)), 1);
  ASSERT_EQ(other.origin, AccountLoadOrigin::Stored);
  ASSERT_EQ(other.info.players.size(), 1u);
  EXPECT_FALSE(other.info.players[0].access_token);
  EXPECT_FALSE(other.info.players[0].refresh_token);
  ASSERT_TRUE(other.info.vkelm_session);
  EXPECT_EQ(other.info.vkelm_session->access_token, "");
  EXPECT_EQ(cipher_.unprotect(std::string(kProtectedPrefix) + "####"), std::nullopt);
  EXPECT_EQ(cipher_.unprotect("plain"), "plain");
}

TEST_F(AccountFileTest, LoadThenSaveDiffersOnlyInTheProtectedValues) {
  Texture texture = skin(opaque(64, 32));
  texture.model = SkinModel::Slim;
  texture.source_hash = "abc";
  PlayerInfo player = offline_player("Alex", "11111111-2222-3333-4444-555555555555");
  player.access_token = "token";
  player.access_token_expires = utils::parse_rfc3339("2030-01-01T00:00:00.250Z");
  player.textures = {texture, skin(opaque(64, 32), TextureType::Cape)};
  AccountInfo info = AccountInfo::default_store();
  info.players.push_back(player);
  info.auth_servers.push_back({"https://auth.example/", "id", SortedDocument{*json::parse(R"({"z":1,"a":{"y":2,"b":3}})")}, 9});
  info.vkelm_account = VkelmAccount{"s", "u", "a", "g", 1, 2, {{"0f8fad5bd9cb469fa16570867728950e", "P", true}}, {}, "t", player.id};
  info.vkelm_session = VkelmSession{"access", std::nullopt};

  ASSERT_TRUE(save_account_info(info, path(), cipher_));
  const std::string first = read_text(path());
  EXPECT_NE(first.find(R"("metadata": {
        "a": {
          "b": 3,
          "y": 2
        },
        "z": 1
      })"), std::string::npos) << first;
  LoadedAccountInfo loaded = load();
  ASSERT_EQ(loaded.origin, AccountLoadOrigin::Stored);
  EXPECT_EQ(loaded.info, info);
  ASSERT_TRUE(save_account_info(loaded.info, path(), cipher_));
  const std::string second = read_text(path());
  const std::regex protected_value(std::string(kProtectedPrefix) + "[A-Za-z0-9+/=]*");
  EXPECT_NE(first, second) << "fresh nonces";
  EXPECT_EQ(std::regex_replace(first, protected_value, "P"), std::regex_replace(second, protected_value, "P"));
}

TEST_F(AccountFileTest, ASaveStoppedAtAnyStepLeavesTheOldOrTheNewStore) {
  AccountInfo old_store = AccountInfo::default_store();
  old_store.players.push_back(offline_player("Old", "0f8fad5b-d9cb-469f-a165-70867728950e"));
  ASSERT_TRUE(save_account_info(old_store, path(), cipher_));
  const std::string old_text = read_text(path());
  AccountInfo new_store = old_store;
  new_store.players.push_back(offline_player("New", "11111111-2222-3333-4444-555555555555"));

  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(save_account_info(new_store, path(), cipher_, counter));
  const std::size_t steps = counter.steps();
  ASSERT_TRUE(save_account_info(old_store, path(), cipher_));
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    utils::StepFaultFileOps stop(step, utils::StepFaultFileOps::Mode::Stop);
    (void)save_account_info(new_store, path(), cipher_, stop);
    const AccountInfo on_disk = load().info;
    EXPECT_TRUE(on_disk == old_store || on_disk == new_store);
    EXPECT_GE(on_disk.players.size(), 1u) << "no player is lost";
    ASSERT_TRUE(save_account_info(old_store, path(), cipher_));
  }
}

TEST_F(AccountFileTest, TheTokenKeyIsMadeOnceWithOwnerOnlyAccess) {
  const fs::path folder = dir_ / "config";
  auto first = load_or_create_token_key(folder);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat((folder / kTokenKeyFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const std::string sealed = first->protect("secret");
  auto again = load_or_create_token_key(folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unprotect(sealed), "secret");

  // A damaged key is replaced; what it protected reads as absent.
  write_text(folder / kTokenKeyFileName, "short");
  auto replaced = load_or_create_token_key(folder);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->unprotect(sealed), std::nullopt);
  EXPECT_EQ(fs::file_size(folder / kTokenKeyFileName), 32u);
}

}  // namespace
}  // namespace olvex::account
