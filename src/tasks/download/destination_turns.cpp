#include "tasks/download/destination_turns.hpp"

#include <map>
#include <mutex>
#include <string>

#include "runtime/async_mutex.hpp"

namespace olvex::tasks::download {
namespace {

struct Registry {
  std::mutex mutex;
  // Destination (as normalised text) → its lock and how many transfers hold or await it.
  std::map<std::string, std::pair<std::shared_ptr<runtime::detail::AsyncLock>, std::size_t>> locks;
};

Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

}  // namespace

struct DestinationTurn::State {
  std::string key;
  std::shared_ptr<runtime::detail::AsyncLock> lock;
  runtime::detail::AsyncLockToken token;

  ~State() {
    token.release();
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.locks.find(key);
    if (it != r.locks.end() && --it->second.second == 0) r.locks.erase(it);
  }
};

DestinationTurn::~DestinationTurn() = default;

boost::asio::awaitable<DestinationTurn> take_destination_turn(const utils::PathText& destination) {
  auto state = std::make_shared<DestinationTurn::State>();
  // A path written plainly is its own normal form.
  const std::string& text = destination.native();
  state->key = utils::plain_path_parts(text) ? text : destination.path().lexically_normal().native();
  {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto& entry = r.locks[state->key];
    if (!entry.first) entry.first = std::make_shared<runtime::detail::AsyncLock>();
    ++entry.second;
    state->lock = entry.first;
  }
  // Most destinations are nobody else's: their turn comes at once, without suspending the
  // download. A task aborted while it waits unwinds here; the state still gives its count back.
  if (auto free = state->lock->try_lock()) {
    state->token = std::move(*free);
  } else {
    state->token = co_await state->lock->lock();
  }
  co_return DestinationTurn(std::move(state));
}

std::size_t destinations_in_use() {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  return r.locks.size();
}

}  // namespace olvex::tasks::download
