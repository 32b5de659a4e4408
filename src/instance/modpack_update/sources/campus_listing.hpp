#pragma once
// The process-wide slot holding the channel's last project listing, so that update checks of
// several instances after one listing send no request of their own. A listing counts for 60
// seconds from when it was stored; a stored time that lies ahead of the clock counts as fresh.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "instance/modpack_update/sources/channel_manifest.hpp"
#include "runtime/clock.hpp"

namespace olvex::instance::modpack_update::sources {

using CampusListing = std::shared_ptr<const std::vector<CampusProject>>;

inline constexpr std::chrono::seconds kCampusListingLifetime{60};

// The listing when it is fresh at `now`.
std::optional<CampusListing> read_campus_listing(runtime::TimePoint now);
// Stores the listing as read at `stored_at`, replacing what the slot held.
void prime_campus_listing(CampusListing listing, runtime::TimePoint stored_at);
void clear_campus_listing();

}  // namespace olvex::instance::modpack_update::sources
