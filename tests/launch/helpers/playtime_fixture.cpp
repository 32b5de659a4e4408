/*
 * Sets up the application the play-time tests run in and reads back what a run leaves behind: the
 * queue file, the instance's file and map entry, the window events and the requests the fake
 * platform received. The constructor's order matters: the CA certificate is written before the
 * client that is told to use it is built, and the account store is opened before sign_in fills the
 * account state. The instance goes to the file and to the map with the same total, so a test can
 * compare the two afterwards. The readers look again at each call instead of keeping a copy. The
 * captured log is shared by the whole process, so each fixture empties it first.
 */
#include "launch/helpers/playtime_fixture.hpp"

#include <csignal>
#include <utility>

#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/device_code.hpp"
#include "account/platform_settings.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch::test {

// Built at the first call and kept until the process ends; lines logged before that call are not
// captured.
GlobalLog& GlobalLog::get() {
  static GlobalLog log;
  return log;
}

GlobalLog::GlobalLog() {
  // Static like the log itself, so the folder holding run.log outlasts this constructor.
  static olvex::test::TempDir dir("olvex-playtime-log");
  utils::logging::LoggerConfig config;
  config.log_file = dir.path() / "run.log";
  // The callback keeps this pointer for good, which works because the one GlobalLog is static. It
  // takes the lock because lines can be logged on other threads while a test is reading.
  config.emit_page_event = [this](std::string_view, std::string payload) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(payload));
  };
  EXPECT_TRUE(utils::logging::Logger::global().configure(std::move(config)));
}

// Returns copies, so the caller can go through them without the lock while new lines arrive.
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

namespace {

olvex::test::http::TestServer::Options tls_to_platform(const olvex::test::http::TestCertificateAuthority& ca) {
  olvex::test::http::TestServer::Options options;
  // The server is given a pointer, so the authority has to outlive it; the fixture declares ca_
  // before server_ for that reason.
  options.ca = &ca;
  // The client is redirected to loopback but still asks for the platform's host, so the
  // certificate must carry that name.
  options.names = {account::platform_host()};
  return options;
}

}  // namespace

PlaytimeFixture::PlaytimeFixture() : server_(tls_to_platform(ca_)) {
  // Writing to a connection the other side has closed would otherwise end the whole test process
  // by signal instead of giving an error.
  std::signal(SIGPIPE, SIG_IGN);
  GlobalLog::get().clear();
  ca_.write_certificate(shell_.home.path() / "ca.pem");
  tasks::net::ClientOptions options;
  tasks::net::Routing routing;
  routing.connect_to.push_back(account::platform_host() + ":443:127.0.0.1:" + std::to_string(server_.port()));
  routing.extra_ca_file = shell_.home.path() / "ca.pem";
  options.routing = routing;
  handle_.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
  handle_.managed().emplace<account::AccountServices>();
  EXPECT_TRUE(account::open_account_store(handle_, handle_.paths().app_data_dir().value(),
                                          shell_.home.path() / "config", 1700000000));
  // Both pointers lead to the same manual clock, so a single advance moves all the time a launch
  // sees.
  handle_.manage(LaunchTime{&time_, &time_});
  // The default answer accepts each report; tests that need a failure set another route for the
  // same path.
  server_.route(std::string("/api/launcher/playtime"), olvex::test::http::json_reply(R"({"ok":true})"));

  instance_.id = kInstanceId;
  instance_.name = "1.20.1";
  instance_.display_name = "Campus Pack";
  instance_.version = "1.20.1";
  instance_.version_path = shell_.home.path() / "games" / "versions" / "1.20.1";
  // Starts above zero so that added time can be told from overwritten time: 5 s of play must give
  // 105.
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
  // Only a missing token gets the default. An empty one passed in is kept as empty, which is how a
  // test makes a session that cannot be used.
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

// A file that is missing or does not decode fails the test here and gives an empty queue, so a
// check for "no events" cannot pass unnoticed on a broken file.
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

// 128 bits wide, as the total may go beyond what 64 bits hold.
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
      // An event without a target is one for all windows; a target would mean that the others miss
      // the new total.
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
