/*
 * Answers the one shared text, since a PoisonError carries no data.
 */
#include "runtime/poison_mutex.hpp"

#include "utils/task_errors.hpp"

namespace olvex::runtime {

std::string olvex_message(const PoisonError&) { return std::string(utils::kPoisonedLockMessage); }

}  // namespace olvex::runtime
