#pragma once
// What the publish commands' black-box tests share: a fixture game directory in a temporary
// home, the launcher run through `olvex invoke` with every request routed to a TLS fake of the
// community web service, and an account store with a signed-in member of a chosen group. The
// fake enforces roles itself: a bearer token it does not know is answered 401, and a DELETE by a
// member who is not an administrator 403, so a request the launcher should not have sent shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_publish::testing {

inline constexpr const char* kPublishCommunityHost = "community.kelm.example";

class PublishChannelFake : public ::testing::Test {
 protected:
  PublishChannelFake() : community_(server_options()) {
    game_dir_ = test::make_fixture_game_dir(home_.root() / "games");
    test::write_launcher_config(data_home(), {{"Fixture", game_dir_}});
    env_ = {{"OLVEX_CONNECT_TO", std::string(kPublishCommunityHost) + ":443:127.0.0.1:" +
                                     std::to_string(community_.port()) + ",::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca_.write_certificate(home_.root() / "ca.pem").string()}};
    const std::string origin = std::string("https://") + kPublishCommunityHost;
    community_.route("/.well-known/openid-configuration",
                     test::http::json_reply(R"({"device_authorization_endpoint":")" + origin +
                                            R"(/oauth/device","token_endpoint":")" + origin +
                                            R"(/oauth/token","jwks_uri":")" + origin + R"(/oauth/jwks"})"));
    community_.route("/oauth/token", [this](const test::http::RecordedRequest&) {
      std::lock_guard lock(mutex_);
      tokens_["secret-access-2"] = renewed_group_;
      return test::http::json_reply(R"({"access_token":"secret-access-2","refresh_token":"secret-refresh-2"})");
    });
  }

  test::http::TestServer::Options server_options() {
    test::http::TestServer::Options options;
    options.ca = &ca_;
    options.names = {kPublishCommunityHost};
    return options;
  }
  std::filesystem::path data_home() const { return home_.environment().at("XDG_DATA_HOME"); }
  std::filesystem::path instance_dir(const test::FixtureInstance& instance) const {
    return test::fixture_version_path(game_dir_, instance);
  }
  // Where the launcher keeps its publish jobs' records, packs and work folders.
  std::filesystem::path records() const { return data_home() / "Olvex" / "modpack-publish"; }

  // `olvex host` in the test's home with the fake's routes, its background tasks off unless asked.
  test::HostDriver::Options host_options(bool background = false) {
    test::HostDriver::Options options;
    options.background_tasks = background;
    options.env = home_.environment();
    for (const auto& [name, value] : env_) options.env[name] = value;
    return options;
  }

  // A signed-in member of `group` whose access token the fake knows when `token_known`; the
  // renewal hands out a token of the same group.
  void sign_in(const std::string& group, bool token_known = true) {
    {
      std::lock_guard lock(mutex_);
      if (token_known) tokens_["secret-access-1"] = group;
      renewed_group_ = group;
    }
    write_account_store(R"({"subject":"7","username":"Member","avatarUrl":"","userGroup":")" + group +
                            R"(","profiles":[]})",
                        R"({"accessToken":"secret-access-1","refreshToken":"secret-refresh-1"})");
  }
  void write_account_store(const std::string& account, const std::string& session) {
    std::filesystem::create_directories(data_home() / "Olvex");
    std::ofstream(data_home() / "Olvex" / "olvex.account.json", std::ios::binary)
        << R"({"players":[],"authServers":[{"authUrl":"https://)" << kPublishCommunityHost
        << R"(/skinapi/","clientId":null,"metadata":null,"timestamp":0}],"vkelmAccount":)" << account
        << R"(,"vkelmSession":)" << session << R"(,"isOauthProcessing":false})";
  }

  // The group of a bearer header's token, none for a token the fake never handed out.
  std::optional<std::string> group_of(const test::http::RecordedRequest& request) {
    const std::optional<std::string> header = request.header("Authorization");
    if (!header || header->rfind("Bearer ", 0) != 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(header->substr(7));
    if (found == tokens_.end()) return std::nullopt;
    return found->second;
  }
  // A DELETE route that checks the caller as the service does.
  test::http::Handler administrators_only() {
    return [this](const test::http::RecordedRequest& request) {
      const std::optional<std::string> group = group_of(request);
      if (!group) return test::http::json_reply(R"({"detail":"token expired"})", 401);
      if (*group != "admin" && *group != "super_admin") return test::http::json_reply(R"({"detail":"forbidden"})", 403);
      return test::http::status_reply(204);
    };
  }

  test::ProcessResult invoke(const std::string& command, const json::Value& args = json::Value::object()) {
    return test::run_launcher({"invoke", command, json::to_compact_string(args)}, home_, env_);
  }
  // The answer's JSON text without its line break.
  static std::string answer_text(const test::ProcessResult& run) {
    std::string out = run.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  test::TempHome home_;
  test::http::TestCertificateAuthority ca_;
  test::http::TestServer community_;
  std::filesystem::path game_dir_;
  std::map<std::string, std::string> env_;
  std::mutex mutex_;
  std::map<std::string, std::string> tokens_;
  std::string renewed_group_;
};

}  // namespace olvex::instance::modpack_publish::testing
