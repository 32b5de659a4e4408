// The local authentication server as set-up makes it and the background row serves it, in a
// temporary home, with a player registered through the launch step; then real clients: curl
// for status lines, headers and bodies, openssl for the published key and the signatures.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account/local_auth_server.hpp"
#include "account/local_auth_state.hpp"
#include "lib/setup.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/shell_test_app.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/test_data.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using account::ManagedLocalYggServerState;

void setup_write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string setup_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

utils::image::TextureImage setup_picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return utils::image::TextureImage::from_rgba(w, h, std::move(rgba)).value();
}

class LocalAuthSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
    auto done = run_setup(handle_, SetupOptions{&cell_, false});
    ASSERT_TRUE(done) << done.error();
    auto* managed = handle_.try_state<ManagedLocalYggServerState>();
    ASSERT_NE(managed, nullptr);
    state_ = **managed->lock();
    ASSERT_GE(state_.port, account::kLocalAuthFirstPort);
    EXPECT_EQ(state_.base_url, "http://localhost:" + std::to_string(state_.port));
    // The background row's task, on the shell's runtime.
    (void)shell_.runtime->spawn(account::local_yggdrasil_server_task(*shell_.runtime, state_));
    ASSERT_TRUE(test::eventually([&] { return curl("-o /dev/null -w '%{http_code}' " + url("/status")) == "200"; },
                                 std::chrono::seconds(60)));

    player_.name = "Steve";
    player_.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    player_.player_type = account::PlayerType::Offline;
    player_.access_token = "stored-token";
    player_.gen_id();
    account::Texture skin;
    skin.image = setup_picture(64, 64, 1);
    skin.model = account::SkinModel::Slim;
    account::Texture cape;
    cape.texture_type = account::TextureType::Cape;
    cape.image = setup_picture(64, 32, 2);
    player_.textures = {skin, cape};
    auto metadata = account::register_offline_player_for_launch(*managed, player_);
    ASSERT_TRUE(metadata) << metadata.error().message;
    metadata_ = *metadata;
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(state_.port) + path; }
  std::string curl(const std::string& args) const { return test::command_output("curl -s --max-time 20 " + args); }
  fs::path file(const std::string& name) const { return shell_.home.path() / name; }

  shell::test::TestShell shell_;
  shell::App app_ = [this] {
    shell::Builder builder;
    return shell_.build(builder);
  }();
  shell::AppHandle handle_ = app_.handle();
  AppDataDirCell cell_;
  account::LocalYggServerState state_;
  account::PlayerInfo player_;
  std::string metadata_;
};

const std::string kCors =
    "access-control-allow-origin: *\r\n"
    "vary: origin, access-control-request-method, access-control-request-headers\r\n"
    "access-control-expose-headers: *\r\n";

TEST_F(LocalAuthSetupTest, CurlSeesTheRoutesAndRefusalsExactly) {
  const std::string metadata_head = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n" + kCors +
                                    "Content-Length: " + std::to_string(metadata_.size()) + "\r\n\r\n";
  EXPECT_EQ(curl("-i " + url("/")), metadata_head + metadata_);
  EXPECT_EQ(curl("-i -H 'Host: localhost:" + std::to_string(state_.port) + "' " + url("/")), metadata_head + metadata_);
  EXPECT_EQ(curl("-I " + url("/")), metadata_head) << "HEAD: the headers of GET and no body";
  EXPECT_EQ(curl("-i " + url("/status")),
            "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n" + kCors +
                "Content-Length: 64\r\n\r\n{\"pendingAuthentication.count\":0,\"token.count\":0,\"user.count\":1}");
  const std::string preflight =
      "HTTP/1.1 200 OK\r\naccess-control-allow-origin: *\r\n"
      "vary: origin, access-control-request-method, access-control-request-headers\r\n"
      "access-control-allow-methods: *\r\naccess-control-allow-headers: *\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(curl("-i -X OPTIONS " + url("/nowhere")), preflight);
  EXPECT_EQ(curl("-i -X OPTIONS -H 'Origin: https://page.example' " + url("/status")), preflight);
  EXPECT_EQ(curl("-i " + url("/status/")), "HTTP/1.1 404 Not Found\r\n" + kCors + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(curl("-i -X POST " + url("/status")),
            "HTTP/1.1 405 Method Not Allowed\r\nallow: GET,HEAD\r\n" + kCors + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(curl("-i " + url("/sessionserver/session/minecraft/join")),
            "HTTP/1.1 405 Method Not Allowed\r\nallow: POST\r\n" + kCors + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(curl("-i -H 'Host: rebound.example:" + std::to_string(state_.port) + "' " + url("/")),
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");

  const std::string text = "content-type: text/plain; charset=utf-8\r\n";
  EXPECT_EQ(curl("-i " + url("/textures/%FF")).substr(0, 70), ("HTTP/1.1 400 Bad Request\r\n" + text + kCors).substr(0, 70));
  EXPECT_NE(curl("-i " + url("/textures/%FF")).find("\r\n\r\nInvalid URL: "), std::string::npos);
  EXPECT_NE(curl("-i -X POST -H 'Content-Type: text/plain' --data '[]' " + url("/api/profiles/minecraft"))
                .find("HTTP/1.1 415 Unsupported Media Type\r\n" + text),
            std::string::npos);
  // 2 MiB + 1 bytes; exactly 2 MiB is read.
  setup_write_file(file("large.json"), std::string(2 * 1024 * 1024 + 1, ' '));
  const std::string too_large = curl("-i -H 'Content-Type: application/json' --data-binary @" + file("large.json").string() +
                                     " " + url("/api/profiles/minecraft"));
  EXPECT_TRUE(too_large.starts_with("HTTP/1.1 413 Payload Too Large\r\n" + text)) << too_large.substr(0, 200);
  EXPECT_NE(too_large.find("\r\n\r\nFailed to buffer the request body"), std::string::npos);
  setup_write_file(file("fits.json"), "[\"Steve\"]" + std::string(2 * 1024 * 1024 - 9, ' '));
  EXPECT_EQ(curl("-H 'Content-Type: application/json' --data-binary @" + file("fits.json").string() + " " +
                 url("/api/profiles/minecraft")),
            R"([{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Steve"}])");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data '{}' " +
                 url("/sessionserver/session/minecraft/join")),
            "204");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' " + url("/sessionserver/session/minecraft/hasJoined")), "400");
}

TEST_F(LocalAuthSetupTest, OpensslVerifiesTheProfileOverItsBase64Text) {
  const auto metadata = json::parse(metadata_).value();
  setup_write_file(file("key.pem"), metadata.find("signaturePublickey")->as_string());
  const std::string key_text = test::command_output("openssl pkey -pubin -in " + file("key.pem").string() + " -text -noout");
  EXPECT_NE(key_text.find("Public-Key: (4096 bit)"), std::string::npos) << key_text.substr(0, 200);
  EXPECT_NE(key_text.find("Exponent: 65537 (0x10001)"), std::string::npos);

  for (const std::string path : {"/sessionserver/session/minecraft/profile/0f8fad5bd9cb469fa16570867728950e?unsigned=false",
                                 "/sessionserver/session/minecraft/hasJoined?username=Steve&serverId=x"}) {
    const std::string body = curl(url(path));
    EXPECT_EQ(body.find("stored-token"), std::string::npos) << "no token is ever served";
    const auto document = json::parse(body);
    ASSERT_TRUE(document) << body;
    const json::Value& property = document->find("properties")->as_array().at(0);
    const std::string value = property.find("value")->as_string();
    const auto signature = utils::image::base64_decode(property.find("signature")->as_string()).value();
    setup_write_file(file("value.txt"), value);
    setup_write_file(file("signature.bin"), std::string(signature.begin(), signature.end()));
    const auto payload = utils::image::base64_decode(value).value();
    setup_write_file(file("payload.json"), std::string(payload.begin(), payload.end()));
    const std::string verify = "openssl dgst -sha1 -verify " + file("key.pem").string() + " -signature " +
                               file("signature.bin").string() + " ";
    EXPECT_EQ(test::command_output(verify + file("value.txt").string()), "Verified OK\n") << path;
    EXPECT_NE(test::command_output(verify + file("payload.json").string()), "Verified OK\n") << path;

    // The texture addresses the payload names serve the registered pixels.
    const json::Value payload_document = json::parse(std::string(payload.begin(), payload.end())).value();
    const json::Value* textures = payload_document.find("textures");
    ASSERT_NE(textures, nullptr);
    const std::pair<const char*, std::size_t> kinds[] = {{"SKIN", 0}, {"CAPE", 1}};
    for (const auto& [kind, index] : kinds) {
      const std::string address = textures->find(kind)->find("url")->as_string();
      ASSERT_TRUE(address.starts_with(state_.base_url + "/textures/")) << address;
      const std::string headers = curl("-D - -o " + file("t.png").string() + " " + address);
      EXPECT_NE(headers.find("Content-Type: image/png\r\n"), std::string::npos) << headers;
      EXPECT_NE(headers.find("Cache-Control: max-age=2592000, public\r\n"), std::string::npos);
      const std::string png = setup_read_file(file("t.png"));
      auto decoded = utils::image::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
      ASSERT_TRUE(decoded) << kind;
      EXPECT_EQ(*decoded, player_.textures[index].image) << kind;
    }
  }
}

TEST_F(LocalAuthSetupTest, JavaVerifiesAProfileAsTheGameDoes) {
  if (test::command_output("command -v java").empty()) GTEST_SKIP() << "no java on this machine";
  const std::string check = test::data_path("account/LocalAuthCheck.java").string();
  const std::string answer =
      test::command_output("java " + check + " " + state_.base_url + " " + player_.uuid.simple());
  EXPECT_EQ(answer, "OK\n");
}

}  // namespace
}  // namespace olvex::lib
