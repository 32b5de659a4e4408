// WARP device registration against a loopback HTTPS fake of the WARP client API, the device
// check (keys compared with the openssl command line) and "device.json".

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/kill_at_step_file_ops.hpp"
#include "accelerator/ipv6/warp_device.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/child_run.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/temp_dir.hpp"
#include "utils/image/base64.hpp"
#include "utils/json/value.hpp"
#include "utils/utc_time.hpp"
#include "utils/uuid.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;
namespace http = olvex::test::http;

constexpr const char* kPeerPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Aueo7eHlYfY0LnuMyj71Gq2Zt1t\n"
    "oQdtktBITJKRvij0qaiBu15u2MErJIVDfN0YbB1b1VGus4656NLB3VZ4pQ==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kPeerBase64 =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Aueo7eHlYfY0LnuMyj71Gq2Zt1toQdtktBITJKRvij0qaiBu15u2MErJIVDfN0YbB1b1VGus4656NLB3VZ4pQ==";
constexpr const char* kDevicePrivate =
    "MHcCAQEEIGq47awOkJOFT7oHpyroHTFYJ3lJYvXLZk31VSyc2JyboAoGCCqGSM49AwEHoUQDQgAEn+gJ7M3kdGdmnNxQS/EU171hPcgpstfwpRCqLLNFF3enhWTU65TUmCm9gsjLxAb6Xcql3W2Z8+t9h7zYuAwdKw==";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `openssl` with the arguments; its output (standard output and error together).
test::ChildEnd openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_child(argv);
}

std::string base64_file(const fs::path& path) {
  const std::string bytes = read(path);
  return utils::image::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void write_base64(const fs::path& path, const std::string& text) {
  const auto bytes = utils::image::base64_decode(text).value();
  write(path, std::string(bytes.begin(), bytes.end()));
}

json::Value second_answer(json::Value peer_key, std::optional<std::string> v4 = "172.16.0.2") {
  json::Value addresses = json::Value::object({{"v6", "2606:4700:110:8a36:1d29:6b3b:b1c0:4a2d"}});
  if (v4) addresses.as_object().insert_or_assign("v4", json::Value(*v4));
  return json::Value::object(
      {{"id", "t.abc-123"},
       {"config", json::Value::object({{"peers", json::Value::array({json::Value::object({{"public_key", std::move(peer_key)}})})},
                                       {"interface", json::Value::object({{"addresses", std::move(addresses)}})}})}});
}

class WarpDeviceTest : public ::testing::Test {
 protected:
  WarpDeviceTest()
      : api_({"127.0.0.1", 0, &ca_, {"localhost", "127.0.0.1"}}),
        endpoints_([this](utils::addresses::Endpoints& table) { table.warp_api_base = api_.origin() + "/v0a4471"; }) {
    fs::create_directories(root_);
    first(http::json_reply(R"({"id":"abc-123","token":"tok-1","account":{}})"));
    second(http::json_reply(json::to_compact_string(second_answer(kPeerPem))));
  }
  void first(http::Reply reply) { api_.route("/v0a4471/reg", std::move(reply)); }
  void second(http::Reply reply) { api_.route("/v0a4471/reg/abc-123", std::move(reply)); }
  utils::Result<WarpDevice, std::string> register_device() {
    return runtime_->block_on(register_warp_device(host_, root_)).value();
  }

  test::TempDir dir_;
  fs::path root_ = dir_ / "ipv6";
  http::TestCertificateAuthority ca_;
  http::TestServer api_;
  test::ScopedEndpoints endpoints_;
  fs::path ca_file_ = ca_.write_certificate(dir_ / "ca.pem");
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create().value();
  Ipv6Host host_{runtime::real_sleeper(), [this]() -> utils::Result<fs::path, std::string> { return dir_.path(); },
                 "", tasks::net::Routing{{}, ca_file_}, nullptr};
};

TEST_F(WarpDeviceTest, RegistersWithTwoRequestsAndKeepsTheDevice) {
  auto device = register_device();
  ASSERT_TRUE(device) << device.error();
  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);

  const auto& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/v0a4471/reg");
  EXPECT_EQ(post.header("User-Agent"), "WARP for Android");
  EXPECT_EQ(post.header("CF-Client-Version"), "a-6.35-4471");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_FALSE(post.header("Authorization"));
  const json::Value body = json::parse(post.body).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"fcm_token", "install_id", "key", "key_type", "locale", "model",
                                            "os_version", "serial_number", "tos", "tunnel_type"}));
  EXPECT_EQ(body.find("key")->as_string().size(), 44u);
  EXPECT_EQ(utils::image::base64_decode(body.find("key")->as_string()).value().size(), 32u);
  EXPECT_EQ(body.find("key_type")->as_string(), "curve25519");
  EXPECT_EQ(body.find("tunnel_type")->as_string(), "wireguard");
  EXPECT_EQ(body.find("model")->as_string(), "PC");
  EXPECT_EQ(body.find("locale")->as_string(), "en-US");
  for (const char* empty : {"fcm_token", "install_id", "os_version"}) EXPECT_EQ(body.find(empty)->as_string(), "");
  const std::string tos = body.find("tos")->as_string();
  EXPECT_TRUE(tos.ends_with("+00:00")) << tos;
  const auto when = utils::parse_rfc3339(tos);
  ASSERT_TRUE(when) << tos;
  EXPECT_LT(std::abs(when->seconds - utils::UtcTime::now().seconds), 60);
  const auto serial = utils::Uuid::parse(body.find("serial_number")->as_string());
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->hyphenated(), body.find("serial_number")->as_string());
  EXPECT_EQ(serial->hyphenated()[14], '4');

  const auto& patch = requests[1];
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.path, "/v0a4471/reg/abc-123");
  EXPECT_EQ(patch.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(patch.header("User-Agent"), "WARP for Android");
  EXPECT_EQ(patch.body.substr(0, 8), R"({"key":")");
  const json::Value patched = json::parse(patch.body).value();
  EXPECT_EQ(patch.body, R"({"key":")" + patched.find("key")->as_string() +
                            R"(","key_type":"secp256r1","name":"OLVEX","tunnel_type":"masque"})");

  // The device: the PEM's body without header, footer or line breaks; the file compact, 0600.
  EXPECT_EQ(device->peer_public_key, kPeerBase64);
  EXPECT_EQ(device->ipv4, "172.16.0.2");
  EXPECT_EQ(device->ipv6, "2606:4700:110:8a36:1d29:6b3b:b1c0:4a2d");
  EXPECT_EQ(read(root_ / "device.json"), R"({"privateKey":")" + device->private_key + R"(","peerPublicKey":")" +
                                             kPeerBase64 + R"(","ipv4":"172.16.0.2","ipv6":")" + device->ipv6 + "\"}");
  struct stat info{};
  ASSERT_EQ(::stat((root_ / "device.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_warp_device(root_).value(), *device);

  // openssl reads the private key as SEC1 on prime256v1, and its public half is the key the
  // PATCH sent.
  write_base64(dir_ / "device.der", device->private_key);
  write_base64(dir_ / "sent.der", patched.find("key")->as_string());
  const auto text = openssl({"ec", "-inform", "DER", "-in", (dir_ / "device.der").string(), "-noout", "-text"});
  EXPECT_EQ(text.exit_code, 0) << text.output;
  EXPECT_NE(text.output.find("ASN1 OID: prime256v1"), std::string::npos) << text.output;
  const auto pub = openssl({"ec", "-inform", "DER", "-in", (dir_ / "device.der").string(), "-pubout", "-outform", "DER",
                            "-out", (dir_ / "derived.der").string()});
  EXPECT_EQ(pub.exit_code, 0) << pub.output;
  EXPECT_EQ(read(dir_ / "derived.der"), read(dir_ / "sent.der"));
  const auto spki = openssl({"pkey", "-pubin", "-inform", "DER", "-in", (dir_ / "sent.der").string(), "-noout", "-text"});
  EXPECT_NE(spki.output.find("prime256v1"), std::string::npos) << spki.output;
}

TEST_F(WarpDeviceTest, FaultyAnswersWriteNoFile) {
  std::string padded = R"({"id":"abc-123","token":"tok-1"})";
  const std::string exact = padded + std::string(kWarpBodyLimit - padded.size(), ' ');
  struct Case {
    const char* name;
    http::Reply first;
    std::optional<http::Reply> second;
    std::string error;  // empty: registered
  };
  std::vector<Case> cases;
  cases.push_back({"underscore id", http::json_reply(R"({"id":"abc_123","token":"t"})"), std::nullopt, std::string(kWarpNoIdMessage)});
  cases.push_back({"numeric id", http::json_reply(R"({"id":7,"token":"t"})"), std::nullopt, std::string(kWarpNoIdMessage)});
  cases.push_back({"empty token", http::json_reply(R"({"id":"abc-123","token":""})"), std::nullopt, std::string(kWarpNoTokenMessage)});
  cases.push_back({"no token", http::json_reply(R"({"id":"abc-123"})"), std::nullopt, std::string(kWarpNoTokenMessage)});
  cases.push_back({"1 MiB", http::json_reply(exact), std::nullopt, ""});
  cases.push_back({"1 MiB and a byte", http::json_reply(exact + " "), std::nullopt, std::string(kWarpTooLargeMessage)});
  cases.push_back({"not JSON", http::json_reply("<html>"), std::nullopt, "expected value at line 1 column 1"});
  cases.push_back({"server error", http::status_reply(500), std::nullopt,
                   "HTTP status server error (500 Internal Server Error) for url (" + api_.url("/v0a4471/reg") + ")"});
  cases.push_back({"no v4", http::json_reply(R"({"id":"abc-123","token":"t"})"),
                   http::json_reply(json::to_compact_string(second_answer(kPeerPem, std::nullopt))),
                   "invalid IPv4 address syntax"});
  cases.push_back({"no peer key", http::json_reply(R"({"id":"abc-123","token":"t"})"),
                   http::json_reply(json::to_compact_string(second_answer(json::Value(7)))),
                   "SPKI cryptographic key data malformed"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "device.json");
    first(c.first);
    if (c.second) second(*c.second);
    else second(http::json_reply(json::to_compact_string(second_answer(kPeerPem))));
    auto device = register_device();
    if (c.error.empty()) {
      EXPECT_TRUE(device) << device.error();
      continue;
    }
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), c.error);
    EXPECT_FALSE(fs::exists(root_ / "device.json"));
  }
}

TEST(WarpDeviceCheckTest, RefusesKeysAndAddressesOpensslMadeWrong) {
  test::TempDir dir;
  const fs::path p384 = dir / "p384.pem";
  ASSERT_EQ(openssl({"ecparam", "-name", "secp384r1", "-genkey", "-noout", "-out", p384.string()}).exit_code, 0);
  ASSERT_EQ(openssl({"ec", "-in", p384.string(), "-pubout", "-outform", "DER", "-out", (dir / "p384.der").string()}).exit_code, 0);
  ASSERT_EQ(openssl({"ec", "-in", p384.string(), "-outform", "DER", "-out", (dir / "p384-private.der").string()}).exit_code, 0);
  // A P-256 point moved off the curve: openssl itself cannot read it.
  const auto peer = utils::image::base64_decode(kPeerBase64).value();
  std::string off(peer.begin(), peer.end());
  off.back() = static_cast<char>(off.back() ^ 1);
  write(dir / "off.der", off);
  EXPECT_NE(openssl({"pkey", "-pubin", "-inform", "DER", "-in", (dir / "off.der").string(), "-noout"}).exit_code, 0);
  // An RSA key is no elliptic-curve key at all.
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", (dir / "rsa.pem").string()}).exit_code, 0);
  ASSERT_EQ(openssl({"pkey", "-in", (dir / "rsa.pem").string(), "-pubout", "-outform", "DER", "-out", (dir / "rsa.der").string()}).exit_code, 0);

  const WarpDevice good{kDevicePrivate, kPeerBase64, "172.16.0.2", "2606:4700:110:8a36::2"};
  ASSERT_TRUE(validate_warp_device(good));
  struct Case {
    const char* name;
    WarpDevice device;
    std::string error;
  };
  auto with = [&](auto change) {
    WarpDevice device = good;
    change(device);
    return device;
  };
  const Case cases[] = {
      {"secp384r1 peer", with([&](WarpDevice& d) { d.peer_public_key = base64_file(dir / "p384.der"); }),
       "unknown/unsupported algorithm OID: 1.3.132.0.34"},
      {"off the curve", with([&](WarpDevice& d) { d.peer_public_key = base64_file(dir / "off.der"); }),
       "SPKI cryptographic key data malformed"},
      {"RSA peer", with([&](WarpDevice& d) { d.peer_public_key = base64_file(dir / "rsa.der"); }),
       "unknown/unsupported algorithm OID: 1.2.840.113549.1.1.1"},
      {"PEM peer", with([&](WarpDevice& d) { d.peer_public_key = kPeerPem; }), "invalid base64: byte 0x2d at offset 0"},
      {"secp384r1 private", with([&](WarpDevice& d) { d.private_key = base64_file(dir / "p384-private.der"); }),
       "invalid P-256 private key: SEC1 DER expected"},
      {"public as private", with([&](WarpDevice& d) { d.private_key = kPeerBase64; }),
       "invalid P-256 private key: SEC1 DER expected"},
      {"IPv4 with prefix", with([](WarpDevice& d) { d.ipv4 = "172.16.0.2/32"; }), "invalid IPv4 address syntax"},
      {"IPv4 padded", with([](WarpDevice& d) { d.ipv4 = "172.016.000.002"; }), "invalid IPv4 address syntax"},
      {"IPv6 in IPv4", with([](WarpDevice& d) { d.ipv4 = "::1"; }), "invalid IPv4 address syntax"},
      {"IPv6 with prefix", with([](WarpDevice& d) { d.ipv6 = "2606:4700::2/128"; }), "invalid IPv6 address syntax"},
      {"IPv6 empty", with([](WarpDevice& d) { d.ipv6 = ""; }), "invalid IPv6 address syntax"},
  };
  for (const Case& c : cases) {
    auto checked = validate_warp_device(c.device);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.error) << c.name;
  }
}

TEST(WarpDeviceFileTest, ReadsTheFileOrAnswersItsText) {
  test::TempDir dir;
  EXPECT_EQ(read_warp_device(dir.path()).value(), std::nullopt);
  const std::string complete =
      R"({"privateKey":"a","peerPublicKey":"b","ipv4":"c","ipv6":"d","later":[1]})";
  write(dir / "device.json", complete);
  EXPECT_EQ(read_warp_device(dir.path()).value(), (WarpDevice{"a", "b", "c", "d"}));
  write(dir / "device.json", R"({"privateKey":"a","peerPublicKey":"b","ipv4":"c"})");
  EXPECT_EQ(read_warp_device(dir.path()).error(), "missing field `ipv6` at line 1 column 49");
  write(dir / "device.json", R"({"privateKey":"a",)");
  EXPECT_EQ(read_warp_device(dir.path()).error(), "EOF while parsing a value at line 1 column 18");
}

// A kill at every file step of the device's save leaves the old file or the new, never a part.
TEST(WarpDeviceFileTest, AKillAtEveryStepLeavesTheOldFileOrTheNew) {
  test::TempDir dir;
  const WarpDevice old_device{"old", "b", "c", "d"};
  const WarpDevice new_device{kDevicePrivate, kPeerBase64, "172.16.0.2", "2606:4700:110:8a36::2"};
  ASSERT_TRUE(write_warp_device(dir.path(), old_device));
  const auto save = [&](utils::FileOps& ops) { return static_cast<bool>(write_warp_device(dir.path(), new_device, ops)); };
  std::size_t steps = 0;
  ASSERT_EQ(test::run_killed_at(0, save, &steps), 1000);
  ASSERT_GT(steps, 2u);
  bool saw_old = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    ASSERT_TRUE(write_warp_device(dir.path(), old_device));
    EXPECT_EQ(test::run_killed_at(step, save), SIGKILL);
    const auto device = read_warp_device(dir.path());
    ASSERT_TRUE(device) << device.error();
    ASSERT_TRUE(*device);
    EXPECT_TRUE(**device == old_device || **device == new_device);
    saw_old = saw_old || **device == old_device;
  }
  EXPECT_TRUE(saw_old);
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
