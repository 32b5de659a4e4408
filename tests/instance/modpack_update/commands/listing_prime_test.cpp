// Priming the campus project listing: a listing is stored as read at the clock and serves 59
// seconds later but not 60 (in virtual time), staying in the slot; any failure is logged,
// empties the slot and still answers nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/commands/install_job_list.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "runtime/virtual_time.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

using apply::testing::LogLines;
using std::chrono::seconds;
using test::http::json_reply;
using test::http::status_reply;

constexpr const char* kProjectsPath = "/api/modpacks/projects";
constexpr const char* kListing =
    R"([{"id":42,"slug":"kelm-pack","lines":[]},{"id":43,"slug":"other-pack","lines":[]}])";

// The listing slot and the captured log lines are reached without any object of the test, so they
// outlast it. Both are cleared before a test, and the slot again afterwards, so that no listing
// leaks into another test.
class ListingPrimeTest : public testing::ChannelFakesTest {
 protected:
  ListingPrimeTest() {
    sources::clear_campus_listing();
    LogLines::get().clear();
  }
  ~ListingPrimeTest() override { sources::clear_campus_listing(); }

  // Priming answers nothing, so its outcome has to be read from the slot and the log.
  void prime() { run(prime_campus_listing_slot(handle(), time_)); }

  runtime::VirtualTime time_;
};

TEST_F(ListingPrimeTest, AStoredListingServesFiftyNineSecondsAndStaysInTheSlotAfterwards) {
  community.route(kProjectsPath, json_reply(kListing));
  // Moves the clock off its start, so a listing stamped with the start time instead of the current
  // one would fail the checks below.
  time_.advance(std::chrono::hours(1));
  const runtime::TimePoint stored = time_.now();
  prime();
  EXPECT_EQ(community.request_count(kProjectsPath), 1u);
  // Virtual time stands still during the request, which makes the "0 ms" exact.
  EXPECT_EQ(LogLines::get().with("campus project listing for the startup check: 2 projects in 0 ms").size(), 1u);

  // The reader is given the time to judge by, so both sides of the limit are tested without moving
  // the clock: an age of 59 seconds serves, 60 does not.
  const auto fresh = sources::read_campus_listing(stored + seconds(59));
  ASSERT_TRUE(fresh);
  ASSERT_EQ((*fresh)->size(), 2u);
  EXPECT_EQ((*fresh)->at(1).slug, "other-pack");
  EXPECT_FALSE(sources::read_campus_listing(stored + seconds(60)));
  // Stale is not gone: the slot still holds the very listing.
  const auto again = sources::read_campus_listing(stored);
  ASSERT_TRUE(again);
  // Equal pointers show the same listing object, not an equal one fetched again.
  EXPECT_EQ(again->get(), fresh->get());
}

TEST_F(ListingPrimeTest, AFailedListingIsLoggedAndEmptiesTheSlot) {
  struct Case {
    const char* name;
    test::http::Reply reply;
  };
  // Two replies fail by status. The other two arrive as JSON but with the wrong shape.
  const Case cases[] = {
      {"not found", status_reply(404)},
      {"server error", status_reply(503)},
      {"not an array", json_reply(R"({"projects":[]})")},
      {"not projects", json_reply(R"([{"name":"x"}])")},
  };
  for (const Case& c : cases) {
    LogLines::get().clear();
    // A fresh listing is put in first, since a slot that was empty anyway would prove nothing.
    sources::prime_campus_listing(
        std::make_shared<const std::vector<CampusProject>>(std::vector<CampusProject>{{7, "old", {}}}), time_.now());
    community.route(kProjectsPath, c.reply);
    prime();
    // The old listing would have age zero here, so a missing answer means it was removed, not that
    // it went stale.
    EXPECT_FALSE(sources::read_campus_listing(time_.now())) << c.name;
    EXPECT_EQ(LogLines::get().with("campus project listing failed, checking per project: ").size(), 1u) << c.name;
    EXPECT_TRUE(LogLines::get().with("for the startup check").empty()) << c.name;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
