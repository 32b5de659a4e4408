#include "launch/helpers/playtime_fixture.hpp"

#include <utility>

#include "account/account_error.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch::test {

GlobalLog& GlobalLog::get() {
  static GlobalLog log;
  return log;
}

GlobalLog::GlobalLog() {
  static olvex::test::TempDir dir("olvex-playtime-log");
  utils::logging::LoggerConfig config;
  config.log_file = dir.path() / "run.log";
  config.emit_page_event = [this](std::string_view, std::string payload) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(payload));
  };
  EXPECT_TRUE(utils::logging::Logger::global().configure(std::move(config)));
}

std::vector<std::string> GlobalLog::lines_with(const std::string& part) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& line : lines_) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

void GlobalLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

utils::Result<account::SessionTokens, utils::OlvexError> LoopbackPlatform::load_vkelm_session_tokens(
    shell::AppHandle app) {
  auto accounts = app.state<account::ManagedAccountInfo>().lock();
  if (!accounts) return utils::fail(utils::OlvexError(accounts.error()));
  const auto& session = (*accounts)->vkelm_session;
  if (!session) return utils::fail(utils::OlvexError(account::AccountError::NotFound));
  if (session->access_token.empty()) return utils::fail(utils::OlvexError(account::AccountError::Expired));
  return account::SessionTokens{session->access_token, session->refresh_token};
}

account::AccountTask<json::Value> LoopbackPlatform::vkelm_post_json(shell::AppHandle app, std::string path,
                                                                    json::Value body) {
  using account::AccountError;
  auto tokens = load_vkelm_session_tokens(app);
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  auto url = utils::url::Url::parse(origin_ + path);
  if (!url) co_return utils::fail(utils::OlvexError(AccountError::NetworkError));
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Authorization", "Bearer " + tokens->access_token);
  request.header("Content-Type", "application/json");
  request.body(json::to_compact_string(body));
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(utils::OlvexError(AccountError::NetworkError));
  const auto status = response->status();
  if (status == 401) co_return utils::fail(utils::OlvexError(AccountError::Expired));
  if (status == 403) co_return utils::fail(utils::OlvexError(AccountError::Forbidden));
  if (status == 429) co_return utils::fail(utils::OlvexError(AccountError::TooManyRequests));
  if (status < 200 || status > 299) co_return utils::fail(utils::OlvexError(AccountError::ServiceUnavailable));
  auto text = co_await response->read_all(1 << 20);
  if (!text) co_return utils::fail(utils::OlvexError(AccountError::NetworkError));
  auto parsed = json::parse(*text);
  if (!parsed) co_return utils::fail(utils::OlvexError(AccountError::ParseError));
  co_return std::move(*parsed);
}

account::AccountTask<void> LoopbackPlatform::send_vkelm_presence(shell::AppHandle) {
  std::lock_guard lock(mutex_);
  ++presences_;
  co_return utils::fail(utils::OlvexError(account::AccountError::NotFound));
}

PlaytimeFixture::PlaytimeFixture() {
  GlobalLog::get().clear();
  tasks::net::ClientOptions options;
  options.routing = tasks::net::Routing{};
  handle_.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
  handle_.managed().emplace<account::ManagedAccountInfo>();
  platform_ = std::make_shared<LoopbackPlatform>(server_.origin());
  account::AccountServices services;
  services.platform = platform_;
  handle_.manage(std::move(services));
  handle_.manage(LaunchTime{&time_, &time_});
  server_.route(std::string("/api/launcher/playtime"), olvex::test::http::json_reply(R"({"ok":true})"));

  instance_.id = kInstanceId;
  instance_.name = "1.20.1";
  instance_.display_name = "Campus Pack";
  instance_.version = "1.20.1";
  instance_.version_path = shell_.home.path() / "games" / "versions" / "1.20.1";
  instance_.play_time = 100;
  instance_.game_dir = "campus";
  std::filesystem::create_directories(instance_.version_path);
  EXPECT_TRUE(instance::write_instance_config_file(instance_file(), instance_));
  handle_.managed().emplace<instance::ManagedInstanceMap>();
  handle_.state<instance::ManagedInstanceMap>().lock().value()->emplace(instance_.id, instance_);
  sign_in("A");
}

void PlaytimeFixture::sign_in(const std::string& subject, std::optional<std::string> token) {
  auto accounts = handle_.state<account::ManagedAccountInfo>().lock().value();
  account::VkelmAccount account;
  account.subject = subject;
  account.username = "member-" + subject;
  accounts->vkelm_account = account;
  accounts->vkelm_session = account::VkelmSession{token.value_or("token-" + subject), std::nullopt};
}

void PlaytimeFixture::sign_out() {
  auto accounts = handle_.state<account::ManagedAccountInfo>().lock().value();
  accounts->vkelm_account.reset();
  accounts->vkelm_session.reset();
}

std::filesystem::path PlaytimeFixture::queue_file() const {
  return playtime_queue_path(handle_.paths().app_data_dir().value());
}

PlaytimeQueue PlaytimeFixture::queue() const {
  PlaytimeQueue read;
  auto text = utils::read_file(queue_file());
  EXPECT_TRUE(text) << queue_file();
  if (text) {
    EXPECT_TRUE(codec::decode_text(*text, read)) << *text;
  }
  return read;
}

std::filesystem::path PlaytimeFixture::instance_file() const {
  return instance::instance_config_path(instance_.version_path);
}

unsigned __int128 PlaytimeFixture::file_play_time() const {
  instance::Instance read;
  auto text = utils::read_file(instance_file());
  EXPECT_TRUE(text);
  if (text) {
    EXPECT_TRUE(codec::decode_text(*text, read));
  }
  return read.play_time;
}

unsigned __int128 PlaytimeFixture::map_play_time() {
  return handle_.state<instance::ManagedInstanceMap>().lock().value()->at(kInstanceId).play_time;
}

std::vector<json::Value> PlaytimeFixture::play_time_events() const {
  std::vector<json::Value> out;
  for (const auto& event : shell_.recorder->events()) {
    if (event.event == "instance:play-time-updated") {
      EXPECT_FALSE(event.target) << "sent to every window";
      out.push_back(event.payload);
    }
  }
  return out;
}

std::vector<json::Value> PlaytimeFixture::reports() const {
  std::vector<json::Value> out;
  for (const auto& request : server_.requests()) {
    if (request.path != "/api/launcher/playtime") continue;
    out.push_back(json::parse(request.body).value());
  }
  return out;
}

}  // namespace olvex::launch::test
