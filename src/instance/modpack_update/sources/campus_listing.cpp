/*
 * Keeps one listing behind a mutex, with the time it was stored, and judges its age on each read.
 */
#include "instance/modpack_update/sources/campus_listing.hpp"

#include <mutex>

namespace olvex::instance::modpack_update::sources {

namespace {

struct Slot {
  std::mutex mutex;
  CampusListing listing;
  runtime::TimePoint stored_at{};
};

Slot& slot() {
  // Built on first use, which the language makes thread-safe.
  static Slot instance;
  return instance;
}

}  // namespace

std::optional<CampusListing> read_campus_listing(runtime::TimePoint now) {
  Slot& s = slot();
  const std::lock_guard lock(s.mutex);
  // A null pointer marks the empty slot.
  if (!s.listing) return std::nullopt;
  // Whole seconds: 59.9 s after storing is still fresh, 60 s is not.
  if (s.stored_at > now || std::chrono::floor<std::chrono::seconds>(now - s.stored_at) < kCampusListingLifetime) {
    return s.listing;
  }
  return std::nullopt;
}

void prime_campus_listing(CampusListing listing, runtime::TimePoint stored_at) {
  Slot& s = slot();
  const std::lock_guard lock(s.mutex);
  // Listing and time change under one lock, so no reader can pair a new listing with an old time.
  s.listing = std::move(listing);
  s.stored_at = stored_at;
}

void clear_campus_listing() {
  Slot& s = slot();
  const std::lock_guard lock(s.mutex);
  s.listing.reset();
}

}  // namespace olvex::instance::modpack_update::sources
