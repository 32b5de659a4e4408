// The start-up save of the account store: a start that finds the file exactly as a save would
// write it (but for fresh nonces) leaves it alone; every other start writes it, so missing and
// unusable stores still get the defaults and plain tokens still get protected.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "account/account_state.hpp"
#include "account_test_support.hpp"
#include "shell/shell_test_app.hpp"
#include "utils/codec/api.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using namespace testing;

struct FileId {
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                static_cast<mode_t>(st.st_mode & 07777)};
}

// An old modification time, so a rewrite shows even on a file system with coarse timestamps.
void age(const fs::path& path) {
  const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

AccountInfo store_with_tokens() {
  PlayerInfo player = offline_player("Alex", "11111111-2222-3333-4444-555555555555");
  player.access_token = "alex-access";
  player.refresh_token = "alex-refresh";
  player.textures = {skin(opaque(64, 32))};
  AccountInfo info = AccountInfo::default_store();
  info.players.push_back(player);
  info.vkelm_session = VkelmSession{"session-access", "session-refresh"};
  return info;
}

std::string pretty(const AccountInfo& info) { return codec::encode_pretty(info).value(); }

class AccountStartupSaveTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }
  fs::path store_path() const { return account_file_path(data_dir()); }
  TokenCipher cipher() const { return load_or_create_token_key(config_dir()).value(); }

  // One start's set-up row; answers the store it registered.
  AccountInfo start() {
    shell::App app = shell_.build();
    EXPECT_TRUE(open_account_store(app.handle(), data_dir(), config_dir(), 1700000000));
    return **app.handle().state<ManagedAccountInfo>().lock();
  }

  void plant(const std::string& text, mode_t mode = 0600) {
    write_text(store_path(), text);
    ASSERT_EQ(::chmod(store_path().c_str(), mode), 0);
    age(store_path());
  }

  shell::test::TestShell shell_;
};

TEST_F(AccountStartupSaveTest, AStartThatChangesNothingLeavesTheFileAlone) {
  const std::pair<const char*, AccountInfo> cases[] = {
      {"the default store", AccountInfo::default_store()},
      {"players, a session and protected tokens", store_with_tokens()},
  };
  for (const auto& [name, info] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save_account_info(info, store_path(), cipher()));
    age(store_path());
    const std::string bytes = read_text(store_path());
    const auto before = file_id(store_path());
    ASSERT_TRUE(before);

    EXPECT_EQ(start(), info);
    EXPECT_EQ(file_id(store_path()), before);
    EXPECT_EQ(read_text(store_path()), bytes);
    EXPECT_EQ(start(), info) << "and again";
    EXPECT_EQ(file_id(store_path()), before);
  }
}

TEST_F(AccountStartupSaveTest, AStartWritesTheStoreWhenASaveWouldChangeIt) {
  const AccountInfo tokens = store_with_tokens();
  const std::string protected_text = [&] {
    AccountInfo info = tokens;
    EXPECT_TRUE(save_account_info(info, store_path(), cipher()));
    return read_text(store_path());
  }();
  const std::string protected_under_other_key = [&] {
    TokenCipher other(TokenCipher::Key{9});
    return account_info_file_text(tokens, other).value();
  }();
  AccountInfo without_tokens = tokens;
  without_tokens.players[0].access_token.reset();
  without_tokens.players[0].refresh_token.reset();
  without_tokens.vkelm_session->access_token = "";
  without_tokens.vkelm_session->refresh_token.reset();
  AccountInfo one_plain_token = tokens;
  one_plain_token.players[0].refresh_token = cipher().protect("alex-refresh");
  one_plain_token.vkelm_session->access_token = cipher().protect("session-access");
  one_plain_token.vkelm_session->refresh_token = cipher().protect("session-refresh");
  // Only the player's access token is left plain.

  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    mode_t mode;
    AccountInfo expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, 0600, AccountInfo::default_store()},
      {"not the store's JSON", std::string("not json"), 0600, AccountInfo::default_store()},
      {"every token plain", pretty(tokens), 0600, tokens},
      {"one token plain", pretty(one_plain_token), 0600, tokens},
      {"tokens of another key", protected_under_other_key, 0600, without_tokens},
      {"the saved record, compact", codec::encode_compact(tokens).value(), 0600, tokens},
      {"the saved bytes plus a final newline", protected_text + "\n", 0600, tokens},
      {"the saved bytes, readable by others", protected_text, 0644, tokens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    std::optional<FileId> before;
    if (c.text) {
      plant(*c.text, c.mode);
      before = file_id(store_path());
      ASSERT_TRUE(before);
    }

    EXPECT_EQ(start(), c.expected);
    const auto after = file_id(store_path());
    ASSERT_TRUE(after);
    if (before) {
      EXPECT_NE(after->inode, before->inode);
      EXPECT_NE(after->mtime_ns, before->mtime_ns);
    }
    EXPECT_EQ(after->mode, 0600u);
    const std::string written = read_text(store_path());
    for (const char* secret : {"alex-access", "alex-refresh", "session-access", "session-refresh"}) {
      EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }
    // What this start wrote is what the next start leaves alone.
    const auto written_id = file_id(store_path());
    EXPECT_EQ(start(), c.expected);
    EXPECT_EQ(file_id(store_path()), written_id);
  }
}

}  // namespace
}  // namespace olvex::account
