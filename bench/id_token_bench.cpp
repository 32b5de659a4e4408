// The ID-token check of an OpenID sign-in beside a bare OpenSSL RS256 verify of the same token
// with a key already built. The check also decodes the parts, parses header and claims, picks
// and builds the key from the key set and reads "exp" and "aud"; goal: at least 80 % of the
// bare verify's rate.

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <string>

#include "account/base64_forms.hpp"
#include "account/openid_signin.hpp"
#include "utils/json/value.hpp"

namespace {

using olvex::account::encode_base64url;

// Builds one RSA key, a token signed with it and a key set holding its public half, then times two
// ways of verifying that token. The full check takes the token text and the key set, while the
// bare verify takes the key object, the signed part and the raw signature. Both benchmarks share
// one instance, so they work on the same bytes. The key id and audience written here must match
// what the check is given, or verification fails.
struct Fixture {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  std::string token;
  olvex::json::Value key_set;
  std::string signed_part;
  std::string signature;
  // Read once and also passed to the check as the current time, so the token, which expires 3600
  // seconds later, stays valid however long the run takes.
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  // With a null pointer passed in, OpenSSL allocates the number and this function must free it.
  // The bytes are big-endian without leading zeros: the usual exponent 65537 becomes 01 00 01,
  // encoded as "AQAB".
  static std::string param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return encode_base64url(bytes);
  }

  Fixture() {
    const std::string header = R"({"alg":"RS256","kid":"k1","typ":"JWT"})";
    const std::string claims = R"({"iss":"https://auth.example","sub":"u","aud":"cid","exp":)" +
                               std::to_string(now + 3600) +
                               R"(,"selectedProfile":{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Alice"}})";
    // The signature covers this encoded text with its dot, not the raw JSON.
    signed_part = encode_base64url(header) + "." + encode_base64url(claims);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    // The first call, with no output buffer, just reports the size needed; the second one signs. A
    // 2048-bit key gives 256 bytes.
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    signature.resize(length);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    EVP_MD_CTX_free(ctx);
    token = signed_part + "." + encode_base64url(signature);
    key_set = olvex::json::parse(R"({"keys":[{"kty":"RSA","kid":"k1","n":")" + param(key, OSSL_PKEY_PARAM_RSA_N) +
                                 R"(","e":")" + param(key, OSSL_PKEY_PARAM_RSA_E) + R"("}]})")
                  .value();
  }
  ~Fixture() { EVP_PKEY_free(key); }
};

// Built on the first call, which both benchmarks make before their loops, so key generation and
// signing are not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_IdTokenCheck(benchmark::State& state) {
  Fixture& f = fixture();
  const std::optional<std::string> client = std::string("cid");
  for (auto _ : state) {
    auto claims = olvex::account::authlib_injector::verified_id_token_claims(f.token, f.key_set, client, f.now);
    if (!claims) state.SkipWithError("the token did not verify");
    benchmark::DoNotOptimize(claims);
  }
}
BENCHMARK(BM_IdTokenCheck);

void BM_BareOpenSslVerify(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // OpenSSL can return zero or a negative value on failure, so success is tested as exactly 1.
    // The default RSA padding with SHA-256 is the RS256 scheme.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, f.key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(f.signature.data()),
                                     f.signature.size(),
                                     reinterpret_cast<const unsigned char*>(f.signed_part.data()),
                                     f.signed_part.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) state.SkipWithError("the bare verify failed");
  }
}
BENCHMARK(BM_BareOpenSslVerify);

}  // namespace

BENCHMARK_MAIN();
