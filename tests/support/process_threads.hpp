#pragma once
// The threads of the test process, by the names they gave themselves (pthread_setname_np), for
// tests that check that a thread the code starts keeps to its schedule or ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::test {

// The id of a thread of this process named `name`; none when no thread has that name.
std::optional<std::string> thread_named(std::string_view name);

// How often the thread `id` of this process has gone to sleep of its own accord.
std::uint64_t voluntary_sleeps_of(const std::string& id);

}  // namespace olvex::test
