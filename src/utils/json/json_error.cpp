#include "utils/json/json_error.hpp"

namespace olvex::json {

std::string JsonError::to_string() const {
  if (line == 0) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

}  // namespace olvex::json
