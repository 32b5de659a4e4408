#include "runtime/poison_mutex.hpp"

namespace olvex::runtime {

std::string olvex_message(const PoisonError&) { return "poisoned lock: another task failed inside"; }

}  // namespace olvex::runtime
