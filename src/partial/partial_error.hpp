#pragma once
// Key-path access to one field of a record ends in one of two failures, which pages and
// commands see only as their code text: the path names no field ("NOT_FOUND"), or the value
// does not read as the field's type ("INVALID_TYPE").

#include <string>

#include "utils/codec/declare.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/result.hpp"

namespace olvex::partial {

using utils::PartialError;

template <class T>
using PartialResult = utils::Result<T, PartialError>;
using PartialStatus = utils::Result<void, PartialError>;

constexpr PartialError to_partial_error(codec::KeyPathError error) noexcept {
  return error == codec::KeyPathError::NotFound ? PartialError::NotFound : PartialError::InvalidType;
}

// The codec's key-path outcome in the configuration's terms.
template <class T>
PartialResult<T> wrap(codec::KeyPathResult<T> result) {
  if (!result) return utils::fail(to_partial_error(result.error()));
  return std::move(result).value();
}
inline PartialStatus wrap(codec::KeyPathStatus status) {
  if (!status) return utils::fail(to_partial_error(status.error()));
  return utils::ok;
}

}  // namespace olvex::partial
