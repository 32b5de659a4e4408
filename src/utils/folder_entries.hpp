#pragma once
// The entries of one open folder, read straight from its records: each name with the kind its
// record tells (a DT_* value, DT_UNKNOWN where the file system tells none), without a look-up
// per entry. "." and ".." are left out.

#include <functional>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// Calls `on_entry` for each entry of the folder `folder_fd` until it answers false. The handle
// stays the caller's (the listing reads through a handle of its own), so `on_entry` may look
// at or change entries relative to it; each name's text is followed by a NUL. Fails when the
// folder cannot be read, also part way through: the entries seen by then were passed on.
Result<void, IoError> for_each_folder_entry(int folder_fd,
                                            const std::function<bool(std::string_view name, unsigned char type)>& on_entry);

}  // namespace olvex::utils
