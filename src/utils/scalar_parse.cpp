#include "utils/scalar_parse.hpp"

namespace olvex::utils {

Result<bool, BoolParseError> parse_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return fail(BoolParseError{});
}

}  // namespace olvex::utils
