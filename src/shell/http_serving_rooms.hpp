#pragma once
// The admission of the launcher's loopback HTTP servers. They serve the launcher's own user
// alone (another user's connections are closed as they are accepted), but any program of the
// user's, a web page in a browser among them, reaches them from the same loopback address, so
// their connections cannot be told apart by their peer, and a plain cap on connections lets
// any of them lock the user's own clients out with idle or half-sent connections. Instead a
// connection first waits in a small room where it has a short time to send its request; when
// that room is full its oldest member is closed to let the newest in, so a client that sends
// its request at once is always heard. A connection that has earned it (the bridge: shown its
// credentials; the plain listener: sent a whole request that is being answered) moves to
// places kept for such connections, which waiting ones never take; when those are full it is
// told so.
//
// Not thread-safe: each server calls it under its own lock, and closes the connections it
// answers on their own strands. Beast-free, like the servers' public headers.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace olvex::shell::http_serving {

template <class Connection>
class ConnectionRooms {
 public:
  ConnectionRooms(std::size_t max_waiting, std::size_t max_kept)
      : max_waiting_(std::max<std::size_t>(max_waiting, 1)), max_kept_(max_kept) {}

  // A new connection joins the waiting room as its newest member. Answers the members that
  // gave way for it, oldest first, for the caller to close.
  std::vector<std::shared_ptr<Connection>> enter(const std::shared_ptr<Connection>& connection) {
    std::vector<std::shared_ptr<Connection>> evicted;
    std::erase_if(waiting_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    while (!waiting_.empty() && waiting_.size() >= max_waiting_) {
      if (auto oldest = waiting_.front().lock()) evicted.push_back(std::move(oldest));
      waiting_.pop_front();
    }
    waiting_.push_back(connection);
    return evicted;
  }

  // Moves a waiting connection to a kept place: true when it has one (or had one already);
  // false when every kept place is taken, or when it was closed to make room meanwhile.
  bool keep(const std::shared_ptr<Connection>& connection) {
    if (is_kept(connection)) return true;
    std::erase_if(kept_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    const auto it = find(waiting_, connection);
    if (it == waiting_.end() || kept_.size() >= max_kept_) return false;
    waiting_.erase(it);
    kept_.push_back(connection);
    return true;
  }

  // A kept connection goes back to wait as the newest member (its request has been answered
  // and it stays open for the next). Answers the members that gave way, as enter() does.
  std::vector<std::shared_ptr<Connection>> wait_again(const std::shared_ptr<Connection>& connection) {
    const auto it = find(kept_, connection);
    if (it == kept_.end()) return {};
    kept_.erase(it);
    return enter(connection);
  }

  // The connection has ended: it leaves whichever room it was in.
  void leave(const std::shared_ptr<Connection>& connection) {
    if (const auto it = find(kept_, connection); it != kept_.end()) {
      kept_.erase(it);
      return;
    }
    std::erase_if(waiting_, [&](const std::weak_ptr<Connection>& c) {
      auto held = c.lock();
      return !held || held == connection;
    });
  }

  bool is_kept(const std::shared_ptr<Connection>& connection) const { return find(kept_, connection) != kept_.end(); }
  std::size_t kept_count() const noexcept { return kept_.size(); }

 private:
  template <class Room>
  static auto find(Room& room, const std::shared_ptr<Connection>& connection) {
    return std::find_if(room.begin(), room.end(),
                        [&](const std::weak_ptr<Connection>& c) { return !c.owner_before(connection) && !connection.owner_before(c); });
  }

  std::size_t max_waiting_;
  std::size_t max_kept_;
  // Oldest first.
  std::deque<std::weak_ptr<Connection>> waiting_;
  std::vector<std::weak_ptr<Connection>> kept_;
};

}  // namespace olvex::shell::http_serving
