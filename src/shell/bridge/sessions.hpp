#pragma once
// How pages prove themselves to the bridge without the run's secret ever reaching a page
// address: the native side mints a one-time ticket for a window; the page address carries it;
// the first request that presents it (for that window's page path, before it expires) gets a
// session id in a cookie instead, and the ticket is gone. The session stays bound to the
// window label the ticket was minted for.
//
// A used, expired or misapplied ticket is worthless, so a page address that lands in a history
// list or a log opens nothing. Each window label has its own cookie name, so pages of several
// windows in one browser keep their own sessions.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::shell::bridge {

struct PageSession {
  std::string window_label;
  std::string page_path;
};

// "olvex_s_" followed by the label's bytes in hex: a cookie name whatever the label holds.
std::string session_cookie_name(std::string_view window_label);

class SessionTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::seconds kDefaultTicketLifetime{600};
  // Beyond these, the oldest entries are dropped.
  static constexpr std::size_t kMaxTickets = 64;
  static constexpr std::size_t kMaxSessions = 256;

  explicit SessionTable(std::chrono::steady_clock::duration ticket_lifetime = kDefaultTicketLifetime,
                        Clock clock = {});

  utils::Result<std::string, std::string> mint_ticket(std::string window_label,
                                                      std::string page_path);
  // Uses the ticket up, whatever the outcome; answers the new session id when the ticket was
  // live and minted for this label and path.
  std::optional<std::string> redeem(std::string_view ticket, std::string_view window_label,
                                    std::string_view page_path);
  std::optional<PageSession> find(std::string_view session_id) const;

 private:
  struct Ticket {
    std::string value;
    PageSession bound;
    std::chrono::steady_clock::time_point expires;
  };
  struct Session {
    std::string id;
    PageSession bound;
  };

  std::chrono::steady_clock::time_point now() const;
  void drop_expired(std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::duration lifetime_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::deque<Ticket> tickets_;
  std::deque<Session> sessions_;
};

}  // namespace olvex::shell::bridge
