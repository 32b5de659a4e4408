/*
 * Builds NbtError values and turns them into message texts. Each factory sets the kind and the
 * fields that to_string() reads for that kind, so a factory and its case in the switch must change
 * together.
 */
#include "utils/nbt_error.hpp"

#include <cstdio>

namespace olvex::utils {
namespace {

// Tag ids are shown in upper-case hex without padding (0xA, 0x1F).
std::string hex(std::uint8_t id) {
  // Two digits and the terminator are the longest result, since an 8-bit id ends at FF.
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(id));
  return buffer;
}

}  // namespace

NbtError NbtError::io_error(IoError error) {
  NbtError out;
  out.kind = NbtErrorKind::Io;
  out.io = std::move(error);
  return out;
}

// Leaves the other fields at their defaults, which is enough for kinds with a fixed message;
// UnsupportedType made this way would show an empty name.
NbtError NbtError::of_kind(NbtErrorKind kind) {
  NbtError out;
  out.kind = kind;
  return out;
}

NbtError NbtError::non_homogenous_list(std::string expected, std::string found) {
  NbtError out = of_kind(NbtErrorKind::NonHomogenousList);
  out.expected = std::move(expected);
  out.found = std::move(found);
  return out;
}

// The id goes into found_id, the field to_string() prints for this kind; 31 gives "invalid tag ID
// 0x1F".
NbtError NbtError::invalid_tag_id(std::uint8_t id) {
  NbtError out = of_kind(NbtErrorKind::InvalidTagId);
  out.found_id = id;
  return out;
}

// Both ids have the same type, so swapped arguments still compile; (10, 8) reads "expected 0xA but
// found 0x8".
NbtError NbtError::tag_type_mismatch(std::uint8_t expected, std::uint8_t found) {
  NbtError out = of_kind(NbtErrorKind::TagTypeMismatch);
  out.expected_id = expected;
  out.found_id = found;
  return out;
}

NbtError NbtError::unsupported_type(std::string name) {
  NbtError out = of_kind(NbtErrorKind::UnsupportedType);
  out.text = std::move(name);
  return out;
}

// The message comes back from to_string() unchanged, so it has to read as a complete text by
// itself.
NbtError NbtError::custom(std::string message) {
  NbtError out = of_kind(NbtErrorKind::Custom);
  out.text = std::move(message);
  return out;
}

std::string NbtError::to_string() const {
  switch (kind) {
    case NbtErrorKind::Io: return io.to_string();
    case NbtErrorKind::MissingRootTag: return "NBT tree does not start with a valid root tag.";
    case NbtErrorKind::NonHomogenousList:
      return "Encountered non-homogenous list or sequential type: expected " + expected +
             " but found " + found;
    case NbtErrorKind::OptionInSequence:
      return "Minecraft's NBT format cannot support options in sequential data structures";
    case NbtErrorKind::MissingLength:
      return "Sequential types must have an initial computable length to be serializable";
    case NbtErrorKind::InvalidTagId:
      return "Encountered invalid tag ID 0x" + hex(found_id) + " during deserialization";
    case NbtErrorKind::TagTypeMismatch:
      return "Tag type mismatch: expected 0x" + hex(expected_id) + " but found 0x" + hex(found_id);
    case NbtErrorKind::ExpectedSequence: return "Expected sequential tag type (array)";
    case NbtErrorKind::InvalidEnumRepresentation:
      return "Encountered invalid enum representation in the NBT tag tree";
    case NbtErrorKind::InvalidKey: return "Map keys must be a valid string";
    case NbtErrorKind::InvalidEnumVariant:
      return "Encountered invalid enum variant while deserializing";
    case NbtErrorKind::InvalidCesu8String: return "Encountered invalid CESU8 string";
    case NbtErrorKind::UnsupportedType:
      return "Type " + text + " is not supported by Minecraft's NBT format";
    case NbtErrorKind::Custom: return text;
  }
  // Reached only when kind holds a value outside the enumerators. Without a default label,
  // compilers can warn when a new enumerator has no case.
  return text;
}

}  // namespace olvex::utils
