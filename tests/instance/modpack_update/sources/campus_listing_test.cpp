// The campus listing slot: fresh for 60 whole seconds, a stored time ahead of the clock still
// fresh, cleared on demand.

#include <gtest/gtest.h>

#include "instance/modpack_update/sources/campus_listing.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(CampusListingTest, FreshForSixtySecondsThenNothing) {
  // The slot is shared by the whole process, so whatever another test stored is dropped first.
  clear_campus_listing();
  const runtime::TimePoint stored = runtime::TimePoint{} + std::chrono::hours(5);
  EXPECT_FALSE(read_campus_listing(stored));
  auto listing = std::make_shared<const std::vector<CampusProject>>(std::vector<CampusProject>{{7, "pack", {}}});
  prime_campus_listing(listing, stored);
  struct Case {
    runtime::Duration since;
    bool fresh;
  };
  // The limit itself is stale: 59,999 ms is fresh and 60,000 ms is not. The negative case reads 30
  // seconds before the stored time.
  for (const Case& c : {Case{seconds(0), true}, Case{milliseconds(59999), true}, Case{seconds(60), false},
                        Case{seconds(61), false}, Case{-seconds(30), true}}) {
    const auto read = read_campus_listing(stored + c.since);
    EXPECT_EQ(read.has_value(), c.fresh) << std::chrono::duration_cast<milliseconds>(c.since).count();
    if (read) {
      // Comparing addresses shows that the stored listing itself is handed out and not a copy.
      EXPECT_EQ(read->get(), listing.get());
    }
  }
  // At the stored time the listing would still be fresh, so an empty read here can only come from
  // clearing.
  clear_campus_listing();
  EXPECT_FALSE(read_campus_listing(stored));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
