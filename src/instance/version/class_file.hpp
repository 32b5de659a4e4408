#pragma once
// Just enough of a Java class-file reader to find a class's string literals: the file is
// parsed as a whole (so a truncated or damaged file is refused) and its constant pool walked
// in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::instance::version {

// The text of every string constant (CONSTANT_String) in constant-pool order, decoded from
// the class file's modified UTF-8 into ordinary UTF-8; none for one whose text cannot be
// decoded. Fails with a short reason when the bytes are not a well-formed class file.
utils::Result<std::vector<std::optional<std::string>>, std::string> read_class_string_constants(
    std::string_view class_file);

// Modified UTF-8 (no zero bytes, U+0000 as C0 80, supplementary characters as two encoded
// surrogates) to UTF-8; none for bytes that follow neither form or hold a lone surrogate.
std::optional<std::string> decode_modified_utf8(std::string_view bytes);

}  // namespace olvex::instance::version
