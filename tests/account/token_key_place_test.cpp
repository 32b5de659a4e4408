// Where the token key lives: moved from "token.key" to the keyring only once the keyring gives
// it back, the file kept wherever the keyring fails, and no key made over one the keyring holds
// but cannot give this run. The keyring is a fake here; tests/account/token_keyring_test.cpp runs
// the real one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/account_file.hpp"
#include "account/account_state.hpp"
#include "account/token_protection.hpp"
#include "account_test_support.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/hex.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;

// One item per attribute set; each call may be made to fail.
class FakeKeyring final : public platform::SecretStore {
 public:
  utils::Result<std::optional<std::string>, std::string> lookup(const Attributes& attributes) override {
    ++lookups;
    calls_alone += in_session == 0;
    if (unreachable) return utils::fail(std::string("the session has no bus"));
    auto found = items.find(attributes);
    if (found == items.end()) return std::optional<std::string>();
    if (gives_back) return std::optional<std::string>(*gives_back);
    return std::optional<std::string>(found->second);
  }
  utils::Result<void, std::string> store(const Attributes& attributes, const std::string&,
                                         const std::string& secret) override {
    ++stores;
    calls_alone += in_session == 0;
    if (unreachable || refuses_store) return utils::fail(std::string("the keyring is locked"));
    items[attributes] = secret;
    return utils::ok;
  }
  void in_one_session(const std::function<void(SecretStore&)>& calls) override {
    ++sessions;
    ++in_session;
    calls(*this);
    --in_session;
  }

  std::map<Attributes, std::string> items;
  bool unreachable = false;
  bool refuses_store = false;
  // What a lookup answers for a stored item, in place of what was stored.
  std::optional<std::string> gives_back;
  int lookups = 0;
  int stores = 0;
  int sessions = 0;
  // Calls made outside a session, each of which would open one of its own.
  int calls_alone = 0;
  int in_session = 0;
};

class TokenKeyPlaceTest : public ::testing::Test {
 protected:
  fs::path config() const { return dir_ / "config"; }
  fs::path data() const { return dir_ / "data"; }
  fs::path key_file() const { return config() / kTokenKeyFileName; }
  fs::path marker() const { return config() / kTokenKeyringMarkerName; }
  std::string file_key_hex() const { return utils::hex_lower(utils::read_file(key_file()).value()); }
  const std::string* held() const {
    auto found = keyring_.items.find(token_key_attributes(data()));
    return found == keyring_.items.end() ? nullptr : &found->second;
  }

  olvex::test::TempDir dir_;
  FakeKeyring keyring_;
};

TEST_F(TokenKeyPlaceTest, AFileKeyMovesOnlyWhenTheKeyringGivesItBack) {
  ASSERT_TRUE(load_or_create_token_key(config()));
  const std::string hex = file_key_hex();
  const std::string sealed = load_or_create_token_key(config())->protect("token");
  struct Case {
    const char* name;
    std::function<void(FakeKeyring&)> set_up;
    TokenKeyPlace place;
  };
  const Case cases[] = {
      {"no keyring", [](FakeKeyring& k) { k.unreachable = true; }, TokenKeyPlace::file},
      {"a locked keyring", [](FakeKeyring& k) { k.refuses_store = true; }, TokenKeyPlace::file},
      {"another key read back", [](FakeKeyring& k) { k.gives_back = std::string(64, '0'); }, TokenKeyPlace::file},
      {"the keyring answers", [](FakeKeyring&) {}, TokenKeyPlace::keyring},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyring_ = FakeKeyring();
    c.set_up(keyring_);
    auto key = load_token_key(config(), data(), &keyring_);
    ASSERT_TRUE(key) << key.error().to_string();
    EXPECT_EQ(key->place, c.place);
    EXPECT_EQ(key->cipher.unprotect(sealed), "token");
    EXPECT_EQ(fs::exists(key_file()), c.place == TokenKeyPlace::file);
    EXPECT_EQ(fs::exists(marker()), c.place == TokenKeyPlace::keyring);
  }
  ASSERT_NE(held(), nullptr);
  EXPECT_EQ(*held(), hex);
  EXPECT_EQ(token_key_attributes(data()),
            (platform::SecretStore::Attributes{{"application", "Olvex"}, {"data-folder", data().string()}}));

  // The next start reads it from the keyring and writes no file.
  auto next = load_token_key(config(), data(), &keyring_);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->place, TokenKeyPlace::keyring);
  EXPECT_EQ(next->cipher.unprotect(sealed), "token");
  EXPECT_FALSE(fs::exists(key_file()));
}

// A session with the keyring costs a connection and a key exchange with its service: a start
// opens one, whether it moves the key from the file (looked up, stored, read back), makes a key
// and moves it, or reads it from the keyring.
TEST_F(TokenKeyPlaceTest, AStartAsksTheKeyringOverOneSession) {
  const struct {
    const char* name;
    std::function<void()> set_up;
    int stores;
  } cases[] = {
      {"the key in the file", [this] { ASSERT_TRUE(load_or_create_token_key(config())); }, 1},
      {"no key anywhere", [] {}, 1},
      {"the key in the keyring", [this] { ASSERT_TRUE(load_token_key(config(), data(), &keyring_)); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config());
    keyring_ = FakeKeyring();
    c.set_up();
    const FakeKeyring before = keyring_;
    auto key = load_token_key(config(), data(), &keyring_);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->place, TokenKeyPlace::keyring);
    EXPECT_EQ(keyring_.sessions - before.sessions, 1);
    EXPECT_EQ(keyring_.calls_alone, 0);
    EXPECT_EQ(keyring_.stores - before.stores, c.stores);
    EXPECT_GE(keyring_.lookups - before.lookups, 1 + c.stores);
  }
}

TEST_F(TokenKeyPlaceTest, AKeyringThatCannotBeReachedGetsNoKeyMadeOverIt) {
  ASSERT_TRUE(load_token_key(config(), data(), &keyring_));
  ASSERT_TRUE(fs::exists(marker()));
  const std::string hex = *held();
  const std::string sealed = load_token_key(config(), data(), &keyring_)->cipher.protect("token");

  keyring_.unreachable = true;
  for (platform::SecretStore* keyring : {static_cast<platform::SecretStore*>(&keyring_),
                                         static_cast<platform::SecretStore*>(nullptr)}) {
    auto key = load_token_key(config(), data(), keyring);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->place, TokenKeyPlace::unreachable);
    EXPECT_EQ(key->cipher.unprotect(sealed), std::nullopt);
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_TRUE(fs::exists(marker()));
  }
  keyring_.unreachable = false;
  EXPECT_EQ(*held(), hex);
  EXPECT_EQ(load_token_key(config(), data(), &keyring_)->cipher.unprotect(sealed), "token");

  // A keyring that answers without the key has lost it: a fresh key takes its place.
  keyring_.items.clear();
  auto fresh = load_token_key(config(), data(), &keyring_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->place, TokenKeyPlace::keyring);
  EXPECT_EQ(fresh->cipher.unprotect(sealed), std::nullopt);
  ASSERT_NE(held(), nullptr);
  EXPECT_NE(*held(), hex);
}

// With neither the file nor the marker (the marker removed by hand, say), the key the keyring
// holds for this folder is taken, never written over by a new one.
TEST_F(TokenKeyPlaceTest, AKeyTheKeyringHoldsIsTakenWhenTheMarkerIsGone) {
  ASSERT_TRUE(load_token_key(config(), data(), &keyring_));
  const std::string hex = *held();
  const std::string sealed = load_token_key(config(), data(), &keyring_)->cipher.protect("token");
  fs::remove(marker());
  ASSERT_FALSE(fs::exists(key_file()));

  auto key = load_token_key(config(), data(), &keyring_);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->place, TokenKeyPlace::keyring);
  EXPECT_EQ(key->cipher.unprotect(sealed), "token");
  EXPECT_EQ(*held(), hex);
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(TokenKeyPlaceTest, ARunWithoutTheKeyLeavesTheStoredTokensAsTheyAre) {
  ASSERT_TRUE(load_token_key(config(), data(), &keyring_));
  AccountInfo info = AccountInfo::default_store();
  PlayerInfo player = testing::offline_player("Alex", "11111111-2222-3333-4444-555555555555");
  player.access_token = "alex-access";
  info.players.push_back(player);
  const TokenCipher cipher = load_token_key(config(), data(), &keyring_)->cipher;
  ASSERT_TRUE(save_account_info(info, account_file_path(data()), cipher));
  const std::string before = utils::read_file(account_file_path(data())).value();

  keyring_.unreachable = true;
  shell::test::TestShell shell;
  shell::App app = shell.build();
  ASSERT_TRUE(open_account_store(app.handle(), data(), config(), 1700000000, &keyring_));
  {
    auto accounts = app.handle().state<ManagedAccountInfo>().lock();
    ASSERT_TRUE(accounts);
    ASSERT_EQ((*accounts)->players.size(), 1u);
    // Sign-in is asked again: the token does not open in this run.
    EXPECT_FALSE((*accounts)->players.front().access_token);
    EXPECT_FALSE(save_account_store(app.handle(), **accounts));
  }
  EXPECT_EQ(utils::read_file(account_file_path(data())).value(), before);
  keyring_.unreachable = false;
  EXPECT_EQ(read_account_info(account_file_path(data()), cipher).players.front().access_token, "alex-access");
}

}  // namespace
}  // namespace olvex::account
