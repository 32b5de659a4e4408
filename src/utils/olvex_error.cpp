#include "utils/olvex_error.hpp"

#include "utils/debug_quote.hpp"
#include "utils/json_escape.hpp"

namespace olvex::utils {

std::string reply_form(const OlvexError& error) { return json_string(error.message); }

std::string debug_form(const OlvexError& error) {
  std::string out = "OLVEXError(";
  append_debug_quoted(out, error.message);
  out.push_back(')');
  return out;
}

}  // namespace olvex::utils
