/*
 * Follows a credential through its life: mint_ticket ties a ticket to a window label and page
 * path, redeem trades it for a session, and find maps the session back to that window and page.
 * Redeeming spends the ticket whether or not it succeeds. Time comes from a clock handed to the
 * table, so expiry is tested without waiting. The last test covers the random values, cookie names
 * and secret comparison.
 */
#include "shell/bridge/sessions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/bridge/secret.hpp"

namespace olvex::shell::bridge {
namespace {

// The function from clock() captures this object's address, so the FakeClock must stay in place
// and outlive the table using it. The tests declare it first for that reason; changing now moves
// the table's time at once.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  SessionTable::Clock clock() {
    return [this] { return now; };
  }
};

TEST(SessionTableTest, ATicketOpensOneSessionForItsWindowAndPage) {
  FakeClock time;
  SessionTable table(std::chrono::seconds(60), time.clock());
  auto ticket = table.mint_ticket("tray_popup", "/tray-popup");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->size(), 64u);

  auto session = table.redeem(*ticket, "tray_popup", "/tray-popup");
  ASSERT_TRUE(session);
  auto bound = table.find(*session);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->window_label, "tray_popup");
  EXPECT_EQ(bound->page_path, "/tray-popup");

  // Used once, gone.
  EXPECT_EQ(table.redeem(*ticket, "tray_popup", "/tray-popup"), std::nullopt);
  // A ticket is not itself a session id, so looking it up as one finds nothing.
  EXPECT_EQ(table.find(*ticket), std::nullopt);
  EXPECT_EQ(table.find("0000"), std::nullopt);
}

TEST(SessionTableTest, AMisappliedTicketIsSpentWithoutASession) {
  SessionTable table;
  // Each pair is wrong in one half only: the label, the path, or the path by a closing slash.
  for (const auto& [label, path] : std::vector<std::pair<std::string, std::string>>{
           {"main", "/tray-popup"}, {"tray_popup", "/"}, {"tray_popup", "/tray-popup/"}}) {
    auto ticket = table.mint_ticket("tray_popup", "/tray-popup");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(table.redeem(*ticket, label, path), std::nullopt) << label << " " << path;
    // A wrong guess at the window cannot be followed by the right one.
    EXPECT_EQ(table.redeem(*ticket, "tray_popup", "/tray-popup"), std::nullopt);
  }
}

TEST(SessionTableTest, TicketsExpire) {
  FakeClock time;
  SessionTable table(std::chrono::seconds(60), time.clock());
  auto early = table.mint_ticket("main", "/");
  auto late = table.mint_ticket("main", "/");
  ASSERT_TRUE(early && late);
  // Both tickets were minted at the same instant with 60 seconds to live. At 59 seconds the first
  // still works; at exactly 60 the second is already expired.
  time.now += std::chrono::seconds(59);
  EXPECT_TRUE(table.redeem(*early, "main", "/"));
  time.now += std::chrono::seconds(1);
  EXPECT_EQ(table.redeem(*late, "main", "/"), std::nullopt);
}

TEST(SessionTableTest, OnlyTheNewestTicketsAreKept) {
  SessionTable table;
  auto first = table.mint_ticket("main", "/");
  ASSERT_TRUE(first);
  // With the first ticket this makes one more than kMaxTickets, so the oldest has to give way.
  for (std::size_t i = 0; i < SessionTable::kMaxTickets; ++i) ASSERT_TRUE(table.mint_ticket("main", "/"));
  EXPECT_EQ(table.redeem(*first, "main", "/"), std::nullopt);
}

TEST(SessionTableTest, CredentialsAreFreshAndCookieNamesSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto value = random_hex();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*value);
  }
  EXPECT_EQ(seen.size(), 50u);
  // The label is written as the hex of its bytes: m, a, i, n become 6d, 61, 69, 6e. The slash and
  // colon in the next label thus do not reach the cookie name, where they are not allowed.
  EXPECT_EQ(session_cookie_name("main"), "olvex_s_6d61696e");
  EXPECT_EQ(session_cookie_name("game_log_1/x:y"), "olvex_s_67616d655f6c6f675f312f783a79");

  // The whole text must agree: a different last character fails, and so does a mere beginning.
  const Secret secret = Secret::from_text("abcd");
  EXPECT_TRUE(secret.matches("abcd"));
  EXPECT_FALSE(secret.matches("abce"));
  EXPECT_FALSE(secret.matches("abc"));
  EXPECT_FALSE(secret.matches(""));
  EXPECT_FALSE(Secret::from_text("").matches(""));
}

}  // namespace
}  // namespace olvex::shell::bridge
