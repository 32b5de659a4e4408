#include "account/helpers/vkelm/vkelm_stream.hpp"

#include <algorithm>
#include <utility>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::uint64_t kFirstBackoffSeconds = 2;
constexpr std::uint64_t kLongestBackoffSeconds = 60;

void read_data_line(std::string_view text, const std::function<void(json::Value)>& on_message) {
  auto parsed = utils::is_valid_utf8(text) ? json::parse(text) : json::parse(utils::utf8_lossy(text));
  if (!parsed || !parsed->is_object()) return;
  const json::Value* type = parsed->find("type");
  if (type == nullptr || !type->is_string() || type->as_string() != "friend_message") return;
  json::Value* message = parsed->find("message");
  if (message == nullptr) return;
  on_message(std::move(*message));
}

}  // namespace

bool FriendStreamReader::feed(std::string_view piece) {
  pending_.append(piece);
  std::size_t consumed = 0;
  for (;;) {
    // A pair may straddle the last scan's end.
    const std::size_t from = std::max(consumed, scanned_ > 0 ? scanned_ - 1 : 0);
    const std::size_t pair = pending_.find("\n\n", from);
    if (pair == std::string::npos) break;
    read_block(std::string_view(pending_).substr(consumed, pair - consumed));
    consumed = pair + 2;
    scanned_ = consumed;
  }
  if (consumed > 0) pending_.erase(0, consumed);
  scanned_ = pending_.size();
  return pending_.size() <= kPendingStreamLimit;
}

void FriendStreamReader::reset() {
  pending_.clear();
  scanned_ = 0;
}

void FriendStreamReader::read_block(std::string_view block) const {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kDataPrefix)) read_data_line(line.substr(kDataPrefix.size()), on_message_);
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
}

FriendStreamState& friend_stream_state(const shell::AppHandle& app) {
  if (FriendStreamState* held = app.try_state<FriendStreamState>()) return *held;
  // Of two first uses at once, the first registration stays and both get it.
  app.managed().emplace<FriendStreamState>();
  return app.state<FriendStreamState>();
}

void start_friend_message_stream(const shell::AppHandle& app) {
  FriendStreamState& state = friend_stream_state(app);
  if (state.running.exchange(true)) return;
  const std::uint64_t generation = state.generation.fetch_add(1) + 1;
  (void)app.runtime().spawn(friend_message_stream_task(app, generation));
}

void stop_friend_message_stream(const shell::AppHandle& app) { friend_stream_state(app).running.exchange(false); }

boost::asio::awaitable<void> friend_message_stream_task(shell::AppHandle app, std::uint64_t generation) {
  FriendStreamState& state = friend_stream_state(app);
  const auto current = [&] { return state.generation.load() == generation; };
  const VkelmTime time = vkelm_time(app);
  std::uint64_t backoff = kFirstBackoffSeconds;
  FriendStreamReader reader([&](json::Value message) {
    if (current()) app.emit(kFriendMessageEvent, std::move(message));
  });
  const VkelmRequestBuilder plain = vkelm_request_builder("GET", std::string(kMessageEventsPath));
  const VkelmRequestBuilder build = [&plain](const tasks::net::HttpClient& client, const std::string& token) {
    auto request = plain(client, token);
    if (request) request->header("Accept", "text/event-stream");
    return request;
  };
  for (;;) {
    // A task of an older generation leaves the flag to the newer one.
    if (!current()) co_return;
    if (!state.running.load()) co_return;
    auto opened = co_await vkelm_authorized_request(app, build);
    if (!opened) {
      const std::string error = opened.error().message;
      if (error == account_error_string(AccountError::Expired)) {
        bool renewed = false;
        {
          // A refresh under way finishes first.
          const runtime::detail::AsyncLockToken held = co_await vkelm_session_lock(app).lock();
          renewed = static_cast<bool>(load_vkelm_session_tokens(app));
        }
        if (renewed) continue;
        if (current()) state.running.store(false);
        co_return;
      }
      OLVEX_LOG_TRACE(kStreamLogTarget, "vKelm friend stream unavailable: {}", error);
    } else if (const std::uint16_t status = opened->response.status(); status < 200 || status > 299) {
      OLVEX_LOG_TRACE(kStreamLogTarget, "vKelm friend stream returned status {}", status);
      opened->response.cancel();
    } else {
      backoff = kFirstBackoffSeconds;
      reader.reset();
      tasks::net::Response& response = opened->response;
      for (;;) {
        auto piece = co_await response.next_chunk();
        if (!piece || !*piece || !current()) break;
        if (!reader.feed(**piece)) break;
      }
      response.cancel();
      reader.reset();
    }
    co_await time.sleeper->sleep(std::chrono::seconds(backoff));
    backoff = std::min(backoff * 2, kLongestBackoffSeconds);
  }
}

VkelmTask<json::Value> send_vkelm_friend_message(shell::AppHandle app, std::uint64_t friend_id, std::string content) {
  json::Value body = json::Value::object({{"friend_id", json::Value(friend_id)}, {"content", json::Value(std::move(content))}});
  co_return co_await vkelm_post_json(std::move(app), std::string(kFriendMessagesPath), std::move(body));
}

}  // namespace olvex::account::helpers::vkelm
