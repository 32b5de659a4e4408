#pragma once
// A started game is never left running unseen. From the moment it is in the running games
// until its watcher has it, an UnwatchedGame stands for it: a launch that stops on the way
// awaits end(), which takes the game out of the running games and then ends and reaps it on
// the blocking pool, before the launch answers. hand_over() is called once the watcher has the
// game, after which there is nothing left to end.
//
// A launch left through an exception cannot await: the destructor of a guard still armed does
// the same there and then, reaping on the calling thread.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace olvex::platform {
class GameProcess;
}

namespace olvex::launch {

class UnwatchedGame {
 public:
  // Armed: the game of `launching_id` has started and is in the running games.
  UnwatchedGame(std::uint64_t launching_id, std::shared_ptr<platform::GameProcess> process) noexcept;
  UnwatchedGame(const UnwatchedGame&) = delete;
  UnwatchedGame& operator=(const UnwatchedGame&) = delete;
  ~UnwatchedGame();

  // The watcher has the game: nothing is ended from here on.
  void hand_over() noexcept;
  bool armed() const noexcept { return process_ != nullptr; }

  // Unregisters the game, sends its process group SIGKILL and reaps it; disarms. Nothing when
  // already disarmed.
  boost::asio::awaitable<void> end();

 private:
  std::uint64_t launching_id_;
  std::shared_ptr<platform::GameProcess> process_;
};

}  // namespace olvex::launch
