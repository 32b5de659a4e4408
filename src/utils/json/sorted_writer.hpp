#pragma once
// Writes a parsed value with the members of every object in ascending byte order of their
// keys, wherever it nests. Documents kept unparsed inside records are written this way, so
// their text does not depend on the order in which they were read or built.

#include "utils/json/value.hpp"
#include "utils/json/writer.hpp"

namespace olvex::json {

void write_sorted(Writer& writer, const Value& value);
// The same document as a value whose objects hold their members in that order, for callers
// that hand values on rather than text.
Value sorted_copy(const Value& value);
// The same order given to `value` itself, its members moved rather than copied.
void sort_keys(Value& value);

}  // namespace olvex::json
