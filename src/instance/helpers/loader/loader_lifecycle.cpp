/*
 * Creates the life-cycle lock on the heap, so no static destructor runs for it.
 */
#include "instance/helpers/loader/loader_lifecycle.hpp"

namespace olvex::instance::helpers::loader {

LoaderLifecycleLock& LOADER_LIFECYCLE_LOCK = *new LoaderLifecycleLock();

}  // namespace olvex::instance::helpers::loader
