#include "account/helpers/vkelm/vkelm_fixture.hpp"

#include <csignal>
#include <utility>

#include "account/account_state.hpp"
#include "account/device_code.hpp"
#include "account/platform_settings.hpp"
#include "account/account_test_fixture.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "launcher_config/setup.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account::helpers::vkelm::testing {

namespace {

test::http::TestServer::Options tls_to_platform(const test::http::TestCertificateAuthority& ca) {
  test::http::TestServer::Options options;
  options.ca = &ca;
  options.names = {platform_host()};
  return options;
}

}  // namespace

VkelmLog& VkelmLog::get() {
  static VkelmLog log;
  return log;
}

VkelmLog::VkelmLog() {
  static olvex::test::TempDir dir("olvex-vkelm-log");
  utils::logging::LoggerConfig config;
  config.log_file = dir.path() / "run.log";
  config.emit_page_event = [this](std::string_view, std::string payload) {
    auto parsed = json::parse(payload);
    const json::Value* message = parsed ? parsed->find("message") : nullptr;
    std::lock_guard lock(mutex_);
    messages_.push_back(message != nullptr && message->is_string() ? message->as_string() : payload);
  };
  EXPECT_TRUE(utils::logging::Logger::global().configure(std::move(config)));
}

std::vector<std::string> VkelmLog::with(const std::string& part) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& message : messages_) {
    if (message.find(part) != std::string::npos) out.push_back(message);
  }
  return out;
}

std::vector<std::string> VkelmLog::all() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void VkelmLog::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

VkelmFixture::VkelmFixture()
    : server_(tls_to_platform(ca_)),
      app_(shell_.build()),
      handle_(app_.handle()),
      time_(*shell_.runtime, runtime::VirtualTime::Mode::manual) {
  std::signal(SIGPIPE, SIG_IGN);
  VkelmLog::get().clear();
  ca_.write_certificate(shell_.home.path() / "ca.pem");
  tasks::net::ClientOptions client;
  tasks::net::Routing routing;
  routing.connect_to.push_back(platform_host() + ":443:127.0.0.1:" + std::to_string(server_.port()));
  routing.extra_ca_file = shell_.home.path() / "ca.pem";
  client.routing = routing;
  client.connect_timeout = std::chrono::seconds(10);
  client.read_timeout = std::chrono::seconds(30);
  handle_.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(client)).value());
  handle_.managed().emplace<launcher_config::ManagedLauncherConfig>();
  handle_.managed().emplace<launcher_config::LauncherConfigSite>(
      launcher_config::LauncherConfigSite{shell_.home.path() / "config" / "olvex.conf.json", {}});
  handle_.manage(LoginTime{&time_, &time_});
  // The region probe of sign-in and sign-out asks the fake, which does not know the page.
  utils::addresses::Endpoints endpoints;
  endpoints.cloudflare_trace_global = platform_url("");
  endpoints.cloudflare_trace_china = platform_url("");
  utils::addresses::override_endpoints(endpoints);
  server_.route("/.well-known/openid-configuration",
                test::http::json_reply(R"({"device_authorization_endpoint":")" + platform_url("/oauth/device") +
                                       R"(","token_endpoint":")" + platform_url("/oauth/token") +
                                       R"(","jwks_uri":")" + platform_url("/oauth/jwks") + R"("})"));
  server_.route("/oauth/token", test::http::json_reply(R"({"access_token":"at-2","refresh_token":"rt-2"})"));
}

VkelmFixture::~VkelmFixture() { utils::addresses::override_endpoints({}); }

AccountInfo VkelmFixture::signed_in_store(const std::string& access, const std::optional<std::string>& refresh) {
  AccountInfo store = AccountInfo::default_store();
  PlayerInfo player;
  player.id = kPlatformPlayerId;
  player.name = "Kelm";
  player.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  player.player_type = PlayerType::ThirdParty;
  player.auth_server_url = builtin_server_root();
  player.access_token = access;
  player.refresh_token = refresh;
  store.players.push_back(player);
  VkelmAccount account;
  account.subject = "7";
  account.username = "Member";
  account.player_id = kPlatformPlayerId;
  store.vkelm_account = account;
  store.vkelm_session = VkelmSession{access, refresh};
  return store;
}

void VkelmFixture::start_with(const AccountInfo& store) {
  account::testing::save_and_set_up_account_store(handle_, store, handle_.paths().app_data_dir().value(),
                                                  shell_.home.path() / "config");
}

void VkelmFixture::replace_store(const AccountInfo& store) {
  auto accounts = handle_.state<ManagedAccountInfo>().lock().value();
  *accounts = store;
  EXPECT_TRUE(save_account_store(handle_, *accounts));
}

AccountInfo VkelmFixture::stored() { return **handle_.state<ManagedAccountInfo>().lock(); }

AccountInfo VkelmFixture::on_disk() { return read_account_file(handle_); }

std::size_t VkelmFixture::expiry_events() const {
  std::size_t count = 0;
  for (const auto& event : shell_.recorder->events()) {
    if (event.event != "olvex:vkelm-session-expired") continue;
    EXPECT_FALSE(event.target) << "sent to every window";
    EXPECT_TRUE(event.payload.is_null());
    ++count;
  }
  return count;
}

std::vector<test::http::RecordedRequest> VkelmFixture::requests_to(const std::string& path) const {
  std::vector<test::http::RecordedRequest> out;
  for (const auto& request : server_.requests()) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

std::string VkelmFixture::platform_url(const std::string& path) const { return "https://" + platform_host() + path; }

}  // namespace olvex::account::helpers::vkelm::testing
