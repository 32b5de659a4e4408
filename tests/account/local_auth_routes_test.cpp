// The local authentication server's answers as functions of parsed requests: the route table,
// the cross-origin layer, the refusals, the documents and their signatures, the pictures. The
// signature is checked with OpenSSL's verifier against the PEM of the metadata.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "account/local_auth_routes.hpp"
#include "account/local_auth_server.hpp"
#include "account/local_auth_state.hpp"
#include "account_test_support.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"

namespace olvex::account {
namespace {

using testing::offline_player;
using testing::opaque;
using testing::pattern;
using testing::skin;

std::string routes_text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string routes_unbase64(const std::string& text) { return routes_text_of(utils::image::base64_decode(text).value()); }

bool routes_verifies(const std::string& pem, const std::string& message, const std::string& signature) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

class LocalAuthRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(ServerKeyPair::instance().wait()); }

  LocalAuthRoutesTest() {
    state_.port = 18999;
    state_.base_url = "http://localhost:18999";
  }

  LocalAuthResponse send(const std::string& method, const std::string& target, std::string body = {},
                         std::optional<std::string> content_type = std::nullopt) {
    LocalAuthRequest request;
    request.method = method;
    request.target = target;
    request.host = "127.0.0.1:18999";
    request.body = std::move(body);
    request.content_type = std::move(content_type);
    return handle_local_auth_request(state_, request);
  }
  LocalAuthResponse post_json(const std::string& target, std::string body) {
    return send("POST", target, std::move(body), "application/json");
  }
  static std::string header(const LocalAuthResponse& response, std::string_view name) {
    const std::string* value = response.header(name);
    return value != nullptr ? *value : "(none)";
  }

  PlayerInfo registered(const std::string& name, const std::string& uuid, std::vector<Texture> textures = {}) {
    PlayerInfo player = offline_player(name, uuid);
    player.textures = std::move(textures);
    upsert_local_yggdrasil_profile(*state_.profiles, player);
    return player;
  }

  LocalYggServerState state_;
};

const std::string kSteveUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST_F(LocalAuthRoutesTest, RoutesMethodsAndTheCrossOriginLayer) {
  struct Case {
    std::string method, target;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {"GET", "/", 200, "(none)"},
      {"GET", "/status", 200, "(none)"},
      {"GET", "/status?x=1", 200, "(none)"},
      {"GET", "/status/", 404, "(none)"},
      {"GET", "/authserver/authenticate", 404, "(none)"},
      {"GET", "/textures/", 404, "(none)"},
      {"GET", "/textures/a/b", 404, "(none)"},
      {"GET", "/st%61tus", 404, "(none)"},
      {"POST", "/status", 405, "GET,HEAD"},
      {"DELETE", "/textures/abc", 405, "GET,HEAD"},
      {"GET", "/sessionserver/session/minecraft/join", 405, "POST"},
      {"PUT", "/api/profiles/minecraft", 405, "POST"},
      {"GET", "/sessionserver/session/minecraft/hasJoined?username=x", 204, "(none)"},
      {"GET", "/sessionserver/session/minecraft/profile/abc", 204, "(none)"},
  };
  for (const Case& c : cases) {
    const LocalAuthResponse response = send(c.method, c.target);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(header(response, "allow"), c.allow) << c.method << " " << c.target;
    EXPECT_EQ(header(response, "access-control-allow-origin"), "*") << c.target;
    EXPECT_EQ(header(response, "access-control-expose-headers"), "*") << c.target;
    EXPECT_EQ(header(response, "vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(header(response, "access-control-allow-methods"), "(none)");
    if (c.status != 200) {
      EXPECT_EQ(response.body, "") << c.target;
    }
  }
  for (const std::string target : {"/", "/nowhere", "/api/profiles/minecraft"}) {
    const LocalAuthResponse preflight = send("OPTIONS", target);
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.body, "");
    for (const char* name : {"access-control-allow-origin", "access-control-allow-methods", "access-control-allow-headers"}) {
      EXPECT_EQ(header(preflight, name), "*") << name;
    }
    EXPECT_EQ(header(preflight, "access-control-max-age"), "(none)");
    EXPECT_EQ(header(preflight, "access-control-allow-credentials"), "(none)");
  }
  const LocalAuthResponse head = send("HEAD", "/");
  const LocalAuthResponse get = send("GET", "/");
  EXPECT_TRUE(head.head);
  EXPECT_FALSE(get.head);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, get.body) << "the listener announces its length and sends none of it";
  EXPECT_EQ(head.headers, get.headers);
}

TEST_F(LocalAuthRoutesTest, OnlyThisServersOwnLoopbackNamesAreServed) {
  const std::pair<std::string, int> hosts[] = {
      {"127.0.0.1:18999", 200}, {"localhost:18999", 200},      {"LOCALHOST:18999", 200},
      {"evil.example:18999", 403}, {"127.0.0.1:18998", 403}, {"", 403}, {"127.0.0.1", 403},
  };
  for (const auto& [host, status] : hosts) {
    for (const std::string method : {"GET", "OPTIONS"}) {
      LocalAuthRequest request;
      request.method = method;
      request.target = "/";
      request.host = host;
      const LocalAuthResponse response = handle_local_auth_request(state_, request);
      EXPECT_EQ(response.status, status) << host << " " << method;
      if (status == 403) {
        EXPECT_TRUE(response.headers.empty()) << host;
        EXPECT_EQ(response.body, "");
      }
    }
  }
}

TEST_F(LocalAuthRoutesTest, JsonBodiesAreRefusedBeforeTheHandler) {
  registered("Steve", kSteveUuid);
  struct Case {
    std::string target;
    std::optional<std::string> content_type;
    std::string body;
    int status;
    std::string text;  // the body begins with it
  };
  const std::string names = "/api/profiles/minecraft";
  const std::string join = "/sessionserver/session/minecraft/join";
  const Case cases[] = {
      {names, "text/plain", R"(["Steve"])", 415, "Expected request with `Content-Type: application/json`"},
      {names, std::nullopt, R"(["Steve"])", 415, "Expected request with `Content-Type: application/json`"},
      {names, "application/jsonx", R"(["Steve"])", 415, "Expected request"},
      {names, "application/json; charset=utf-8", R"(["Steve"])", 200, "[{"},
      {names, "Application/JSON", R"(["Steve"])", 200, "[{"},
      {names, "application/vnd.x+json", R"(["Steve"])", 200, "[{"},
      {names, "application/json", R"(["Steve"] x)", 400, "Failed to parse the request body as JSON: "},
      {names, "application/json", "", 400, "Failed to parse the request body as JSON: "},
      {names, "application/json", R"({"a":1})", 422, "Failed to deserialize the JSON body into the target type: "},
      {names, "application/json", R"(["Steve",1])", 422, "Failed to deserialize the JSON body into the target type: "},
      {join, "application/json", "{}", 204, ""},
      {join, "application/json", "null", 204, ""},
      {join, "application/json", "[1,\"x\"]", 204, ""},
      {join, std::nullopt, "{}", 415, "Expected request"},
      {join, "application/json", "{", 400, "Failed to parse the request body as JSON: "},
  };
  for (const Case& c : cases) {
    const LocalAuthResponse response = send("POST", c.target, c.body, c.content_type);
    EXPECT_EQ(response.status, c.status) << c.target << " " << c.body;
    EXPECT_TRUE(response.body.starts_with(c.text)) << response.body;
    if (c.status >= 400) {
      EXPECT_EQ(header(response, "content-type"), "text/plain; charset=utf-8");
    }
    if (c.status == 204) {
      EXPECT_EQ(header(response, "content-type"), "(none)");
    }
  }
  LocalAuthRequest large;
  large.method = "POST";
  large.target = names;
  large.host = "localhost:18999";
  large.content_type = "application/json";
  large.body_too_large = true;
  const LocalAuthResponse refused = handle_local_auth_request(state_, large);
  EXPECT_EQ(refused.status, 413);
  EXPECT_TRUE(refused.body.starts_with("Failed to buffer the request body")) << refused.body;
}

TEST_F(LocalAuthRoutesTest, NameLookupsStatusAndSessions) {
  EXPECT_EQ(send("GET", "/status").body, R"({"pendingAuthentication.count":0,"token.count":0,"user.count":0})");
  const PlayerInfo a = registered("Steve", kSteveUuid);
  registered("Steve", "11111111-2222-3333-4444-555555555555");
  registered("Alex", "11111111-2222-3333-4444-555555555556");
  EXPECT_EQ(send("GET", "/status").body, R"({"pendingAuthentication.count":0,"token.count":0,"user.count":3})");

  const std::string steve = R"({"id":"0f8fad5bd9cb469fa16570867728950e","name":"Steve"})";
  const std::pair<std::string, std::string> lookups[] = {
      {R"(["Steve","Nobody","Steve"])", "[" + steve + "," + steve + "]"},
      {"[]", "[]"},
      {R"(["steve"," Steve"])", "[]"},
  };
  for (const auto& [names, answer] : lookups) {
    const LocalAuthResponse response = post_json("/api/profiles/minecraft", names);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "content-type"), "application/json");
    EXPECT_EQ(response.body, answer) << names;
  }

  const std::string has_joined = "/sessionserver/session/minecraft/hasJoined";
  const LocalAuthResponse missing = send("GET", has_joined);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(send("GET", has_joined + "?user=Steve").status, 400);
  EXPECT_EQ(send("GET", has_joined + "?username=").status, 204);
  EXPECT_EQ(send("GET", has_joined + "?username=steve").status, 204);
  const std::pair<std::string, std::string> joined[] = {
      {"?username=Steve&serverId=abc&ip=1.2.3.4", "Steve"},
      {"?username=Alex&username=Steve", "Steve"},
      {"?username=%41lex", "Alex"},
  };
  for (const auto& [query, name] : joined) {
    const LocalAuthResponse response = send("GET", has_joined + query);
    ASSERT_EQ(response.status, 200) << query;
    EXPECT_EQ(json::parse(response.body)->find("name")->as_string(), name);
  }
  registered("Two Words", "11111111-2222-3333-4444-555555555557");
  EXPECT_EQ(send("GET", has_joined + "?username=Two+Words").status, 200) << "\"+\" is a blank";
  EXPECT_EQ(json::parse(send("GET", has_joined + "?username=Steve").body)->find("id")->as_string(),
            a.uuid.simple()) << "the first registered of a name";
}

TEST_F(LocalAuthRoutesTest, SignedProfilesVerifyOverTheirBase64Text) {
  Texture slim_skin = skin(opaque(64, 64));
  slim_skin.model = SkinModel::Slim;
  Texture cape = skin(pattern(64, 32, [](auto, auto) { return 200; }), TextureType::Cape);
  Texture older_skin = skin(pattern(64, 64, [](auto, auto) { return 9; }));
  registered("Steve", kSteveUuid, {older_skin, cape, slim_skin});

  const std::string prefix = "/sessionserver/session/minecraft/profile/";
  const LocalAuthResponse first = send("GET", prefix + "0f8fad5bd9cb469fa16570867728950e");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(header(first, "content-type"), "application/json");
  const json::Value document = *json::parse(first.body);
  EXPECT_EQ(json::to_compact_string(document), first.body) << "compact";
  const json::Value& property = document.find("properties")->as_array().at(0);
  const std::string value = property.find("value")->as_string();
  const std::string signature_text = property.find("signature")->as_string();
  EXPECT_EQ(signature_text.size(), 684u);
  const std::string signature = routes_unbase64(signature_text);
  EXPECT_EQ(signature.size(), 512u);
  const std::string pem = ServerKeyPair::instance().public_key_pem();
  EXPECT_TRUE(routes_verifies(pem, value, signature));
  const std::string payload = routes_unbase64(value);
  EXPECT_FALSE(routes_verifies(pem, payload, signature)) << "the message is the Base64 text, not the payload";

  const std::string skin_url = state_.base_url + "/textures/" + texture_hash(slim_skin.image.pixels());
  const std::string cape_url = state_.base_url + "/textures/" + texture_hash(cape.image.pixels());
  const std::string head = R"({"id":"0f8fad5bd9cb469fa16570867728950e","name":"Steve","properties":[{"name":"textures","signature":")";
  EXPECT_TRUE(first.body.starts_with(head)) << first.body;
  const std::string expected_payload_start = R"({"profileId":"0f8fad5bd9cb469fa16570867728950e","profileName":"Steve","textures":{"CAPE":{"url":")" +
                                             cape_url + R"("},"SKIN":{"metadata":{"model":"slim"},"url":")" + skin_url +
                                             R"("}},"timestamp":)";
  ASSERT_TRUE(payload.starts_with(expected_payload_start)) << payload;
  const std::string timestamp = payload.substr(expected_payload_start.size(), payload.size() - expected_payload_start.size() - 1);
  EXPECT_EQ(timestamp.size(), 13u) << timestamp;
  EXPECT_EQ(payload.back(), '}');
  EXPECT_EQ(skin_url.size(), state_.base_url.size() + 10 + 64);

  for (const std::string form : {"0F8FAD5BD9CB469FA16570867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e",
                                 "%7B0f8fad5b-d9cb-469f-a165-70867728950e%7D", "urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E",
                                 "0f8fad5bd9cb469fa16570867728950e?unsigned=true"}) {
    const LocalAuthResponse again = send("GET", prefix + form);
    ASSERT_EQ(again.status, 200) << form;
    EXPECT_EQ(json::parse(again.body)->find("id")->as_string(), "0f8fad5bd9cb469fa16570867728950e");
  }
  for (const std::string form : {"abc", "11111111-2222-3333-4444-555555555555"}) {
    const LocalAuthResponse none = send("GET", prefix + form);
    EXPECT_EQ(none.status, 204) << form;
    EXPECT_EQ(none.body, "");
    EXPECT_EQ(header(none, "content-type"), "(none)");
  }
  const LocalAuthResponse bad = send("GET", prefix + "%FF");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("Invalid URL: ")) << bad.body;
  EXPECT_EQ(header(bad, "content-type"), "text/plain; charset=utf-8");

  registered("Bare", "11111111-2222-3333-4444-555555555555");
  const json::Value bare = build_signed_profile(*state_.profiles->find_by_name("Bare"), state_.base_url);
  const std::string bare_value = bare.find("properties")->as_array()[0].find("value")->as_string();
  EXPECT_NE(routes_unbase64(bare_value).find(R"("textures":{},)"), std::string::npos);
  EXPECT_TRUE(routes_verifies(pem, bare_value, routes_unbase64(bare.find("properties")->as_array()[0].find("signature")->as_string())));
}

TEST_F(LocalAuthRoutesTest, TexturesAreServedByTheHashOfTheirPixels) {
  Texture cape = skin(pattern(64, 32, [](auto x, auto) { return x * 3; }), TextureType::Cape);
  Texture own = skin(opaque(64, 64));
  EXPECT_EQ(send("GET", "/textures/" + texture_hash(own.image.pixels())).status, 404) << "nothing registered yet";
  registered("Steve", kSteveUuid, {own, cape});
  registered("Twin", "11111111-2222-3333-4444-555555555555", {own});

  for (const Texture& texture : {own, cape}) {
    const std::string hash = texture_hash(texture.image.pixels());
    const LocalAuthResponse served = send("GET", "/textures/" + hash);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(header(served, "content-type"), "image/png");
    EXPECT_EQ(header(served, "etag"), "\"" + hash + "\"");
    EXPECT_EQ(header(served, "cache-control"), "max-age=2592000, public");
    auto decoded = utils::image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(served.body.data()), served.body.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, texture.image);
  }
  const std::string hash = texture_hash(own.image.pixels());
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& wrong : {upper, hash.substr(1), hash + ".png"}) {
    const LocalAuthResponse miss = send("GET", "/textures/" + wrong);
    EXPECT_EQ(miss.status, 404) << wrong;
    EXPECT_EQ(miss.body, "");
    EXPECT_EQ(header(miss, "content-type"), "(none)");
  }
  PlayerInfo replaced = offline_player("Steve", kSteveUuid);
  upsert_local_yggdrasil_profile(*state_.profiles, replaced);
  EXPECT_EQ(send("GET", "/textures/" + hash).status, 200) << "the twin still wears it";
  EXPECT_EQ(send("GET", "/textures/" + texture_hash(cape.image.pixels())).status, 404);
  const LocalAuthResponse bad = send("GET", "/textures/%FF");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("Invalid URL: "));
}

TEST_F(LocalAuthRoutesTest, MetadataPublishesTheKeyInOrder) {
  const LocalAuthResponse first = send("GET", "/");
  EXPECT_EQ(first.body, send("GET", "/").body);
  const std::string pem = ServerKeyPair::instance().public_key_pem();
  EXPECT_EQ(first.body, json::to_compact_string(local_metadata_document(pem)));
  EXPECT_TRUE(first.body.starts_with(
      R"({"meta":{"feature.non_email_login":true,"implementationName":"Olvex","implementationVersion":"1.0","serverName":"Olvex"},"signaturePublickey":"-----BEGIN PUBLIC KEY-----\n)"))
      << first.body;
  EXPECT_TRUE(first.body.ends_with(R"(-----END PUBLIC KEY-----\n","skinDomains":["127.0.0.1","localhost"]})"));

  EXPECT_EQ(pem.find('\r'), std::string::npos);
  ASSERT_EQ(pem.back(), '\n');
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < pem.size();) {
    const std::size_t end = pem.find('\n', at);
    lines.push_back(pem.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 3u);
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << i;
  EXPECT_LE(lines[lines.size() - 2].size(), 64u);

  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 4096);
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, "e", &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
  EVP_PKEY_free(key);
}

TEST_F(LocalAuthRoutesTest, TheLaunchStepRegistersACopyAndAnswersTheMetadata) {
  ManagedLocalYggServerState managed(state_);
  LocalYggServerState clone = state_;
  PlayerInfo player = offline_player("Steve", kSteveUuid);
  player.access_token = "never-served";
  auto metadata = register_offline_player_for_launch(managed, player);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(*metadata, json::to_compact_string(ServerKeyPair::instance().metadata()));
  auto stored = clone.profiles->find_by_name("Steve");
  ASSERT_TRUE(stored) << "every copy of the state shares the registry";
  EXPECT_EQ(stored->auth_server_url, state_.base_url);

  registered("Other", "11111111-2222-3333-4444-555555555555");
  player.name = "Renamed";
  ASSERT_TRUE(register_offline_player_for_launch(managed, player));
  EXPECT_EQ(clone.profiles->size(), 2u);
  EXPECT_FALSE(clone.profiles->find_by_name("Steve"));
  const LocalAuthResponse names = post_json("/api/profiles/minecraft", R"(["Renamed","Other"])");
  EXPECT_EQ(names.body, R"([{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Renamed"},{"id":"11111111222233334444555555555555","name":"Other"}])")
      << "replaced in place, at its first position";
  const LocalAuthResponse profile = send("GET", "/sessionserver/session/minecraft/profile/" + player.uuid.simple());
  EXPECT_EQ(profile.body.find("never-served"), std::string::npos);
}

int routes_hold_port(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(LocalAuthPorts, TakenPortsAreSkippedAndTheLastOneCounts) {
  const std::uint16_t first = find_free_port(kLocalAuthFirstPort).value();
  const int a = routes_hold_port(first);
  const int b = routes_hold_port(static_cast<std::uint16_t>(first + 1));
  ASSERT_GE(a, 0);
  if (b < 0) GTEST_SKIP() << "the next port is someone else's";
  const std::uint16_t next = find_free_port(first).value();
  EXPECT_GE(next, first + 2);
  ::close(a);
  ::close(b);
  EXPECT_EQ(find_free_port(first).value(), first) << "the probe keeps no listener";

  const int last = routes_hold_port(65535);
  if (last < 0) GTEST_SKIP() << "65535 is someone else's";
  auto none = find_free_port(65535);
  ::close(last);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No free port found");
  EXPECT_EQ(find_free_port(65535).value(), 65535);

  auto state = init_local_yggdrasil_server(nullptr, first);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->base_url, "http://localhost:" + std::to_string(state->port));
  EXPECT_EQ(state->profiles->size(), 0u);
  ASSERT_TRUE(state->listener);
  EXPECT_NE(find_free_port(state->port).value(), state->port) << "the probe's listener is kept for the server";
  const std::uint16_t kept = state->port;
  state = utils::fail(std::string("dropped"));
  EXPECT_EQ(find_free_port(kept).value(), kept) << "and closed with the state";
}

}  // namespace
}  // namespace olvex::account
