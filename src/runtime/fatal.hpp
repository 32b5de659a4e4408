#pragma once
// The way the process stops on a programming error or on a failure it cannot live with (the
// runtime cannot be built, managed state fetched before it was registered): the message goes to
// standard error and the process aborts, so nothing runs on with broken assumptions.

#include <string_view>

namespace olvex::runtime {

[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace olvex::runtime
