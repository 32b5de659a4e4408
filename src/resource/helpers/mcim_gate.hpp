#pragma once
// The process-wide gate in front of the MCIM mirror's API: at most four exchanges with the
// mirror in flight at once, whoever makes them, admitted in the order they arrived. A request
// takes one permit for one attempt on one source, just before sending, and drops it as soon as
// that attempt's outcome is known; nothing holds a permit across attempts. File downloads do
// not pass here.

#include <cstddef>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/semaphore.hpp"

namespace olvex::resource::helpers {

inline constexpr std::size_t kMcimPermits = 4;

// The mirror's semaphore, made on first use and never closed.
runtime::Semaphore& mcim_semaphore();

// None at once for a URL that is not on the mirror (text that does not parse included); for
// one that is, a permit, after waiting while all four are out. A cancelled waiter leaves the
// queue without taking one; dropping the permit gives it back.
boost::asio::awaitable<std::optional<runtime::SemaphorePermit>> acquire_mcim_permit(std::string_view url);

}  // namespace olvex::resource::helpers
