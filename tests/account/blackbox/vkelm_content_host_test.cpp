// The platform's content commands through the launcher itself (`olvex invoke` and `olvex host`)
// against TLS fakes of the platform and of Minecraft services, on stores the tests write: a
// platform player of the built-in "/skinapi/" server, an offline and a Microsoft player, and
// local skin backups. Exact paths, queries and bodies; the wardrobe's backups judged by a
// second PNG reading and base64 in Python; the upload read by email's parser; every refusal
// before any request; no token in any file or output of the home, the launcher's log included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_info.hpp"
#include "account/platform_settings.hpp"
#include "account/skin_backup.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/multipart_reader.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/node_peer.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/json/value.hpp"
#include "utils/utc_time.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;

// Exercises the content commands at two levels. The first fixture starts a new launcher process
// for each command, and the second, built on it, keeps one host running so that changes to players
// can be followed from step to step. Both route the launcher's connections to one recording
// server, and many checks compare its request count before and after a command to show what was or
// was not sent. Output is collected along the way and searched for tokens at the end, together
// with the files of the home.
constexpr const char* kPlatformId = "Kelm:3RDPARTY:0f8fad5b-d9cb-469f-a165-70867728950e";
// The UUID of kPlatformId without its dashes, the form the platform's profile paths use.
constexpr const char* kPlatformUuid = "0f8fad5bd9cb469fa16570867728950e";
constexpr const char* kOfflineId = "Alex:OFFLINE:11111111-2222-3333-4444-555555555555";
constexpr const char* kMicrosoftId = "Max:MICROSOFT:66666666-7777-8888-9999-000000000000";
// Also a third-party player, but of a different server, so it shows that the player type alone
// does not open the platform's commands.
constexpr const char* kOtherServerId = "Eve:3RDPARTY:22222222-3333-4444-5555-666666666666";
// These must stay equal to the tokens write_store() puts into the store; otherwise the search for
// leaks would look for text that never existed.
const std::vector<std::string> kSecrets = {"secret-access-1", "secret-refresh-1", "secret-mc-1"};

fs::path data_folder(const test::TempHome& home) { return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex"; }

// An unreadable file gives empty text, which backups() then counts as no index at all.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
// Runs the Python script as an independent second implementation. What it prints comes back with
// its final newline, so callers either remove it or compare with text such as "same\n".
std::string peer(const std::string& args) {
  return test::command_output(python() + " '" + (test::peers_folder() / "texture_peer.py").string() + "' " + args);
}
// Single quotes carry spaces through the shell; the path itself must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The file arrives as characters while the decoder takes bytes, hence the cast. The span merely
// points into bytes, which therefore has to live until decoding is done.
Texture skin_of(const std::string& png_file, SkinModel model) {
  const std::string bytes = test::read_data_file(png_file);
  Texture texture;
  texture.texture_type = TextureType::Skin;
  texture.image = utils::image::decode_image(std::span<const std::uint8_t>(
                                                 reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                      .value();
  texture.model = model;
  return texture;
}

// The three players; the platform account and session only when `signed_in`.
void write_store(const test::TempHome& home, bool signed_in) {
  // Starts from the default store, so whatever is not set below has the same value as in a new
  // installation.
  AccountInfo store = AccountInfo::default_store();
  PlayerInfo platform;
  platform.id = kPlatformId;
  platform.name = "Kelm";
  platform.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  platform.player_type = PlayerType::ThirdParty;
  // This address is what makes the player a platform player; the fourth player has the same type
  // but another address.
  platform.auth_server_url = builtin_server_root();
  platform.access_token = "secret-access-1";
  platform.refresh_token = "secret-refresh-1";
  platform.textures = {skin_of("images/png/rgba_4x3.png", SkinModel::Default)};
  PlayerInfo offline;
  offline.id = kOfflineId;
  offline.name = "Alex";
  offline.uuid = *utils::Uuid::parse("11111111-2222-3333-4444-555555555555");
  offline.player_type = PlayerType::Offline;
  offline.textures = {skin_of("images/png/grey_4x3.png", SkinModel::Slim)};
  PlayerInfo microsoft;
  microsoft.id = kMicrosoftId;
  microsoft.name = "Max";
  microsoft.uuid = *utils::Uuid::parse("66666666-7777-8888-9999-000000000000");
  microsoft.player_type = PlayerType::Microsoft;
  microsoft.access_token = "secret-mc-1";
  // 86400 seconds is one day ahead, so the token counts as current and the Microsoft steps are not
  // preceded by a renewal.
  microsoft.access_token_expires = utils::UtcTime{utils::UtcTime::now().seconds + 86400, 0};
  microsoft.textures = {skin_of("images/png/grey_alpha_4x3.png", SkinModel::Default)};
  PlayerInfo other;
  other.id = kOtherServerId;
  other.name = "Eve";
  other.uuid = *utils::Uuid::parse("22222222-3333-4444-5555-666666666666");
  other.player_type = PlayerType::ThirdParty;
  other.auth_server_url = "https://auth.example/api/yggdrasil/";
  store.players = {platform, offline, microsoft, other};
  // Without this block the players exist but nobody is signed in, which is how the wardrobe test
  // gets NOT_FOUND from a command that needs a session.
  if (signed_in) {
    VkelmAccount account;
    account.subject = "7";
    account.username = "Member";
    account.player_id = kPlatformId;
    store.vkelm_account = account;
    store.vkelm_session = VkelmSession{"secret-access-1", std::string("secret-refresh-1")};
  }
  fs::create_directories(data_folder(home));
  std::ofstream(data_folder(home) / "olvex.account.json", std::ios::binary) << codec::encode_pretty(store).value();
}

// Backups "a1".."d4" of the four PNG files (lengths 112, 95, 79 and 93 bytes: every remainder
// modulo 3), and "e5" whose picture is gone.
const std::vector<std::pair<std::string, std::string>> kBackupFiles = {
    {"a1", "images/png/palette_trns_4x3.png"},
    {"b2", "images/png/rgb16_4x3.png"},
    {"c3", "account/transparent_2x2.png"},
    {"d4", "images/png/rgba_4x3.png"},
};

// Backups a1 to d4 get a picture file and an index entry; all five entries belong to the offline
// player. The index order is the order of kBackupFiles, which the wardrobe test relies on when it
// compares by position.
void write_backups(const test::TempHome& home) {
  const fs::path folder = data_folder(home) / "skin-backups";
  fs::create_directories(folder / "textures");
  LocalSkinBackupIndex index;
  for (const auto& [id, file] : kBackupFiles) {
    std::ofstream(folder / "textures" / (id + ".png"), std::ios::binary) << test::read_data_file(file);
    // The date is built from the size before the insertion: a1 sees 0 and gets 2026-12-01, d4 sees
    // 3 and gets 2026-12-04. The fixed "0" in front fits up to nine entries.
    index.backups.push_back({id, kOfflineId, "Alex-" + id, id == "b2" ? SkinModel::Slim : SkinModel::Default,
                             "2026-12-0" + std::to_string(index.backups.size() + 1) + "T00:00:00+00:00"});
  }
  index.backups.push_back({"e5", kOfflineId, "Gone", SkinModel::Default, "2026-12-09T00:00:00+00:00"});
  std::ofstream(folder / "index.json", std::ios::binary) << codec::encode_pretty(index).value();
}

// Sets nothing but the body, so status and headers keep the defaults of Reply.
Reply body_reply(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

json::Value arg(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

// Shared ground for the content tests: one fake server, the environment that leads a launcher to
// it, and the text of what the launchers printed. Homes are left to the individual tests, which
// write their stores before the first command.
class VkelmContentHostTest : public ::testing::Test {
 protected:
  // The port is known once server_ exists, so the environment is put together in the body and not
  // in the initialiser list.
  VkelmContentHostTest() : server_(options()) {
    ca_.write_certificate(ca_file_.root() / "ca.pem");
    // Leaving the host and port parts in front empty applies the redirection to every connection,
    // so no request of these tests goes to the internet.
    env_ = {{"OLVEX_CONNECT_TO", "::127.0.0.1:" + std::to_string(server_.port())},
            {"OLVEX_CA_FILE", (ca_file_.root() / "ca.pem").string()}};
    server_.route("/textures/skin.png", body_reply(test::read_data_file("images/png/rgba_4x3.png")));
    server_.route("/textures/cape.png", body_reply(test::read_data_file("images/png/grey_4x3.png")));
  }
  // Called while server_ is being initialised, when ca_ is the only member already built. It must
  // not touch the members declared after it.
  test::http::TestServer::Options options() {
    test::http::TestServer::Options o;
    o.ca = &ca_;
    o.names = {platform_host(), "api.minecraftservices.com"};
    return o;
  }
  // Tests should start launchers through this method: it adds both output streams to outputs_, and
  // text that bypasses it is not covered by the token search.
  test::ProcessResult invoke(const test::TempHome& home, const std::string& command, const json::Value& args) {
    auto result = test::run_launcher({"invoke", command, json::to_compact_string(args)}, home, env_);
    outputs_ += result.out + result.err;
    return result;
  }
  // Compares the path without the query, so requests that differ in their parameters are found
  // together; the target member shows the query. The result holds copies in the order of arrival.
  std::vector<RecordedRequest> to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : server_.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }
  // No file of the home (the launcher's log among them) and no output holds a token.
  void expect_no_token_anywhere(const test::TempHome& home) {
    // Has to come last in a test, since it sees the files and output that exist at this moment.
    for (const std::string& token : kSecrets) {
      EXPECT_EQ(outputs_.find(token), std::string::npos) << token;
      for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_all(entry.path()).find(token), std::string::npos) << entry.path() << " holds " << token;
      }
    }
  }
  std::string texture_url(const std::string& name) const { return "https://" + platform_host() + "/textures/" + name; }
  // One shape serves two purposes: as an entry in the platform's reply and as the texture argument
  // of a command. The members that mark a local backup are absent and are added by the tests that
  // need them.
  json::Value platform_texture(const std::string& hash, const std::string& type, const std::string& url) const {
    return json::Value::object({{"hash", json::Value(hash)}, {"type", json::Value(type)}, {"name", json::Value("n")},
                                {"model", json::Value("default")}, {"isPublic", json::Value(true)},
                                {"url", json::Value(url)}});
  }

  // The order of declaration matters: server_ is given a pointer to ca_, so ca_ must be built
  // before it and destroyed after it.
  test::http::TestCertificateAuthority ca_;
  test::http::TestServer server_;
  test::TempHome ca_file_;
  std::map<std::string, std::string> env_;
  std::string outputs_;
};

TEST_F(VkelmContentHostTest, ServerMessagesAndAnnouncementsReachThePagesNormalised) {
  test::TempHome home;
  write_store(home, true);
  // The first message uses snake_case names and the second camelCase, and both come out in
  // camelCase. Missing optional members become null and unknown ones such as "x" and "online"
  // disappear. The id 18446744073709551615 is the largest unsigned 64-bit value; going through a
  // floating-point number would change its digits.
  server_.route("/api/launcher/messages/servers",
                json_reply(R"([{"id":1,"name":"Survival","online":true,"status":{"z":1,"a":null},"messages":[)"
                           R"({"id":18446744073709551615,"server_id":1,"server_name":"Survival","source_type":"game",)"
                           R"("sender":"s","content":"hi","metadata":{"b":1,"a":[1,2]},"created_at":"t1","x":0},)"
                           R"({"id":0,"serverId":1,"serverName":"Survival","serverAddress":"mc.example","sourceType":"web",)"
                           R"("sender":"w","content":"yo","createdAt":"t2"}]},)"
                           R"({"id":2,"name":"Empty","address":null,"messages":[]}])"));
  auto messages = invoke(home, "retrieve_vkelm_server_messages", json::Value::object());
  ASSERT_EQ(messages.exit_code, 0) << messages.err << messages.out;
  EXPECT_EQ(messages.out,
            R"([{"id":1,"name":"Survival","address":null,"status":{"a":null,"z":1},"messages":[)"
            R"({"id":18446744073709551615,"serverId":1,"serverName":"Survival","serverAddress":null,"sourceType":"game",)"
            R"("sender":"s","content":"hi","metadata":{"a":[1,2],"b":1},"createdAt":"t1"},)"
            R"({"id":0,"serverId":1,"serverName":"Survival","serverAddress":"mc.example","sourceType":"web",)"
            R"("sender":"w","content":"yo","metadata":null,"createdAt":"t2"}]},)"
            R"({"id":2,"name":"Empty","address":null,"status":null,"messages":[]}])"
            "\n");

  // A third message without content fails the whole answer.
  server_.route("/api/launcher/messages/servers",
                json_reply(R"([{"id":1,"name":"n","messages":[)"
                           R"({"id":1,"serverId":1,"serverName":"n","sourceType":"g","sender":"s","content":"a","createdAt":"t"},)"
                           R"({"id":2,"serverId":1,"serverName":"n","sourceType":"g","sender":"s","content":"b","createdAt":"t"},)"
                           R"({"id":3,"serverId":1,"serverName":"n","sourceType":"g","sender":"s","createdAt":"t"}]}])"));
  EXPECT_EQ(invoke(home, "retrieve_vkelm_server_messages", json::Value::object()).out, "\"PARSE_ERROR\"\n");

  // Server id 0 and empty content are both valid here, and a 201 answer counts as success like
  // 200.
  server_.route("/api/launcher/messages/servers/0",
                json_reply(R"({"id":9,"server_id":0,"server_name":"n","source_type":"launcher","sender":"Steve",)"
                           R"("content":"","created_at":"now"})", 201));
  auto sent = invoke(home, "send_vkelm_server_message",
                     arg({{"serverId", json::Value(0)}, {"senderMcId", json::Value("Steve")}, {"content", json::Value("")}}));
  ASSERT_EQ(sent.exit_code, 0) << sent.out;
  EXPECT_EQ(sent.out, R"({"id":9,"serverId":0,"serverName":"n","serverAddress":null,"sourceType":"launcher",)"
                      R"("sender":"Steve","content":"","metadata":null,"createdAt":"now"})" "\n");
  const auto posts = to("/api/launcher/messages/servers/0");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The command takes senderMcId, but the platform is sent sender_mc_id. The comparison is of
  // exact text, so the alphabetical member order is part of the expectation.
  EXPECT_EQ(posts[0].body, R"({"content":"","sender_mc_id":"Steve"})");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer secret-access-1");
  // A negative server id is refused by the argument decoding: nothing goes out.
  const std::size_t before = server_.requests().size();
  EXPECT_NE(invoke(home, "send_vkelm_server_message",
                   arg({{"serverId", json::Value(-1)}, {"senderMcId", json::Value("S")}, {"content", json::Value("c")}}))
                .exit_code,
            0);
  EXPECT_EQ(server_.requests().size(), before);

  // Announcements pass through unfiltered: one that starts in 2099 and one that expired in 2000
  // are both returned, and "x" as a date shows the text is not interpreted. Unlike messages, the
  // answer keeps its snake_case names.
  server_.route("/api/launcher/announcements",
                json_reply(R"([{"id":-5,"title":"T","content":"C","starts_at":"2099-01-01","user_group":"x"},)"
                           R"({"id":6,"title":"U","content":"D","starts_at":"x","expires_at":"2000-01-01"}])"));
  auto announcements = invoke(home, "retrieve_vkelm_announcements", json::Value::object());
  ASSERT_EQ(announcements.exit_code, 0);
  EXPECT_EQ(announcements.out, R"([{"id":-5,"title":"T","content":"C","starts_at":"2099-01-01","expires_at":null},)"
                               R"({"id":6,"title":"U","content":"D","starts_at":"x","expires_at":"2000-01-01"}])" "\n");
  // The camelCase spelling that messages allow is not accepted for announcements, so startsAt
  // leaves a required member missing.
  server_.route("/api/launcher/announcements", json_reply(R"([{"id":1,"title":"T","content":"C","startsAt":"s"}])"));
  EXPECT_EQ(invoke(home, "retrieve_vkelm_announcements", json::Value::object()).out, "\"PARSE_ERROR\"\n");
  expect_no_token_anywhere(home);
}

TEST_F(VkelmContentHostTest, TheWardrobeAddsTheBackupsThePlatformLacks) {
  // A successful run prints 64 hexadecimal digits and a newline, 65 characters. Any other length
  // means the peer cannot be used, and the test is skipped rather than failed.
  if (peer("hash " + quoted(test::data_path("account/transparent_2x2.png"))).size() != 65) {
    GTEST_SKIP() << "python3 is not available";
  }
  test::TempHome home;
  write_store(home, false);
  write_backups(home);
  std::map<std::string, std::string> hash_of;
  for (const auto& [id, file] : kBackupFiles) {
    std::string printed = peer("hash " + quoted(test::data_path(file)));
    // Removes the newline, as the hashes go into JSON and are compared as whole strings.
    printed.pop_back();
    hash_of[id] = printed;
  }

  // Local only: no session needed and nothing asked; the gone picture is left out.
  auto local = invoke(home, "retrieve_vkelm_wardrobe", arg({{"localOnly", json::Value(true)}}));
  ASSERT_EQ(local.exit_code, 0) << local.out << local.err;
  EXPECT_TRUE(server_.requests().empty());
  auto entries = json::parse(local.out);
  ASSERT_TRUE(entries) << local.out;
  ASSERT_EQ(entries->as_array().size(), 4u) << local.out;
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Value& entry = entries->as_array()[i];
    // Matches entries to files by position, so this also checks that local backups keep the order
    // of the index.
    const auto& [id, file] = kBackupFiles[i];
    EXPECT_EQ(entry.find("hash")->as_string(), "local-" + id);
    EXPECT_EQ(entry.find("localBackupId")->as_string(), id);
    EXPECT_EQ(entry.find("model")->as_string(), id == "b2" ? "slim" : "default");
    // The six bytes are the UTF-8 form of the label 本地, which the full comparison below spells out
    // directly.
    EXPECT_EQ(entry.find("uploaderName")->as_string(), "\xE6\x9C\xAC\xE5\x9C\xB0");
    // Python decodes the data URL and compares it with the file, so an error shared by the
    // launcher's own encoder and decoder would still show.
    EXPECT_EQ(peer("data-url " + quoted(test::data_path(file)) + " '" + entry.find("url")->as_string() + "'"), "same\n")
        << id;
  }
  // Fixes the member names and their order for a complete entry. The url is copied from the entry
  // itself because its content was already compared above.
  EXPECT_EQ(json::to_compact_string(entries->as_array()[0]),
            R"({"hash":"local-a1","type":"skin","name":"Alex-a1","model":"default","isPublic":false,)"
            R"("uploaderName":"本地","createdAt":"2026-12-01T00:00:00+00:00","url":")" +
                entries->as_array()[0].find("url")->as_string() +
                R"(","collected":true,"localBackup":true,"localBackupId":"a1"})");
  // The backups are skins, so asking for capes locally leaves nothing.
  EXPECT_EQ(invoke(home, "retrieve_vkelm_wardrobe", arg({{"localOnly", json::Value(true)}, {"textureType", json::Value("cape")}}))
                .out,
            "[]\n");
  EXPECT_EQ(invoke(home, "retrieve_vkelm_wardrobe", json::Value::object()).out, "\"NOT_FOUND\"\n")
      << "the platform needs a session";
  EXPECT_TRUE(server_.requests().empty());

  // Signed in: the backups whose pictures the platform holds (Python's hashes of the palette,
  // the 16-bit and the coloured transparent picture) are left out; every address made absolute.
  write_store(home, true);
  // Covers the address forms: relative with and without a leading slash, empty, and already
  // absolute. Both relative forms resolve against the platform's origin, the empty one stays
  // empty, and the foreign host is kept.
  const std::string wardrobe = "[" + json::to_compact_string(platform_texture(hash_of["a1"], "skin", "textures/x.png")) +
                               "," + json::to_compact_string(platform_texture(hash_of["b2"], "skin", "/textures/y.png")) +
                               "," + json::to_compact_string(platform_texture(hash_of["c3"], "skin", "")) + "," +
                               json::to_compact_string(platform_texture("z", "skin", "https://cdn.example/z.png")) + "]";
  server_.route("/api/launcher/skins/wardrobe", json_reply(wardrobe));
  auto merged = invoke(home, "retrieve_vkelm_wardrobe", arg({{"textureType", json::Value("SKIN")}}));
  ASSERT_EQ(merged.exit_code, 0) << merged.out;
  auto list = json::parse(merged.out);
  ASSERT_TRUE(list);
  std::vector<std::string> hashes, urls;
  for (const json::Value& entry : list->as_array()) {
    hashes.push_back(entry.find("hash")->as_string());
    // Local entries carry a data URL instead of an address, so they are left out of this
    // comparison.
    if (!entry.find("localBackup")->as_bool()) urls.push_back(entry.find("url")->as_string());
  }
  // Local entries come first, followed by the platform's in their own order. Of the four backups
  // with a picture, d4 alone has a hash the platform did not list, so it is the one added.
  EXPECT_EQ(hashes, (std::vector<std::string>{"local-d4", hash_of["a1"], hash_of["b2"], hash_of["c3"], "z"}));
  const std::string origin = "https://" + platform_host();
  EXPECT_EQ(urls, (std::vector<std::string>{origin + "/textures/x.png", origin + "/textures/y.png", "",
                                            "https://cdn.example/z.png"}));
  ASSERT_EQ(to("/api/launcher/skins/wardrobe").size(), 1u);
  // The type goes out as it was typed, in capitals, and still counts as a skin when backups are
  // added.
  EXPECT_EQ(to("/api/launcher/skins/wardrobe")[0].target, "/api/launcher/skins/wardrobe?texture_type=SKIN");

  // "" asks for every type without a query and adds no backup; "cape" adds none either.
  EXPECT_EQ(json::parse(invoke(home, "retrieve_vkelm_wardrobe", arg({{"textureType", json::Value("")}})).out)
                ->as_array()
                .size(),
            4u);
  EXPECT_EQ(to("/api/launcher/skins/wardrobe").back().target, "/api/launcher/skins/wardrobe");
  // A space turns into "+" and "&" into "%26"; unencoded, the ampersand would begin a second
  // parameter. The answer is of no interest here, so it is not checked.
  invoke(home, "retrieve_vkelm_wardrobe", arg({{"textureType", json::Value("a b&c")}}));
  EXPECT_EQ(to("/api/launcher/skins/wardrobe").back().target, "/api/launcher/skins/wardrobe?texture_type=a+b%26c");

  // A wardrobe entry that fails to read fails the call; an unreadable index too.
  server_.route("/api/launcher/skins/wardrobe", json_reply(R"([{"hash":"h","type":"skin","name":"n","model":"m","url":"u"}])"));
  // The entry differs from the shape of platform_texture() by having no isPublic, and no partial
  // list is returned.
  EXPECT_EQ(invoke(home, "retrieve_vkelm_wardrobe", json::Value::object()).out, "\"PARSE_ERROR\"\n");
  // The platform's route still gives a bad reply, so localOnly is needed to show that this error
  // comes from the index.
  std::ofstream(data_folder(home) / "skin-backups" / "index.json", std::ios::binary) << "{not json";
  EXPECT_EQ(invoke(home, "retrieve_vkelm_wardrobe", arg({{"localOnly", json::Value(true)}})).out, "\"PARSE_ERROR\"\n");
  expect_no_token_anywhere(home);
}

TEST_F(VkelmContentHostTest, LibraryCollectAndProfileCreationSendWhatTheyAreGiven) {
  test::TempHome home;
  write_store(home, true);
  // The library's snake_case members come out in camelCase. The members about collecting and local
  // backups are missing from the reply and are filled in as false, false and null.
  server_.route("/api/launcher/skins/library",
                json_reply(R"({"total":3,"items":[{"hash":"h","type":"skin","name":"n","model":"slim","is_public":true,)"
                           R"("uploader_name":"u","created_at":"c","url":"t/1.png"}],"extra":1})"));
  // Zero for page and limit is forwarded unchanged, neither refused nor raised to a minimum.
  auto page = invoke(home, "retrieve_vkelm_skin_library",
                     arg({{"page", json::Value(0)}, {"limit", json::Value(0)}, {"textureType", json::Value("skin")}}));
  ASSERT_EQ(page.exit_code, 0) << page.out;
  EXPECT_EQ(page.out, R"({"total":3,"items":[{"hash":"h","type":"skin","name":"n","model":"slim","isPublic":true,)"
                      R"("uploaderName":"u","createdAt":"c","url":"https://)" +
                          platform_host() + R"(/t/1.png","collected":false,"localBackup":false,"localBackupId":null}]})" "\n");
  EXPECT_EQ(to("/api/launcher/skins/library").at(0).target, "/api/launcher/skins/library?page=0&limit=0&texture_type=skin");
  // A negative total is not a valid count, so the page is rejected although its item list could be
  // read.
  server_.route("/api/launcher/skins/library", json_reply(R"({"total":-1,"items":[]})"));
  EXPECT_EQ(invoke(home, "retrieve_vkelm_skin_library", arg({{"page", json::Value(1)}, {"limit", json::Value(2)}})).out,
            "\"PARSE_ERROR\"\n");
  // Without a textureType the parameter is left out altogether, rather than sent empty.
  EXPECT_EQ(to("/api/launcher/skins/library").back().target, "/api/launcher/skins/library?page=1&limit=2");

  // The hash is one path segment, whatever it holds.
  server_.route("*", json_reply("null"));
  auto collected = invoke(home, "collect_vkelm_texture", arg({{"hash", json::Value("a/b?c")}}));
  EXPECT_EQ(collected.out, "null\n");
  ASSERT_FALSE(server_.requests().empty());
  const RecordedRequest collect = server_.requests().back();
  // The slash becomes %2F and the question mark %3F. Sent as they are, they would split the hash
  // into further segments and a query, and address something else.
  EXPECT_EQ(collect.target, "/api/launcher/skins/library/a%2Fb%3Fc/collect");
  EXPECT_EQ(collect.method, "POST");
  EXPECT_EQ(collect.body, "{}");
  // The route for this exact path takes precedence over "*". Success without a body still fails,
  // because the command needs JSON to read.
  server_.route("/api/launcher/skins/library/abc/collect", status_reply(204));
  EXPECT_EQ(invoke(home, "collect_vkelm_texture", arg({{"hash", json::Value("abc")}})).out, "\"PARSE_ERROR\"\n");
  const std::size_t before = server_.requests().size();
  // Percent-encoding leaves dots as they are, so ".." cannot be made harmless that way and has to
  // be refused before sending.
  EXPECT_EQ(invoke(home, "collect_vkelm_texture", arg({{"hash", json::Value("..")}})).out, "\"INVALID\"\n");
  EXPECT_EQ(server_.requests().size(), before) << "a step up is never sent";

  // The reply's uuid and username fill id and name, and a missing selected becomes false.
  server_.route("/api/launcher/profiles", json_reply(R"({"uuid":"u-1","username":"New"})", 201));
  auto created = invoke(home, "create_vkelm_profile", arg({{"name", json::Value("New")}}));
  EXPECT_EQ(created.out, R"({"id":"u-1","name":"New","selected":false})" "\n");
  invoke(home, "create_vkelm_profile",
         arg({{"name", json::Value("")}, {"skinHash", json::Value("")}, {"capeHash", json::Value("c")}}));
  const auto creations = to("/api/launcher/profiles");
  ASSERT_EQ(creations.size(), 2u);
  // An argument that was not given is sent as null, whereas an empty string is sent as an empty
  // string; the two requests keep that difference visible.
  EXPECT_EQ(creations[0].body, R"({"cape_hash":null,"name":"New","skin_hash":null})");
  EXPECT_EQ(creations[1].body, R"({"cape_hash":"c","name":"","skin_hash":""})");
  // This reply carries both spellings of the id and no name at all, and is not accepted as a
  // profile.
  server_.route("/api/launcher/profiles", json_reply(R"({"id":"a","uuid":"b"})"));
  EXPECT_EQ(invoke(home, "create_vkelm_profile", arg({{"name", json::Value("x")}})).out, "\"PARSE_ERROR\"\n");
  expect_no_token_anywhere(home);
}

// Keeps one launcher running for the whole test, so that a texture applied by one command can be
// read back by the next. Four players and five backup entries are in place when it starts.
class VkelmApplyHostTest : public VkelmContentHostTest {
 protected:
  // The base constructor has already prepared env_. The store and the backups are written first,
  // since the launcher reads its store when it starts.
  VkelmApplyHostTest() {
    write_store(data_, true);
    write_backups(data_);
    test::HostDriver::Options options;
    options.env = env_;
    // Points all four folders at data_, so that the launcher's files land in the home that
    // backups() and the token search read.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      options.env[name] = data_.environment().at(name);
    }
    host_ = std::make_unique<test::HostDriver>(options);
    // A default answer for the tests that put a skin on an offline or Microsoft player, where the
    // wardrobe is read before the old skin is kept.
    server_.route("/api/launcher/skins/wardrobe", json_reply("[]"));
  }
  // The launcher is ended before the files are searched, so anything it writes while shutting down
  // is covered too.
  ~VkelmApplyHostTest() override {
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0);
    // The player list hands the pages their players' tokens; what the host wrote besides is
    // its standard error.
    outputs_ += host_->err_text();
    expect_no_token_anywhere(data_);
  }
  // The player's stored textures as "TYPE:model:sourceHash" in order.
  std::vector<std::string> textures_of(const std::string& id) {
    // Reads back through the launcher, not from the file. A player that is not in the list gives
    // an empty result, which the deletion test uses.
    auto listed = host_->call("retrieve_player_list");
    std::vector<std::string> out;
    for (const json::Value& player : listed.value.as_array()) {
      if (player.find("id")->as_string() != id) continue;
      for (const json::Value& texture : player.find("textures")->as_array()) {
        // An absent hash and a null one both show as "-", as in "SKIN:slim:-".
        const json::Value* source = texture.find("sourceHash");
        out.push_back(texture.find("textureType")->as_string() + ":" + texture.find("model")->as_string() + ":" +
                      (source != nullptr && source->is_string() ? source->as_string() : "-"));
      }
    }
    return out;
  }
  // Counts index entries, not pictures, so the starting value is 5 including e5, whose picture
  // does not exist.
  std::size_t backups() {
    auto index = json::parse(read_all(data_folder(data_) / "skin-backups" / "index.json"));
    return index ? index->find("backups")->as_array().size() : 0;
  }
  // Success gives null and a refusal gives the error as a string. Callers that expect a refusal
  // must pass false, or the check in here fails.
  json::Value apply(const std::string& player, const json::Value& texture, bool expect_ok = true) {
    auto answer = host_->call("apply_vkelm_texture_to_player", arg({{"playerId", json::Value(player)}, {"texture", texture}}));
    EXPECT_EQ(answer.ok, expect_ok) << json::to_compact_string(answer.value);
    return answer.value;
  }
  // Acts on the platform player and does not check the outcome itself; callers compare the value
  // with null for success or with the error text.
  json::Value outfit(const json::Value& textures, bool clear_skin, bool clear_cape) {
    return host_->call("apply_vkelm_outfit", arg({{"playerId", json::Value(kPlatformId)}, {"textures", textures},
                                                  {"clearSkin", json::Value(clear_skin)},
                                                  {"clearCape", json::Value(clear_cape)}}))
        .value;
  }

  // Declared before host_, so the folder is removed after the driver is gone.
  test::TempHome data_;
  std::unique_ptr<test::HostDriver> host_;
};

TEST_F(VkelmApplyHostTest, APlatformPlayerGetsItsTextureOnThePlatformFirst) {
  const std::string path = std::string("/api/launcher/skins/profiles/") + kPlatformUuid + "/CAPE";
  // The 500 answers the first attempt and the success the second, so the same command is seen once
  // refused and once accepted.
  server_.route(path, sequence({status_reply(500), json_reply(R"({"ok":true})")}));
  const std::vector<std::string> before = textures_of(kPlatformId);
  EXPECT_EQ(apply(kPlatformId, platform_texture("c1", "CAPE", texture_url("cape.png")), false), json::Value("NETWORK_ERROR"));
  EXPECT_EQ(textures_of(kPlatformId), before) << "a refused texture is not stored";
  EXPECT_EQ(apply(kPlatformId, platform_texture("c1", "CAPE", texture_url("cape.png"))), json::Value());
  const auto puts = to(path);
  // Two requests for two commands: the refused one was not repeated on its own.
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].method, "PUT");
  EXPECT_EQ(puts[1].body, R"({"hash":"c1"})");
  // The cape is added after the existing skin entry, which stays as it was, and its source hash is
  // the one the platform was told.
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{before[0], "CAPE:default:c1"}));
  EXPECT_EQ(backups(), 5u) << "a platform player's skin is never kept";

  // A failed download changes nothing anywhere.
  const std::size_t sent = server_.requests().size();
  // The path /missing.png has no route. The picture is fetched before the platform is informed, so
  // a failed download leaves the platform's profile untouched as well.
  EXPECT_EQ(apply(kPlatformId, platform_texture("s1", "skin", "https://" + platform_host() + "/missing.png"), false),
            json::Value("PARSE_ERROR"));
  EXPECT_EQ(server_.requests().size(), sent + 1) << "only the download";

  // Clearing reaches the platform for a platform player.
  server_.route(std::string("/api/launcher/skins/profiles/") + kPlatformUuid + "/cape", json_reply("{}"));
  ASSERT_TRUE(host_->call("clear_player_texture", arg({{"playerId", json::Value(kPlatformId)},
                                                        {"textureType", json::Value("CAPE")}}))
                  .ok);
  // Clearing sends a null hash to a path ending in lower-case "cape", although the command was
  // given "CAPE"; applying kept the capitals of its argument.
  EXPECT_EQ(to(std::string("/api/launcher/skins/profiles/") + kPlatformUuid + "/cape").at(0).body, R"({"hash":null})");
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{before[0]}));
}

TEST_F(VkelmApplyHostTest, OfflineAndMicrosoftPlayersKeepTheirSkinFirst) {
  // Offline: the wardrobe is read for the backup, then the picture is stored.
  EXPECT_EQ(apply(kOfflineId, platform_texture("s1", "skin", texture_url("skin.png"))), json::Value());
  EXPECT_EQ(backups(), 6u) << "the replaced skin was kept";
  EXPECT_EQ(to("/api/launcher/skins/wardrobe").at(0).target, "/api/launcher/skins/wardrobe?texture_type=skin");
  EXPECT_EQ(textures_of(kOfflineId), (std::vector<std::string>{"SKIN:default:s1"}));
  // A backup's entry: its own model, no source hash, nothing but the wardrobe asked.
  json::Value local = platform_texture("local-b2", "skin", "data:x");
  // Turns the platform entry into a backup entry. Its address "data:x" is no usable picture, so
  // success shows that the picture comes from the backup's file.
  local.as_object()["localBackup"] = json::Value(true);
  local.as_object()["localBackupId"] = json::Value("b2");
  EXPECT_EQ(apply(kOfflineId, local), json::Value());
  // The entry says "default", but b2 is slim in the index, and the index decides. The "-" confirms
  // that "local-b2" was not stored as a source hash.
  EXPECT_EQ(textures_of(kOfflineId), (std::vector<std::string>{"SKIN:slim:-"}));

  // Refusals come before anything is read, kept or sent: a cape for a Microsoft player, any
  // texture for a player of another server, an unknown backup.
  const std::size_t sent = server_.requests().size();
  // Taken after the successful changes, so the comparison below covers the three refusals alone.
  const std::size_t kept = backups();
  EXPECT_EQ(apply(kMicrosoftId, platform_texture("c1", "Cape", texture_url("cape.png")), false), json::Value("INVALID"));
  EXPECT_EQ(apply(kOtherServerId, platform_texture("s1", "skin", texture_url("skin.png")), false), json::Value("INVALID"));
  json::Value unknown = local;
  unknown.as_object()["localBackupId"] = json::Value("ff");
  EXPECT_EQ(apply(kOfflineId, unknown, false), json::Value("NOT_FOUND"));
  EXPECT_EQ(server_.requests().size(), sent);
  EXPECT_EQ(backups(), kept);

  // Microsoft: a backup is uploaded as "skin.png".
  server_.route("/minecraft/profile/skins",
                sequence({json_reply(test::read_data_file("auth/microsoft/api-minecraftservices-com__minecraft-profile.json")),
                          status_reply(401)}));
  // The same b2 entry is used again, so the upload has to carry the slim variant and that backup's
  // file.
  EXPECT_EQ(apply(kMicrosoftId, local), json::Value());
  const auto uploads = to("/minecraft/profile/skins");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header("Authorization"), "Bearer secret-mc-1");
  auto parts = test::http::parse_multipart_form(uploads[0]);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "variant");
  EXPECT_EQ((*parts)[0].content, "slim");
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].file_name, "skin.png");
  EXPECT_EQ((*parts)[1].content_type, "image/png");
  // The upload holds the bytes of the backup file itself; decoding and encoding it again could
  // change this 16-bit picture.
  EXPECT_EQ((*parts)[1].content, test::read_data_file("images/png/rgb16_4x3.png"));
  // Just this cross-check depends on Python. Without it the rest of the test still runs.
  if (peer("hash " + quoted(test::data_path("account/transparent_2x2.png"))).size() == 65) {
    const test::TempHome scratch;
    // The raw body is stored without its headers, so the Content-Type is passed separately: it
    // holds the boundary needed to split the parts.
    std::ofstream(scratch.root() / "body", std::ios::binary) << uploads[0].body;
    auto read = json::parse(peer("form " + quoted(scratch.root() / "body") + " '" +
                                 uploads[0].header("Content-Type").value_or("") + "'"));
    ASSERT_TRUE(read);
    const std::string file_b64 = utils::image::base64_encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>((*parts)[1].content.data()), (*parts)[1].content.size()));
    // Contents are printed as base64 so that binary data fits in JSON; "c2xpbQ==" is "slim".
    EXPECT_EQ(json::to_compact_string(*read),
              R"({"multipart":true,"parts":[{"name":"variant","filename":null,"type":null,"content":"c2xpbQ=="},)"
              R"({"name":"file","filename":"skin.png","type":"image/png","content":")" + file_b64 + R"("}]})");
  }
  // Five at the start, one more from the first offline change, and now one from Microsoft make
  // seven. The change to b2 in between therefore added none.
  EXPECT_EQ(backups(), 7u) << "the Microsoft skin was kept before the upload";

  // A refusal of Minecraft services is TEXTURE_ERROR after one request, and stores nothing.
  const std::vector<std::string> before = textures_of(kMicrosoftId);
  EXPECT_EQ(apply(kMicrosoftId, platform_texture("s2", "skin", texture_url("skin.png")), false),
            json::Value("TEXTURE_ERROR"));
  const auto updates = to("/minecraft/profile/skins");
  ASSERT_EQ(updates.size(), 2u);
  // A picture with an address is sent as JSON naming that address instead of being uploaded, and
  // the model "default" is called "classic" there.
  EXPECT_EQ(updates[1].body, R"({"variant":"classic","url":")" + texture_url("skin.png") + R"("})");
  EXPECT_EQ(textures_of(kMicrosoftId), before);
}

TEST_F(VkelmApplyHostTest, OutfitsSendOneBodyAndStoreItsTextures) {
  const std::string path = std::string("/api/launcher/skins/profiles/") + kPlatformUuid;
  server_.route(path, json_reply("{}"));
  const json::Value skin = platform_texture("s1", "skin", texture_url("skin.png"));
  const json::Value cape = platform_texture("c1", "cape", texture_url("cape.png"));
  const std::size_t quiet = server_.requests().size();
  // Three outfits that must fail: two skins at once, the unknown spelling "Skin", and a picture
  // that cannot be downloaded. The first two are turned away before their pictures are fetched,
  // which is why a single request is counted afterwards.
  for (const json::Value& refused :
       {json::Value::array({skin, skin}), json::Value::array({platform_texture("s", "Skin", texture_url("skin.png"))}),
        json::Value::array({platform_texture("s", "skin", "https://" + platform_host() + "/missing.png")})}) {
    EXPECT_NE(outfit(refused, false, false), json::Value());
  }
  // Supplying a skin and clearing the skin contradict each other, so the request is refused rather
  // than one of them winning.
  EXPECT_EQ(outfit(json::Value::array({skin}), true, false), json::Value("INVALID"));
  EXPECT_EQ(server_.requests().size(), quiet + 1) << "only the one failed download";
  EXPECT_TRUE(to(path).empty());

  EXPECT_EQ(outfit(json::Value::array({skin, cape}), false, false), json::Value());
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{"SKIN:default:s1", "CAPE:default:c1"}));
  EXPECT_EQ(outfit(json::Value::array(), false, true), json::Value());
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{"SKIN:default:s1"}));
  // An outfit that changes nothing is still sent, as the body "{}" in the list below.
  EXPECT_EQ(outfit(json::Value::array(), false, false), json::Value());
  EXPECT_EQ(outfit(json::Value::array(), true, false), json::Value());
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{"SKIN:default:-"})) << "the steve preset";
  std::vector<std::string> bodies;
  for (const RecordedRequest& request : to(path)) {
    EXPECT_EQ(request.method, "PATCH");
    bodies.push_back(request.body);
  }
  // A part that is left out of the body stays as it is, and null removes it. Clearing the cape
  // therefore sends cape_hash alone and does not touch the skin.
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"cape_hash":"c1","skin_hash":"s1"})", R"({"cape_hash":null})", "{}",
                                              R"({"skin_hash":null})"}));

  server_.route(path, status_reply(500));
  // The picture could be downloaded, but the platform refused the change, so the stored textures
  // remain those from before.
  EXPECT_EQ(outfit(json::Value::array({cape}), false, false), json::Value("NETWORK_ERROR"));
  EXPECT_EQ(textures_of(kPlatformId), (std::vector<std::string>{"SKIN:default:-"}));
}

TEST_F(VkelmApplyHostTest, APlayerDeletedWhileThePlatformAnswersIsNotBroughtBack) {
  const std::string path = std::string("/api/launcher/skins/profiles/") + kPlatformUuid;
  std::promise<void> release;
  // A shared future can be copied into the handler, and from there into wherever the server keeps
  // it, while the test holds on to the promise.
  std::shared_future<void> released = release.get_future().share();
  server_.route(path, [released](const RecordedRequest&) {
    // Holds the platform's answer back until the deletion is done. Should the test end early,
    // destroying the promise also ends this wait, so the server is not left hanging.
    released.wait();
    return json_reply("{}");
  });
  // Gives the deletion its own answer from the platform, as the outfit's route is blocked at that
  // time.
  server_.route(std::string("/api/launcher/profiles/") + kPlatformUuid, json_reply(R"({"ok":true})"));
  // Uses send, which returns an id at once. A call would wait for an answer that cannot arrive
  // before release is set further down.
  const std::uint64_t id =
      host_->send("apply_vkelm_outfit", arg({{"playerId", json::Value(kPlatformId)},
                                             {"textures", json::Value::array({platform_texture("c1", "cape", texture_url("cape.png"))})},
                                             {"clearSkin", json::Value(false)}, {"clearCape", json::Value(false)}}));
  // Once the request has arrived, the launcher is past its first look at the player and waits for
  // the platform. Deleting earlier could end in NOT_FOUND without testing the moment in between.
  ASSERT_TRUE(test::eventually([&] { return server_.request_count(path) == 1; }));
  EXPECT_TRUE(host_->call("delete_player", arg({{"playerId", json::Value(kPlatformId)}})).ok);
  release.set_value();
  auto answer = host_->answer(json::Value(id));
  ASSERT_TRUE(answer);
  // The player has to be looked up again after the platform's answer; storing the one found at the
  // start would bring it back.
  EXPECT_EQ(answer->value, json::Value("NOT_FOUND"));
  EXPECT_TRUE(textures_of(kPlatformId).empty());
  auto listed = host_->call("retrieve_player_list");
  // Three of the four players from write_store() remain, so the late answer neither restored the
  // deleted one nor harmed the others.
  EXPECT_EQ(listed.value.as_array().size(), 3u);
}

}  // namespace
}  // namespace olvex::account
