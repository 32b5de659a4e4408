#pragma once
// The full Unicode lower-case mapping of a UTF-8 text, the same for every locale: characters
// that lower to several (U+0130 to "i" and a combining dot above) and the final form of sigma
// at the end of a word included. Names that must match "ignoring case" across the pages, the
// file system and other launchers compare in this form.

#include <string>
#include <string_view>

namespace olvex::utils {

// Text that is not UTF-8 is answered unchanged.
std::string full_lowercase(std::string_view text);

}  // namespace olvex::utils
