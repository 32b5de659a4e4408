#include "partial/leaf_ops.hpp"

namespace olvex::partial {

PartialResult<std::string> partial_get_bool(bool value, std::string_view rest) { return partial_get_json(value, rest); }
PartialStatus partial_set_bool(bool& field, std::string_view rest, std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

PartialResult<std::string> partial_get_u64(std::uint64_t value, std::string_view rest) {
  return partial_get_json(value, rest);
}
PartialStatus partial_set_u64(std::uint64_t& field, std::string_view rest, std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

PartialResult<std::string> partial_get_u32(std::uint32_t value, std::string_view rest) {
  return partial_get_json(value, rest);
}
PartialStatus partial_set_u32(std::uint32_t& field, std::string_view rest, std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

PartialResult<std::string> partial_get_string(const std::string& value, std::string_view rest) {
  return partial_get_json(value, rest);
}
PartialStatus partial_set_string(std::string& field, std::string_view rest, std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

PartialResult<std::string> partial_get_bool_pair(const std::array<bool, 2>& value, std::string_view rest) {
  return partial_get_json(value, rest);
}
PartialStatus partial_set_bool_pair(std::array<bool, 2>& field, std::string_view rest,
                                    std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

PartialStatus partial_set_string_list(std::vector<std::string>& field, std::string_view rest,
                                      std::string_view value_text) {
  return partial_set_json(field, rest, value_text);
}

}  // namespace olvex::partial
