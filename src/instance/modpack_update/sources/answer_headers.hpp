#pragma once
// Request headers that a channel answer (a blob location, a pack location) tells the launcher
// to send. They come from outside and go straight onto a request line, so a name must be an
// HTTP token and a value must not hold CR, LF or NUL; otherwise the whole answer is refused.

#include <map>
#include <string>
#include <string_view>

namespace olvex::instance::modpack_update::sources {

bool is_header_token(std::string_view name) noexcept;
bool is_header_value(std::string_view value) noexcept;
bool answer_headers_valid(const std::map<std::string, std::string>& headers) noexcept;

}  // namespace olvex::instance::modpack_update::sources
