/*
 * Gives the timeout error its fixed text, whatever operation ran out.
 */
#include "runtime/timeout.hpp"

namespace olvex::runtime {

std::string olvex_message(const TimedOut&) { return "deadline has elapsed"; }

}  // namespace olvex::runtime
