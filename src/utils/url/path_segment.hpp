#pragma once
// Putting a text from outside (a version from a list or a page, a project id) into a request
// URL as exactly one path segment.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::utils::url {

// Letters, digits, "-", ".", "_" and "~" (the unreserved characters) stay, every other byte
// becomes "%" and two upper-case hex digits, so "/", "?", "#", "&", "=", "\" and "%" inside the
// text cannot change which resource the URL names or which query value it is.
std::string encode_unreserved(std::string_view value);

// encode_unreserved for one path segment: "", "." and ".." (which a URL reads as no step, or a
// step up) give none.
std::optional<std::string> encode_path_segment(std::string_view value);

}  // namespace olvex::utils::url
