#include "utils/json/value.hpp"

#include <cmath>

namespace olvex::json {

Value::Value(double f) noexcept {
  if (std::isfinite(f)) data_.emplace<4>(f);
}

Value Value::object(std::initializer_list<std::pair<std::string, Value>> members) {
  Object object;
  object.reserve(members.size());
  for (const auto& [key, value] : members) object.insert_or_assign(key, value);
  return Value(std::move(object));
}

double Value::as_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    default: return std::get<4>(data_);
  }
}

const Value* Value::find(std::string_view key) const noexcept {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return is_object() ? as_object().find(key) : nullptr;
}

Unexpected Value::unexpected() const noexcept {
  switch (kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::of_bool(as_bool());
    case Kind::U64: return Unexpected::of_unsigned(as_u64());
    case Kind::I64: return Unexpected::of_signed(as_i64());
    case Kind::F64: return Unexpected::of_float(std::get<4>(data_));
    case Kind::String: return Unexpected::of_str(as_string());
    case Kind::Array: return Unexpected::seq();
    case Kind::Object: return Unexpected::map();
  }
  return Unexpected::null();
}

}  // namespace olvex::json
