#include "accelerator/ipv6/warp_device.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "accelerator/ipv6/tunnel_http.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/timeout.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/image/base64.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/key_error.hpp"
#include "utils/utc_time.hpp"
#include "utils/uuid.hpp"

namespace olvex::accelerator::ipv6 {

OLVEX_RECORD_DEFINE(WarpDevice, "WarpDevice", Lenient, field("privateKey", &WarpDevice::private_key, Required),
                    field("peerPublicKey", &WarpDevice::peer_public_key, Required),
                    field("ipv4", &WarpDevice::ipv4, Required), field("ipv6", &WarpDevice::ipv6, Required));

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace net = tasks::net;
using json::Value;
using Text = utils::Result<std::string, std::string>;

constexpr auto kWarpTimeLimit = std::chrono::seconds(20);
constexpr std::string_view kEcPublicKeyOid = "1.2.840.10045.2.1";
constexpr std::string_view kP256Oid = "1.2.840.10045.3.1.7";
constexpr std::string_view kInvalidPrivateKey = "invalid P-256 private key: SEC1 DER expected";

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct PubkeyFree {
  void operator()(X509_PUBKEY* key) const { X509_PUBKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

std::string oid_text(const ASN1_OBJECT* object) {
  std::array<char, 128> buffer{};
  const int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size() - 1));
}

bool is_p256(const EVP_PKEY* key) {
  std::array<char, 64> name{};
  std::size_t length = 0;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  if (EVP_PKEY_get_group_name(key, name.data(), name.size(), &length) != 1) return false;
  const std::string_view group(name.data(), length);
  return group == "prime256v1" || group == "P-256";
}

utils::Result<void, std::string> check_private_key(const std::string& text) {
  auto der = utils::image::base64_decode(text);
  if (!der) return utils::fail(olvex_message(der.error()));
  const unsigned char* cursor = der->data();
  Pkey key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &cursor, static_cast<long>(der->size())));
  const bool whole = cursor == der->data() + der->size();
  OPENSSL_cleanse(der->data(), der->size());
  if (!key || !whole || !is_p256(key.get())) return utils::fail(std::string(kInvalidPrivateKey));
  return utils::ok;
}

utils::Result<void, std::string> check_public_key(const std::string& text) {
  auto der = utils::image::base64_decode(text);
  if (!der) return utils::fail(olvex_message(der.error()));
  const auto malformed = [](utils::KeyErrorKind kind, std::string detail = {}) {
    return utils::fail(utils::KeyError{kind, std::move(detail)}.to_string());
  };
  const unsigned char* cursor = der->data();
  std::unique_ptr<X509_PUBKEY, PubkeyFree> spki(d2i_X509_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
  if (!spki || cursor != der->data() + der->size()) return malformed(utils::KeyErrorKind::KeyMalformed);
  ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR* identifier = nullptr;
  if (X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, &identifier, spki.get()) != 1) {
    return malformed(utils::KeyErrorKind::KeyMalformed);
  }
  if (const std::string oid = oid_text(algorithm); oid != kEcPublicKeyOid) {
    return malformed(utils::KeyErrorKind::OidUnknown, oid);
  }
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(nullptr, &parameter_type, &parameter, identifier);
  if (parameter_type != V_ASN1_OBJECT || parameter == nullptr) {
    return malformed(utils::KeyErrorKind::AlgorithmParametersMissing);
  }
  if (const std::string curve = oid_text(static_cast<const ASN1_OBJECT*>(parameter)); curve != kP256Oid) {
    return malformed(utils::KeyErrorKind::OidUnknown, curve);
  }
  // Decoding the point checks that it lies on the curve.
  if (X509_PUBKEY_get0(spki.get()) == nullptr) return malformed(utils::KeyErrorKind::KeyMalformed);
  return utils::ok;
}

template <class Encode>
std::vector<unsigned char> der_of(const EVP_PKEY* key, Encode encode) {
  const int length = encode(key, nullptr);
  if (length <= 0) return {};
  std::vector<unsigned char> out(static_cast<std::size_t>(length));
  unsigned char* cursor = out.data();
  if (encode(key, &cursor) != length) return {};
  return out;
}

Pkey generate_p256() {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") != 1 ||
      EVP_PKEY_keygen(ctx.get(), &key) != 1) {
    return nullptr;
  }
  return Pkey(key);
}

const Value* walk(const Value& root, std::initializer_list<std::string_view> keys) {
  const Value* at = &root;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    at = at->find(key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::string string_at(const Value* value) { return value != nullptr && value->is_string() ? value->as_string() : ""; }

// The Base64 body of a PEM public key: header, footer and every white-space character removed.
std::string pem_body(std::string text) {
  for (std::string_view marker : {std::string_view("-----BEGIN PUBLIC KEY-----"), std::string_view("-----END PUBLIC KEY-----")}) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
  }
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
  return text;
}

bool is_device_id(const Value* id) {
  if (id == nullptr || !id->is_string() || id->as_string().empty()) return false;
  for (char c : id->as_string()) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

asio::awaitable<Text> send_and_read(net::HttpClient client, net::Request request) {
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(response.error().to_string());
  if (auto status = require_success(*response); !status) co_return utils::fail(status.error().to_string());
  auto body = co_await read_body_up_to(*response, kWarpBodyLimit);
  if (!body) co_return utils::fail(body.error().to_string());
  if (!*body) co_return utils::fail(std::string(kWarpTooLargeMessage));
  co_return std::move(**body);
}

}  // namespace

utils::Result<void, std::string> validate_warp_device(const WarpDevice& device) {
  if (auto key = check_private_key(device.private_key); !key) return key;
  if (auto peer = check_public_key(device.peer_public_key); !peer) return peer;
  in6_addr address{};
  if (device.ipv4.size() > 15 || ::inet_pton(AF_INET, device.ipv4.c_str(), &address) != 1) {
    return utils::fail(std::string("invalid IPv4 address syntax"));
  }
  if (::inet_pton(AF_INET6, device.ipv6.c_str(), &address) != 1) return utils::fail(std::string("invalid IPv6 address syntax"));
  return utils::ok;
}

utils::Result<std::optional<WarpDevice>, std::string> read_warp_device(const fs::path& root) {
  auto text = utils::read_file(root / kDeviceFile);
  if (!text) {
    if (text.error().kind() == utils::IoErrorKind::NotFound) return std::optional<WarpDevice>();
    return utils::fail(text.error().to_string());
  }
  WarpDevice device;
  auto decoded = codec::decode_text(*text, device);
  OPENSSL_cleanse(text->data(), text->size());
  if (!decoded) return utils::fail(decoded.error().to_string());
  return std::optional<WarpDevice>(std::move(device));
}

utils::Result<void, std::string> write_warp_device(const fs::path& root, const WarpDevice& device, utils::FileOps& ops) {
  auto text = codec::encode_compact(device);
  if (!text) return utils::fail(text.error().to_string());
  auto written = utils::write_file_atomically_with_mode(root / kDeviceFile, *text, 0600, ops);
  OPENSSL_cleanse(text->data(), text->size());
  if (!written) return utils::fail(written.error().to_string());
  return utils::ok;
}

asio::awaitable<utils::Result<Value, std::string>> warp_request(const Ipv6Host& host, std::string_view method,
                                                                std::string path, const Value& body,
                                                                std::optional<std::string> token) {
  const std::string address = utils::addresses::endpoints().warp_api_base + path;
  auto url = utils::url::Url::parse(address);
  if (!url) co_return utils::fail(olvex_message(url.error()));
  auto client = tunnel_client(co_await asio::this_coro::executor, host, std::chrono::milliseconds(0));
  if (!client) co_return utils::fail(client.error().to_string());
  std::string text;
  json::Writer writer(text);
  json::write_sorted(writer, body);
  net::Request request(std::string(method), *url);
  request.header("User-Agent", "WARP for Android").header("CF-Client-Version", "a-6.35-4471");
  request.header("Content-Type", "application/json").body(std::move(text));
  if (token) request.header("Authorization", "Bearer " + *token);
  auto read = co_await runtime::with_timeout(send_and_read(std::move(*client), std::move(request)), kWarpTimeLimit,
                                             host.sleeper);
  if (!read) co_return utils::fail(timed_out_text(address));
  if (!*read) co_return utils::fail(std::move(*read).error());
  auto parsed = json::parse(**read);
  if (!parsed) co_return utils::fail(parsed.error().to_string());
  co_return std::move(*parsed);
}

asio::awaitable<utils::Result<WarpDevice, std::string>> register_warp_device(const Ipv6Host& host, fs::path root) {
  std::array<unsigned char, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) co_return utils::fail(std::string("random source failed"));
  const Value first_body = Value::object({
      {"key", Value(utils::image::base64_encode(seed))},
      {"install_id", Value("")},
      {"fcm_token", Value("")},
      {"tos", Value(utils::format_rfc3339_offset(utils::UtcTime::now()))},
      {"model", Value("PC")},
      {"serial_number", Value(utils::Uuid::v4().hyphenated())},
      {"os_version", Value("")},
      {"key_type", Value("curve25519")},
      {"tunnel_type", Value("wireguard")},
      {"locale", Value("en-US")},
  });
  auto first = co_await warp_request(host, "POST", "/reg", first_body, std::nullopt);
  if (!first) co_return utils::fail(std::move(first).error());
  const Value* id = walk(*first, {"id"});
  if (!is_device_id(id)) co_return utils::fail(std::string(kWarpNoIdMessage));
  const std::string token = string_at(walk(*first, {"token"}));
  if (token.empty()) co_return utils::fail(std::string(kWarpNoTokenMessage));

  Pkey key = generate_p256();
  if (!key) co_return utils::fail(std::string("P-256 key generation failed"));
  const std::vector<unsigned char> spki = der_of(key.get(), [](const EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); });
  if (spki.empty()) co_return utils::fail(utils::KeyError{utils::KeyErrorKind::KeyMalformed, {}}.to_string());
  const Value second_body = Value::object({
      {"key", Value(utils::image::base64_encode(spki))},
      {"key_type", Value("secp256r1")},
      {"tunnel_type", Value("masque")},
      {"name", Value("OLVEX")},
  });
  auto second = co_await warp_request(host, "PATCH", "/reg/" + id->as_string(), second_body, token);
  if (!second) co_return utils::fail(std::move(second).error());

  WarpDevice device;
  const Value* peers = walk(*second, {"config", "peers"});
  const Value* first_peer = peers != nullptr && peers->is_array() && !peers->as_array().empty() ? &peers->as_array()[0] : nullptr;
  device.peer_public_key = pem_body(first_peer != nullptr ? string_at(walk(*first_peer, {"public_key"})) : "");
  device.ipv4 = string_at(walk(*second, {"config", "interface", "addresses", "v4"}));
  device.ipv6 = string_at(walk(*second, {"config", "interface", "addresses", "v6"}));
  std::vector<unsigned char> secret =
      der_of(key.get(), [](const EVP_PKEY* k, unsigned char** out) { return i2d_PrivateKey(k, out); });
  if (secret.empty()) co_return utils::fail(std::string(kInvalidPrivateKey));
  device.private_key = utils::image::base64_encode(secret);
  OPENSSL_cleanse(secret.data(), secret.size());

  if (auto valid = validate_warp_device(device); !valid) co_return utils::fail(std::move(valid).error());
  utils::FileOps* ops = &host.ops();
  auto job = [root, device, ops] { return write_warp_device(root, device, *ops); };
  auto written = co_await runtime::run_blocking(std::move(job));
  if (!written) co_return utils::fail(std::move(written).error());
  co_return device;
}

}  // namespace olvex::accelerator::ipv6
