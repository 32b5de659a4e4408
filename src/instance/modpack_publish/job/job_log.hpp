#pragma once
// The log target of a publish job's steps, and the way their log lines write durations.

#include <string>
#include <string_view>

#include "runtime/clock.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kJobLogTarget = "app_lib::instance::modpack_publish::job";

// Seconds with two decimals ("1.25"); a negative span reads as 0.
std::string two_decimals(runtime::Duration span);

}  // namespace olvex::instance::modpack_publish::job
