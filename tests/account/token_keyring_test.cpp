// The token key in the desktop's keyring, through the launcher's front door: `olvex host` in a
// temporary home with a private session bus of its own (support/session_bus.hpp) and a real
// gnome-keyring-daemon on it, unlocked with a test password; `secret-tool` reads the keyring
// as any program of the session would.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "account/account_file.hpp"
#include "account/account_info.hpp"
#include "account/token_protection.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/hex.hpp"

namespace olvex::account {
namespace {

using olvex::test::HostDriver;

constexpr const char* kAccessToken = "access-token-of-the-test";
constexpr const char* kRefreshToken = "refresh-token-of-the-test";

// A keyring daemon on a private session bus, ended (by its id) with the fixture, before the bus.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    if (!bus_.running()) return;
    address_ = bus_.address();
    keyring_pid_ = pid_of(olvex::test::command_output(
        "cd '" + dir_.path().string() + "' && " + env_prefix() +
        " sh -c \"printf testpass | gnome-keyring-daemon --unlock --components=secrets --foreground"
        " >keyring.log 2>&1 & echo \\$!\""));
    ready_ = keyring_pid_ > 0 && olvex::test::eventually(
                                                     [&] {
                                                       return olvex::test::command_output(
                                                                  env_prefix() +
                                                                  " dbus-send --session --print-reply "
                                                                  "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                                                  "org.freedesktop.DBus.NameHasOwner "
                                                                  "string:org.freedesktop.secrets")
                                                                  .find("boolean true") != std::string::npos;
                                                     },
                                                     std::chrono::seconds(20));
    // The daemon owns its name before its default collection is made and unlocked: an item
    // stored earlier than that lands where the launcher's next search does not find it. A probe
    // item stored and read back by another program tells that the collection is in place.
    ready_ = ready_ && olvex::test::eventually(
                           [&] {
                             tool("sh -c \"printf probe | secret-tool store --label=probe olvex-test probe\"");
                             return tool("secret-tool lookup olvex-test probe") == "probe";
                           },
                           std::chrono::seconds(20));
    if (ready_) tool("secret-tool clear olvex-test probe");
  }
  ~PrivateKeyring() {
    if (keyring_pid_ > 0) ::kill(keyring_pid_, SIGTERM);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  // `secret-tool lookup` of the launcher's item; empty when it finds none.
  std::string lookup(const std::filesystem::path& data_folder) const {
    return olvex::test::command_output(env_prefix() + " secret-tool lookup application Olvex data-folder '" +
                                       data_folder.string() + "'");
  }
  std::string tool(const std::string& args) const { return olvex::test::command_output(env_prefix() + " " + args); }

 private:
  static pid_t pid_of(const std::string& text) {
    try {
      return static_cast<pid_t>(std::stol(text));
    } catch (...) {
      return -1;
    }
  }
  std::string env_prefix() const {
    return "env DBUS_SESSION_BUS_ADDRESS='" + address_ + "' XDG_RUNTIME_DIR='" + (dir_ / "run").string() +
           "' XDG_DATA_HOME='" + (dir_ / "data").string() + "' HOME='" + dir_.path().string() + "'";
  }

  olvex::test::PrivateSessionBus bus_;
  olvex::test::TempDir dir_{"olvex-keyring"};
  std::string address_;
  pid_t keyring_pid_ = -1;
  bool ready_ = false;
};

class TokenKeyringTest : public ::testing::Test {
 protected:
  static std::filesystem::path data_dir(const HostDriver& host) { return host.home().root() / "home/.local/share/Olvex"; }
  // The configuration, and the key beside it, live in the data folder.
  static std::filesystem::path config_dir(const HostDriver& host) { return data_dir(host); }
  static std::filesystem::path key_file(const HostDriver& host) { return config_dir(host) / kTokenKeyFileName; }

  // A store with one signed-in player, protected under the key in "token.key", as an earlier
  // run left it.
  static void store_player(const HostDriver& host) {
    AccountInfo info;
    PlayerInfo player;
    player.id = "player-1";
    player.name = "Steve";
    player.access_token = kAccessToken;
    player.refresh_token = kRefreshToken;
    info.players.push_back(player);
    auto cipher = load_or_create_token_key(config_dir(host));
    ASSERT_TRUE(cipher);
    ASSERT_TRUE(save_account_info(info, account_file_path(data_dir(host)), *cipher));
  }
  // The player's tokens as the store on disk holds them, opened under `key` (hexadecimal).
  static std::optional<std::string> stored_access_token(const HostDriver& host, const std::string& key_hex) {
    TokenCipher::Key key{};
    if (key_hex.size() != 64) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(std::stoi(key_hex.substr(2 * i, 2), nullptr, 16));
    AccountInfo info = read_account_info(account_file_path(data_dir(host)), TokenCipher(key));
    if (info.players.empty()) return std::nullopt;
    return info.players.front().access_token;
  }
  static std::size_t listed_players(HostDriver& host) {
    auto list = host.call("retrieve_player_list");
    EXPECT_TRUE(list.ok) << json::to_compact_string(list.value);
    return list.ok && list.value.is_array() ? list.value.as_array().size() : 0;
  }
  // A launcher run on the same home, to its end.
  static void run_once(const HostDriver& host, const std::map<std::string, std::string>& env) {
    auto run = olvex::test::run_launcher({"invoke", "retrieve_player_list"}, host.home(), env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find(kAccessToken), std::string::npos);
  }
  // Runs the launcher until the key has left the file, at most a few times. Under a heavy load
  // gnome-keyring-daemon has been seen to leave an item it has just made out of the storing
  // client's next search for a while; the launcher then keeps the file (nothing lost) and the
  // next run, finding the key in the keyring, finishes the move.
  static void run_until_moved(const HostDriver& host, const std::map<std::string, std::string>& env) {
    constexpr int kRunsForTheMove = 3;
    for (int run = 0; run < kRunsForTheMove && std::filesystem::exists(key_file(host)); ++run) run_once(host, env);
  }
  // No token and no key reaches the launcher's logs.
  static void expect_no_secret_logged(const HostDriver& host, const std::string& key_hex) {
    const std::string logs = host.home().launcher_logs();
    EXPECT_EQ(logs.find(kAccessToken), std::string::npos);
    EXPECT_EQ(logs.find(kRefreshToken), std::string::npos);
    EXPECT_EQ(logs.find(key_hex), std::string::npos);
  }
};

TEST_F(TokenKeyringTest, TheKeyMovesToTheKeyringAndThePlayersStillLoad) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << "no private session bus with a keyring";
  const std::map<std::string, std::string> bus = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
  HostDriver::Options options;
  options.env = bus;
  HostDriver host(options);
  // The first launcher made the key in the file; the test's store is written under it.
  ASSERT_EQ(listed_players(host), 0u);
  host.close_input();
  ASSERT_EQ(host.wait_exit(), 0);
  // That run moved the key already; give it back to the file, as an older build left it.
  run_until_moved(host, bus);
  std::string key_hex = keyring.lookup(data_dir(host));
  ASSERT_EQ(key_hex.size(), 64u) << key_hex;
  EXPECT_FALSE(std::filesystem::exists(key_file(host)));
  keyring.tool("secret-tool clear application Olvex data-folder '" + data_dir(host).string() + "'");
  std::filesystem::remove(config_dir(host) / kTokenKeyringMarkerName);
  ASSERT_TRUE(keyring.lookup(data_dir(host)).empty());
  store_player(host);
  const std::string file_key = utils::hex_lower(utils::read_file(key_file(host)).value());

  run_until_moved(host, bus);
  key_hex = keyring.lookup(data_dir(host));
  EXPECT_EQ(key_hex, file_key);
  EXPECT_FALSE(std::filesystem::exists(key_file(host)));
  EXPECT_TRUE(std::filesystem::exists(config_dir(host) / kTokenKeyringMarkerName));
  EXPECT_EQ(stored_access_token(host, key_hex), kAccessToken);

  // The next run reads the key from the keyring: the player and the tokens are still there.
  run_once(host, bus);
  EXPECT_EQ(stored_access_token(host, key_hex), kAccessToken);

  // A run without the keyring makes no key over it and leaves the stored tokens as they are.
  run_once(host, {});
  EXPECT_FALSE(std::filesystem::exists(key_file(host)));
  EXPECT_EQ(stored_access_token(host, key_hex), kAccessToken);
  // With the keyring again, everything is as it was.
  run_once(host, bus);
  EXPECT_EQ(keyring.lookup(data_dir(host)), key_hex);
  EXPECT_EQ(stored_access_token(host, key_hex), kAccessToken);
  expect_no_secret_logged(host, key_hex);
  EXPECT_NE(host.home().launcher_logs().find("The token key was moved to the desktop's keyring"), std::string::npos);
}

// The calls sent to the keyring's service while it runs, as `dbus-monitor` prints them.
class ServiceCalls {
 public:
  explicit ServiceCalls(const PrivateKeyring& keyring) {
    const auto script = dir_ / "monitor.sh";
    std::ofstream(script) << "dbus-monitor --session \"type='method_call',destination='org.freedesktop.secrets'\" "
                             ">\"$1\" 2>&1 &\necho $!\n";
    try {
      pid_ = static_cast<pid_t>(std::stol(keyring.tool("sh '" + script.string() + "' '" + log().string() + "'")));
    } catch (...) {
      return;
    }
    // A monitor gives up its name once it monitors.
    ready_ = olvex::test::eventually([&] { return text().find("member=NameLost") != std::string::npos; });
  }
  ~ServiceCalls() { stop(); }
  ServiceCalls(const ServiceCalls&) = delete;
  ServiceCalls& operator=(const ServiceCalls&) = delete;

  bool ready() const { return ready_; }
  // Ends the monitor: every call printed by then is in its log.
  void stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pid_ = -1;
  }
  std::size_t count(const std::string& member) const {
    const std::string text = this->text();
    const std::string wanted = "; member=" + member + "\n";
    std::size_t n = 0;
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path log() const { return dir_ / "calls.log"; }
  std::string text() const {
    auto bytes = utils::read_file(log());
    return bytes ? *bytes : std::string();
  }

  olvex::test::TempDir dir_{"olvex-keyring-calls"};
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Moving the key asks the keyring three times (looked up, stored, read back), over one session
// with its service: a session costs a key exchange with it.
TEST_F(TokenKeyringTest, TheMoveOpensOneSessionWithTheKeyring) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << "no private session bus with a keyring";
  const std::map<std::string, std::string> bus = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
  // A run without the bus leaves the key in the file.
  HostDriver host;
  ASSERT_EQ(listed_players(host), 0u);
  host.close_input();
  ASSERT_EQ(host.wait_exit(), 0);
  ASSERT_TRUE(std::filesystem::exists(key_file(host)));

  ServiceCalls calls(keyring);
  ASSERT_TRUE(calls.ready()) << "dbus-monitor did not start";
  run_once(host, bus);
  // The monitor is handed each call as the bus routes it, a moment after.
  EXPECT_TRUE(olvex::test::eventually([&] { return calls.count("SearchItems") >= 3; }, std::chrono::seconds(5)));
  calls.stop();
  EXPECT_EQ(calls.count("OpenSession"), 1u);
  EXPECT_EQ(calls.count("CreateItem"), 1u);
  EXPECT_EQ(calls.count("SearchItems"), 3u);
}

TEST_F(TokenKeyringTest, AnotherProgramsItemIsNeverTaken) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << "no private session bus with a keyring";
  HostDriver::Options options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
  HostDriver host(options);
  // An item with the launcher's attributes and one more belongs to another program.
  const std::string theirs = std::string(64, 'a');
  keyring.tool("sh -c \"printf " + theirs + " | secret-tool store --label=theirs application Olvex data-folder '" +
               data_dir(host).string() + "' owner other\"");
  ASSERT_EQ(listed_players(host), 0u);
  host.close_input();
  ASSERT_EQ(host.wait_exit(), 0);
  EXPECT_EQ(keyring.tool("secret-tool lookup application Olvex data-folder '" + data_dir(host).string() +
                         "' owner other"),
            theirs);
  // The launcher's own item was made beside it, with another key.
  const std::string mine = keyring.tool("sh -c \"secret-tool search --all application Olvex data-folder '" +
                                        data_dir(host).string() + "' 2>&1 | grep -c '^secret = '\"");
  EXPECT_EQ(mine, "2\n");
}

TEST_F(TokenKeyringTest, WithoutABusTheFileStaysTheStore) {
  HostDriver host;
  ASSERT_EQ(listed_players(host), 0u);
  host.close_input();
  ASSERT_EQ(host.wait_exit(), 0);
  auto key = utils::read_file(key_file(host));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(std::filesystem::status(key_file(host)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(config_dir(host) / kTokenKeyringMarkerName));
  store_player(host);
  run_once(host, {});
  EXPECT_EQ(stored_access_token(host, utils::hex_lower(*key)), kAccessToken);
  EXPECT_NE(host.home().launcher_logs().find("The token key stays in token.key: the session has no bus"),
            std::string::npos)
      << host.home().launcher_logs();
}

}  // namespace
}  // namespace olvex::account
