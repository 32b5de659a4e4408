// OpenID sign-in at an external server: ID tokens minted here with OpenSSL and judged by the
// check, the refresh grant's answers, the profile list's shapes, and a device-code login
// through the commands against a loopback authentication server.

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <chrono>

#include "account/account_state.hpp"
#include "account/base64_forms.hpp"
#include "account/login_commands.hpp"
#include "account/openid_signin.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::authlib_injector {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;

// Deleter that hands the key back to OpenSSL. std::unique_ptr calls it just for a non-null
// pointer, so an empty Key needs no care of its own.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Each call generates a fresh random key, so two Key objects from here never verify each other's
// signatures. The tests rely on that for their "other" and "stranger" signers.
Key rsa_key() { return Key(EVP_RSA_gen(2048)); }
Key ec_key() { return Key(EVP_EC_gen("P-256")); }

// Reads one number of the key and writes it the way a JWK holds it: big-endian bytes without
// leading zeros, in unpadded base64url. The usual RSA exponent 65537 is the bytes 01 00 01 and
// becomes "AQAB".
std::string bn_param(EVP_PKEY* key, const char* name) {
  // It must start as null: OpenSSL then allocates the number itself, and this function owns it and
  // frees it below.
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return encode_base64url(bytes);
}

// Builds the public half of an RSA key as a JWK. It reads the RSA modulus and exponent, so an EC
// key must not be passed in.
std::string jwk_of(EVP_PKEY* key, const std::string& kid) {
  return R"({"kty":"RSA","kid":")" + kid + R"(","n":")" + bn_param(key, OSSL_PKEY_PARAM_RSA_N) + R"(","e":")" +
         bn_param(key, OSSL_PKEY_PARAM_RSA_E) + R"("})";
}

// Signs data with the key's default scheme for its type: PKCS #1 v1.5 for RSA, ECDSA for the P-256
// key. The raw signature bytes come back, and mint() encodes them.
std::string signature_of(EVP_PKEY* key, const EVP_MD* md, std::string_view data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t length = 0;
  EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
  // The null output buffer makes this a size query. It gives an upper bound for the signature's
  // length, and the second call then writes the signature and sets the real length.
  EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string out(length, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // An ECDSA signature in DER form varies in length and may be shorter than the bound. Without
  // this cut, zero bytes would trail it. An RSA signature from a 2048-bit key fills its 256 bytes
  // exactly.
  out.resize(length);
  EVP_MD_CTX_free(ctx);
  return out;
}

// Gives the public key as PEM text, which the HS256 case uses as its HMAC secret.
std::string public_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own buffer, so the text is copied out before BIO_free
  // releases it.
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Claims whose expiry lies exp_offset seconds from now; a negative offset gives an expired token.
// `extra` is pasted in as raw JSON after the profile, so it must be empty or begin with a comma.
// The profile id starts with 0, which the sign-in tests use to tell the claimed profile from the
// listed ones.
std::string claims_with(std::int64_t exp_offset, const std::string& extra = R"(,"aud":"cid")") {
  return R"({"sub":"s","exp":)" + std::to_string(now_seconds() + exp_offset) +
         R"(,"selectedProfile":{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Alice"})" + extra + "}";
}

// header.payload signed as asked; "sig" replaces the signature when given.
std::string mint(const std::string& header, const std::string& claims, EVP_PKEY* key, const EVP_MD* md = EVP_sha256()) {
  // The signature covers the encoded text with its dot, not the JSON itself. Any later change to
  // either part, even one that decodes to the same JSON, breaks it.
  const std::string signed_part = encode_base64url(header) + "." + encode_base64url(claims);
  return signed_part + "." + encode_base64url(signature_of(key, md, signed_part));
}

// Tokens minted with OpenSSL, each with the key set it is judged against and whether it must
// count. `cap_only` marks the case that only the size cap refuses (a rule of ours alone).
struct MintedCase {
  std::string name;
  std::string token;
  // Points at a key set owned by the MintedTokens object that made the case, so a case must not
  // outlive that object.
  const json::Value* key_set;
  bool accepted;
  bool cap_only = false;
};

// Owns the keys, the key sets and the tokens made from them. The cases point at the key sets
// inside the same object, so moving it elsewhere would leave those pointers behind. Both tests
// keep it as a local that stays put.
class MintedTokens {
 public:
  // The keys come from default member initialisers, which run before this body, so the slow RSA
  // generation is over before any expiry time is computed.
  MintedTokens() {
    const auto set = [](const std::vector<std::string>& jwks) {
      std::string text = R"({"keys":[)";
      for (std::size_t i = 0; i < jwks.size(); ++i) text += (i ? "," : "") + jwks[i];
      return json::parse(text + "]}").value();
    };
    keys_ = set({jwk_of(key_.get(), "k1")});
    // Puts a foreign key in front of the signing key. A token naming "k1" must skip the first
    // entry, while a token with an unknown kid falls back to that first entry and fails.
    other_first_ = set({jwk_of(other_.get(), "k0"), jwk_of(key_.get(), "k1")});
    no_keys_ = json::parse(R"({"keys":[]})").value();
    // The kid matches the token and both n and e are present and readable, so the entry looks like
    // an RSA key apart from its kty.
    ec_set_ = json::parse(R"({"keys":[{"kty":"EC","kid":"k1","n":"AQAB","e":"AQAB"}]})").value();
    const std::string rs256 = R"({"alg":"RS256","kid":"k1"})";
    const std::string hs_part =
        encode_base64url(R"({"alg":"HS256","kid":"k1"})") + "." + encode_base64url(claims_with(600));
    const std::string pem = public_pem(key_.get());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_length = 0;
    // Uses the public key's PEM text as the HMAC secret. Everyone can read a public key, so a
    // check that let the header choose the algorithm would take this token as genuine.
    HMAC(EVP_sha256(), pem.data(), static_cast<int>(pem.size()), reinterpret_cast<const unsigned char*>(hs_part.data()),
         hs_part.size(), mac, &mac_length);
    const std::string hs256 = hs_part + "." + encode_base64url(std::string(reinterpret_cast<char*>(mac), mac_length));
    const std::string good = mint(rs256, claims_with(600), key_.get());
    std::string padded = good;
    // Adds the "=" to the end of the header part. That header is 26 bytes and encodes to 35
    // characters, so one "=" is exactly the padding ordinary base64 would have. The token is still
    // refused, since its parts must come unpadded, and the signature was made over the text
    // without it.
    padded.insert(padded.find('.'), "=");
    // The header brings its own key, and the token is properly signed with it. It must still fail,
    // because keys may come from the server's set alone.
    const std::string embedded_key_header = R"({"alg":"RS256","jwk":)" + jwk_of(other_.get(), "x") + "}";
    // Apart from "empty key set" and "kty must be RSA", which judge the good token against another
    // set, a refused case changes the token itself. The two expired tokens sit either side of the
    // 60 s leeway: 30 s past is accepted and 120 s past is refused. Both lie well away from the
    // limit, so a slow run does not tip them. "changed claims" keeps the good header and signature
    // but swaps in claims that expire at 900 s instead of 600. "oversize" has a pad of
    // kIdTokenLimit characters, so the token passes the limit before base64 makes it longer still.
    cases_ = {
        {"good", good, &keys_, true},
        {"unknown kid, signing key first", mint(R"({"alg":"RS256","kid":"zz"})", claims_with(600), key_.get()), &keys_,
         true},
        {"unknown kid, another key first", mint(R"({"alg":"RS256","kid":"zz"})", claims_with(600), key_.get()),
         &other_first_, false},
        {"kid picks the second key", good, &other_first_, true},
        {"no kid", mint(R"({"alg":"RS256"})", claims_with(600), key_.get()), &keys_, true},
        {"RS512", mint(R"({"alg":"RS512","kid":"k1"})", claims_with(600), key_.get(), EVP_sha512()), &keys_, false},
        {"ES256", mint(R"({"alg":"ES256","kid":"k1"})", claims_with(600), ec_.get()), &keys_, false},
        {"HS256 over the public key", hs256, &keys_, false},
        {"none", encode_base64url(R"({"alg":"none"})") + "." + encode_base64url(claims_with(600)) + ".", &keys_, false},
        {"key named in the header", mint(embedded_key_header, claims_with(600), other_.get()), &keys_, false},
        {"exp 30 s past", mint(rs256, claims_with(-30), key_.get()), &keys_, true},
        {"exp 120 s past", mint(rs256, claims_with(-120), key_.get()), &keys_, false},
        {"no exp", mint(rs256, R"({"aud":"cid"})", key_.get()), &keys_, false},
        {"other aud", mint(rs256, claims_with(600, R"(,"aud":"someone")"), key_.get()), &keys_, false},
        {"no aud", mint(rs256, claims_with(600, ""), key_.get()), &keys_, true},
        {"aud list", mint(rs256, claims_with(600, R"(,"aud":["x","cid"])"), key_.get()), &keys_, true},
        {"padded base64", padded, &keys_, false},
        {"changed claims",
         good.substr(0, good.find('.') + 1) + encode_base64url(claims_with(900)) + good.substr(good.rfind('.')), &keys_,
         false},
        {"empty key set", good, &no_keys_, false},
        {"kty must be RSA", good, &ec_set_, false},
        {"oversize", mint(rs256, claims_with(600, R"(,"pad":")" + std::string(kIdTokenLimit, 'x') + "\""), key_.get()),
         &keys_, false, true},
    };
  }
  const std::vector<MintedCase>& cases() const { return cases_; }

 private:
  Key key_ = rsa_key();
  Key other_ = rsa_key();
  Key ec_ = ec_key();
  json::Value keys_, other_first_, no_keys_, ec_set_;
  std::vector<MintedCase> cases_;
};

// Compares just acceptance, not the claims returned; the case name in the message tells which
// token was misjudged.
TEST(IdTokenCheck, OnlyAnRs256TokenOfTheServersKeySetCounts) {
  const MintedTokens minted;
  for (const MintedCase& c : minted.cases()) {
    EXPECT_EQ(verified_id_token_claims(c.token, *c.key_set, std::string("cid"), now_seconds()).has_value(), c.accepted)
        << c.name;
  }
}

// jose (npm, installed by `npm ci` in tests/peers) judges the same tokens under the same rules:
// RS256 only, the key by "kid" else the first, "exp" with 60 s of leeway, "aud" when present.
TEST(IdTokenCheck, JoseJudgesTheMintedTokensAlike) {
  if (!test::peer_installed("jose")) GTEST_SKIP() << "run `npm ci` in tests/peers to compare with jose";
  const MintedTokens minted;
  // Read once and given to both judges, so a second ticking over between them cannot make their
  // verdicts differ.
  const std::int64_t now = now_seconds();
  json::Value::Array list;
  // Filled in step with `list`, because a capped case is skipped before either push. Verdict i
  // therefore belongs to judged[i]. The pointers lead into `minted`, which lives to the end of the
  // test.
  std::vector<const MintedCase*> judged;
  for (const MintedCase& c : minted.cases()) {
    if (c.cap_only) continue;
    judged.push_back(&c);
    list.push_back(json::Value::object({{"token", json::Value(c.token)},
                                        {"keySet", *c.key_set},
                                        {"clientId", json::Value("cid")},
                                        {"now", json::Value(now)}}));
  }
  test::TempDir dir("olvex-jose");
  ASSERT_TRUE(utils::write_file_atomically(dir / "cases.json", json::to_compact_string(json::Value(std::move(list)))));
  const auto verdicts = test::run_node_json(test::peers_folder() / "jose_id_tokens.mjs", {(dir / "cases.json").string()});
  ASSERT_TRUE(verdicts) << "node or jose failed";
  // Checked before the loop, since the loop indexes the verdicts by the position of the cases.
  ASSERT_EQ(verdicts->as_array().size(), judged.size());
  for (std::size_t i = 0; i < judged.size(); ++i) {
    // Two comparisons per token: jose against the table, which tests the expectations themselves,
    // and then our check against jose.
    EXPECT_EQ(verdicts->as_array()[i].as_bool(), judged[i]->accepted) << "jose on " << judged[i]->name;
    EXPECT_EQ(verified_id_token_claims(judged[i]->token, *judged[i]->key_set, std::string("cid"), now).has_value(),
              verdicts->as_array()[i].as_bool())
        << judged[i]->name;
  }
}

TEST(ProfileList, EveryShapeGivesAPlainList) {
  const std::string a = R"({"id":"a","name":"A"})";
  const std::string b = R"({"id":"b","name":"B"})";
  const std::string c = R"({"id":"c","name":"C"})";
  struct Case {
    std::string body;
    std::optional<std::vector<std::string>> names;
  };
  // "profiles" wins when "data" is there too, so C is missing from the first result. A lone
  // profile object counts as a list of one. An empty array is a valid empty list, while a null
  // "profiles" or text after the JSON gives no list at all.
  const std::vector<Case> cases = {
      {R"({"profiles":[)" + a + "," + b + R"(],"data":[)" + c + "]}", std::vector<std::string>{"A", "B"}},
      {R"({"data":[)" + c + "]}", std::vector<std::string>{"C"}},
      {a, std::vector<std::string>{"A"}},
      {"[" + a + "," + b + "]", std::vector<std::string>{"A", "B"}},
      {"[]", std::vector<std::string>{}},
      {R"({"profiles":null})", std::nullopt},
      {"[" + a + "] x", std::nullopt},
  };
  for (const Case& k : cases) {
    auto list = read_profile_list(k.body);
    // Both sides agree on presence after this line, so the loop can skip a refused body and
    // dereference k.names for the others.
    ASSERT_EQ(list.has_value(), k.names.has_value()) << k.body;
    if (!list) continue;
    std::vector<std::string> names;
    for (const auto& p : *list) names.push_back(p.name);
    EXPECT_EQ(names, *k.names) << k.body;
  }
}

// Runs the sign-in against a loopback server that plays both the authentication server and its
// OpenID provider. Member order matters: app_ is built from shell_, and the server is declared
// first, so it is already up when the constructor asks for its addresses and is destroyed last.
class OpenIdSignInTest : public ::testing::Test {
 protected:
  OpenIdSignInTest() : app_(shell_.build()), time_(*shell_.runtime) {
    register_login_commands(registry_);
    for (const char* name : {"steve", "alex"}) {
      const std::string file = std::string(name) + ".png";
      account::testing::write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                                   test::read_data_file("../../assets/skins/" + file));
    }
    // Points these two addresses at the loopback server, so requests to them stay on this machine.
    // The override is global to the process, which is why the destructor sets it back.
    utils::addresses::Endpoints table;
    table.authlib_injector = server_.url("/nowhere");
    table.bmclapi = server_.url("/nowhere");
    utils::addresses::override_endpoints(table);
    auto app = app_.handle();
    account::testing::manage_client_and_config(app, *shell_.runtime, config_dir());
    // Both members use the virtual clock, so waiting between device-code polls costs no real time.
    app.manage(LoginTime{&time_, &time_});

    // Sign-in follows a chain of addresses: this metadata names the OpenID configuration, which in
    // turn names the device, token and key-set endpoints and the client id "cid" that the minted
    // tokens carry as "aud".
    server_.route("/api/yggdrasil", json_reply(R"({"meta":{"serverName":"Campus","feature.openid_configuration_url":")" +
                                               server_.url("/.well-known/openid-configuration") + R"("}})"));
    server_.route("/.well-known/openid-configuration",
                  json_reply(R"({"shared_client_id":"cid","device_authorization_endpoint":")" + server_.url("/device") +
                             R"(","token_endpoint":")" + server_.url("/token") + R"(","jwks_uri":")" +
                             server_.url("/jwks") + R"("})"));
    server_.route("/jwks", [this](const RecordedRequest&) {
      return json_reply(R"({"keys":[)" + jwk_of(key_.get(), "k1") + "]}");
    });
    server_.route("/device", json_reply(R"({"device_code":"DC","user_code":"A B","verification_uri":"https://v",)"
                                        R"("verification_uri_complete":"https://v?c","expires_in":600})"));
    // Reads profiles_ at the time of each request, so a test can change the list between calls
    // without a new route.
    server_.route("/oauth/profiles", [this](const RecordedRequest&) { return json_reply(profiles_); });
    // Answers every path without a route of its own, above all the profile lookups. The name is
    // "Full" plus the first character of the id: 0f8f... gives "Full0" and 2111... gives "Full2".
    // A player called "FullN" thus proves that the lookup was made, as the lists and tokens use
    // names such as Alice or Bob.
    server_.route("*",
                  [](const RecordedRequest& r) {
                    const std::string id = r.path.substr(r.path.rfind('/') + 1);
                    return json_reply(R"({"id":")" + id + R"(","name":"Full)" + id.substr(0, 1) + R"(","properties":[]})");
                  });
  }
  ~OpenIdSignInTest() override { utils::addresses::override_endpoints({}); }

  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }
  std::string api() const { return server_.url("/api/yggdrasil"); }
  // A fatal failure in here ends this function alone; the test body that called it goes on.
  void start() {
    AccountInfo store = AccountInfo::default_store();
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
  }
  shell::CommandOutcome call(const std::string& name, json::Value payload) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload));
  }
  // Turns an outcome into text that can be compared with an error code, so an unexpected success
  // shows up as "(success)" in the failure message.
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }
  // Later matches overwrite earlier ones, so the newest request to the path is returned, or
  // nothing if there was none. It compares the path alone; tests that care about the query look at
  // `target`.
  std::optional<RecordedRequest> last_request(const std::string& path) const {
    std::optional<RecordedRequest> found;
    for (const auto& r : server_.requests()) {
      if (r.path == path) found = r;
    }
    return found;
  }
  bool store_flag() { return app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing; }
  ServerOAuth oauth() const { return {server_.url("/.well-known/openid-configuration"), "cid", std::nullopt, std::nullopt}; }

  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  runtime::VirtualTime time_;
  shell::CommandRegistry registry_;
  Key key_ = rsa_key();
  // Bob comes first but Carol is marked as selected. Choosing the first entry gives "Full1" and
  // obeying the mark gives "Full2", so the result shows which rule was applied.
  std::string profiles_ = R"({"profiles":[{"id":"11111111222233334444555555555555","name":"Bob"},)"
                          R"({"id":"21111111222233334444555555555555","name":"Carol","selected":true}]})";
};

TEST_F(OpenIdSignInTest, ADeviceCodeLoginAtAStoredServerTakesTheProfileTheTokenNames) {
  start();
  ASSERT_TRUE(call("add_auth_server", json::Value::object({{"authUrl", json::Value(api())}})));
  // The trailing slash is deliberate: the server was stored without one and must still be found.
  auto code = call("fetch_oauth_code", json::Value::object({{"serverType", json::Value("3rdparty")},
                                                            {"authServerUrl", json::Value(api() + "/")}}));
  ASSERT_TRUE(code) << error_of(code);
  // The complete address, which already contains the user code, is preferred to the plain
  // verification_uri.
  EXPECT_EQ(code->find("verificationUri")->as_string(), "https://v?c");
  EXPECT_EQ(last_request("/device")->body,
            "client_id=cid&scope=" + utils::url::form_urlencode(kOpenIdScope));
  EXPECT_EQ(kOpenIdScope.size(), 199u);

  const std::string id_token = mint(R"({"alg":"RS256","kid":"k1"})", claims_with(600), key_.get());
  // The first poll is told to wait, with status 400, and the second gets the tokens. The login
  // must treat authorization_pending as a reason to ask again, not as a failure.
  server_.route("/token", sequence({json_reply(R"({"error":"authorization_pending"})", 400),
                                    json_reply(R"({"access_token":"oa","refresh_token":"or","id_token":")" + id_token +
                                               R"("})")}));
  auto added = call("add_player_oauth", json::Value::object({{"serverType", json::Value("3rdparty")},
                                                             {"authInfo", *code},
                                                             {"authServerUrl", json::Value(api())}}));
  ASSERT_TRUE(added) << error_of(added);
  const AccountInfo saved = read_account_file(app_.handle());
  ASSERT_EQ(saved.players.size(), 1u);
  EXPECT_EQ(saved.players[0].name, "Full0") << "the claimed profile, completed by its lookup";
  EXPECT_EQ(saved.players[0].refresh_token, "or");
  EXPECT_EQ(saved.players[0].auth_server_url, api());
  // The verified token already named the profile, so the server's list was not needed.
  EXPECT_EQ(server_.request_count("/oauth/profiles"), 0u);
  EXPECT_EQ(last_request("/token")->body,
            "client_id=cid&device_code=DC&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  // The mark that a sign-in is running must be cleared once the login is over.
  EXPECT_FALSE(store_flag());

  // This server was never added to the store, so the command refuses it by address.
  EXPECT_EQ(error_of(call("fetch_oauth_code", json::Value::object({{"serverType", json::Value("3rdparty")},
                                                                   {"authServerUrl", json::Value("https://nobody.example")}}))),
            "NOT_FOUND");
}

TEST_F(OpenIdSignInTest, UserCodesAndProfileIdsArePercentEncodedWhereTheyAreInserted) {
  start();
  ServerOAuth server = oauth();
  // With a redirect address set, the page is built from it and the user code rather than from the
  // server's own verification addresses. The code "A B" contains a space, which becomes %20.
  server.redirect_uri = "https://r.example/device";
  auto info = shell_.runtime->block_on(request_oauth_device_code(app_.handle(), server));
  ASSERT_TRUE(info && *info) << (*info).error().message;
  EXPECT_EQ((*info)->verification_uri, "https://r.example/device?user_code=A%20B");

  (void)shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), api(), "a/../b?c#d"));
  std::vector<std::string> targets;
  for (const auto& r : server_.requests()) {
    if (r.target.find("/sessionserver/") != std::string::npos) targets.push_back(r.target);
  }
  // Left unencoded, the "/" in the id would add path segments, "?" would begin a query and "#"
  // would cut off the rest. All of them must reach the server inside one segment; dots need no
  // encoding.
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], "/api/yggdrasil/sessionserver/session/minecraft/profile/a%2F..%2Fb%3Fc%23d");
}

TEST_F(OpenIdSignInTest, WithoutAUsableTokenTheServersListDecides) {
  start();
  struct Case {
    std::string name;
    std::optional<std::string> id_token;
    std::optional<std::string> expected;
    std::string profiles;
    std::string result;  // the chosen name, or the error
  };
  // This key is in no key set, so a token signed with it must be ignored together with its claims.
  // Were it believed, the result would be "Full0" instead of "Full2".
  const Key stranger = rsa_key();
  // Without an expected id the selected entry wins, or else the first one. An expected id is
  // compared as a UUID, so hyphens and upper case do not matter. It beats the selected mark: Bob's
  // id gives "Full1" although Carol is selected. If it matches nothing, the usual choice applies
  // again and gives "Full2".
  const std::vector<Case> cases = {
      {"no ID token", std::nullopt, std::nullopt, profiles_, "Full2"},
      {"foreign signature", mint(R"({"alg":"RS256"})", claims_with(600), stranger.get()), std::nullopt, profiles_,
       "Full2"},
      {"nothing selected", std::nullopt, std::nullopt,
       R"([{"id":"11111111222233334444555555555555","name":"Bob"},{"id":"21111111222233334444555555555555","name":"C"}])",
       "Full1"},
      {"empty list", std::nullopt, std::nullopt, "[]", "NO_MINECRAFT_PROFILE"},
      {"refresh: claimed id matches in upper case", mint(R"({"alg":"RS256"})", claims_with(600), key_.get()),
       "0F8FAD5B-D9CB-469F-A165-70867728950E", profiles_, "Full0"},
      {"refresh: list entry matches", std::nullopt, "11111111-2222-3333-4444-555555555555", profiles_, "Full1"},
      {"refresh: nothing matches", std::nullopt, "99999999-2222-3333-4444-555555555555", profiles_, "Full2"},
  };
  const json::Value keys = json::parse(R"({"keys":[)" + jwk_of(key_.get(), "k1") + "]}").value();
  for (const Case& c : cases) {
    // The table copied the original profiles_ when it was built, so overwriting the member here
    // does not change later cases.
    profiles_ = c.profiles;
    OAuthTokens tokens;
    tokens.access_token = "oa";
    tokens.id_token = c.id_token;
    auto built = shell_.runtime->block_on(
        verify_id_token_and_select_profile(app_.handle(), api(), std::string("cid"), keys, tokens, c.expected));
    // The outer layer tells whether the task ran to its end, the inner one holds its own answer or
    // error. Just the inner one is compared.
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(*built ? (*built)->name : built->error().message, c.result) << c.name;
  }
  EXPECT_EQ(last_request("/oauth/profiles")->header("Authorization"), "Bearer oa");
}

TEST_F(OpenIdSignInTest, AnImportBuildsEveryProfileAndNamesTheSelectedOne) {
  start();
  struct Case {
    std::string profiles;
    std::vector<std::string> names;
    int selected;  // index of the selected player, -1 for none
  };
  // The second list marks no entry as selected, so the first one is taken; it also writes one id
  // with hyphens. An empty list is a successful import with no players and an empty selected_id,
  // whereas the sign-in above answers NO_MINECRAFT_PROFILE for it.
  const std::vector<Case> cases = {
      {profiles_, {"Full1", "Full2"}, 1},
      {R"([{"id":"11111111-2222-3333-4444-555555555555","name":"x"},{"id":"21111111222233334444555555555555","name":"y"}])",
       {"Full1", "Full2"}, 0},
      {"[]", {}, -1},
  };
  for (const Case& c : cases) {
    profiles_ = c.profiles;
    OAuthTokens tokens;
    tokens.access_token = "oa";
    tokens.refresh_token = "or";
    auto imported = shell_.runtime->block_on(import_oauth_profiles(app_.handle(), api(), tokens));
    ASSERT_TRUE(imported && *imported) << c.profiles;
    std::vector<std::string> names;
    for (const auto& p : (*imported)->players) names.push_back(p.name);
    EXPECT_EQ(names, c.names) << c.profiles;
    EXPECT_EQ((*imported)->selected_id, c.selected < 0 ? "" : (*imported)->players[c.selected].id) << c.profiles;
    EXPECT_EQ((*imported)->tokens, tokens);
  }
  server_.route("/oauth/profiles", status_reply(401));
  // The list is asked for at the root of the host, so the path and the query of the server's
  // address must both disappear from the request.
  auto expired = shell_.runtime->block_on(import_oauth_profiles(app_.handle(), api() + "/x?q=1", OAuthTokens{}));
  EXPECT_EQ(expired->error().message, "EXPIRED");
  EXPECT_EQ(last_request("/oauth/profiles")->target, "/oauth/profiles") << "the host's list, no query";
  // Just 401 means that the sign-in has expired; these other refusals are reported as an
  // unreadable answer.
  for (int status : {403, 404, 500}) {
    server_.route("/oauth/profiles", status_reply(status));
    auto refused = shell_.runtime->block_on(import_oauth_profiles(app_.handle(), api(), OAuthTokens{}));
    EXPECT_EQ(refused->error().message, "PARSE_ERROR") << status;
  }
}

TEST_F(OpenIdSignInTest, RefreshAnswersDecideBetweenExpiredAndNetworkError) {
  start();
  struct Case {
    Reply reply;
    std::string result;
  };
  // A missing or empty refresh_token keeps the one that was sent, so the player does not lose it.
  // EXPIRED needs both a fitting status and a fitting code: invalid_grant counts with 400 but not
  // with 402, and 400 with server_error does not count. Everything else, including a 200 answer
  // without an access token, is NETWORK_ERROR, which does not claim that the sign-in is over.
  const std::vector<Case> cases = {
      {json_reply(R"({"access_token":"n"})"), "rt-sent"},
      {json_reply(R"({"access_token":"n","refresh_token":""})"), "rt-sent"},
      {json_reply(R"({"access_token":"n","refresh_token":"rt-new"})"), "rt-new"},
      {json_reply(R"({"error":"x"})"), "NETWORK_ERROR"},
      {json_reply(R"({"error":"invalid_client"})", 401), "EXPIRED"},
      {json_reply(R"({"error":"invalid_grant"})", 400), "EXPIRED"},
      {json_reply(R"({"error":"server_error"})", 400), "NETWORK_ERROR"},
      {json_reply(R"({"error":"invalid_grant"})", 402), "NETWORK_ERROR"},
      {status_reply(500), "NETWORK_ERROR"},
      {status_reply(400, {}, "<html>"), "NETWORK_ERROR"},
  };
  for (const Case& c : cases) {
    // Setting the route again replaces the answer of the previous case.
    server_.route("/token", c.reply);
    auto refreshed = shell_.runtime->block_on(refresh_oauth_token(app_.handle(), "rt-sent", oauth()));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(*refreshed ? *(*refreshed)->refresh_token : refreshed->error().message, c.result) << c.reply.body;
  }
  EXPECT_EQ(last_request("/token")->body, "client_id=cid&refresh_token=rt-sent&grant_type=refresh_token&scope=" +
                                              utils::url::form_urlencode(kOpenIdScope));
  ServerOAuth empty;
  auto nothing = shell_.runtime->block_on(refresh_oauth_token(app_.handle(), "rt", empty));
  EXPECT_EQ(nothing->error().message, "NETWORK_ERROR") << "no configuration address";
  // Done last, because from here on no refresh in this test can find the token endpoint. An
  // unreadable configuration is PARSE_ERROR, unlike the missing address above.
  server_.route("/.well-known/openid-configuration", status_reply(404, {}, "<html>"));
  auto broken = shell_.runtime->block_on(refresh_oauth_token(app_.handle(), "rt", oauth()));
  EXPECT_EQ(broken->error().message, "PARSE_ERROR");
}

}  // namespace
}  // namespace olvex::account::authlib_injector
