/*
 * Trades short-lived tickets for page sessions. mint_ticket() ties a random value to a window and
 * page, redeem() spends it for a session id, and find() turns that id back into the window and
 * page. One mutex guards both lists, which grow at the back, so dropping the front drops the
 * oldest entry.
 */
#include "shell/bridge/sessions.hpp"

#include <algorithm>

#include "shell/bridge/secret.hpp"
#include "utils/hex.hpp"

namespace olvex::shell::bridge {

std::string session_cookie_name(std::string_view window_label) {
  // Hex keeps any label within the characters a cookie name may hold: "main" gives
  // "olvex_s_6d61696e".
  return "olvex_s_" + utils::hex_lower(window_label);
}

SessionTable::SessionTable(std::chrono::steady_clock::duration ticket_lifetime, Clock clock)
    : lifetime_(ticket_lifetime), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point SessionTable::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void SessionTable::drop_expired(std::chrono::steady_clock::time_point now) {
  // The end is exclusive: with a lifetime of 30 s, a ticket minted at 100 s is gone at 130 s.
  std::erase_if(tickets_, [&](const Ticket& t) { return t.expires <= now; });
}

utils::Result<std::string, std::string> SessionTable::mint_ticket(std::string window_label,
                                                                  std::string page_path) {
  OLVEX_TRY(std::string value, random_hex());
  const auto at = now();
  std::lock_guard lock(mutex_);
  drop_expired(at);
  if (tickets_.size() >= kMaxTickets) tickets_.pop_front();
  tickets_.push_back(Ticket{value, PageSession{std::move(window_label), std::move(page_path)}, at + lifetime_});
  return value;
}

std::optional<std::string> SessionTable::redeem(std::string_view ticket, std::string_view window_label,
                                                std::string_view page_path) {
  // Read before locking, so a clock passed in by the caller does not run under the mutex.
  const auto at = now();
  std::optional<PageSession> bound;
  {
    std::lock_guard lock(mutex_);
    drop_expired(at);
    // Every entry is compared, in constant time, so the time taken says nothing of how close a
    // guess came.
    auto match = tickets_.end();
    for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
      if (constant_time_equal(it->value, ticket)) match = it;
    }
    if (match == tickets_.end()) return std::nullopt;
    if (match->bound.window_label == window_label && match->bound.page_path == page_path)
      bound = match->bound;
    // Spent even when the window or path did not match, so a ticket gets one try.
    tickets_.erase(match);
  }
  if (!bound) return std::nullopt;
  // Drawn with the mutex released, since the kernel call may block; if it fails, the ticket stays
  // spent.
  auto id = random_hex();
  if (!id) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= kMaxSessions) sessions_.pop_front();
  sessions_.push_back(Session{*id, std::move(*bound)});
  return *id;
}

std::optional<PageSession> SessionTable::find(std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  const Session* match = nullptr;
  for (const Session& s : sessions_) {
    if (constant_time_equal(s.id, session_id)) match = &s;
  }
  if (match == nullptr) return std::nullopt;
  // Returned as a copy, because the entry may be pushed out once the lock is released.
  return match->bound;
}

}  // namespace olvex::shell::bridge
