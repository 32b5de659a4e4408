#pragma once
// NbtError: a failure reading Minecraft's NBT files (worlds' level.dat, servers.dat), with
// the texts that reach the pages.

#include <cstdint>
#include <string>

#include "utils/io_error.hpp"

namespace olvex::utils {

enum class NbtErrorKind : std::uint8_t {
  Io,                         // the I/O text
  MissingRootTag,             // "NBT tree does not start with a valid root tag."
  NonHomogenousList,          // "Encountered non-homogenous list or sequential type: expected A but found B"
  OptionInSequence,           // "Minecraft's NBT format cannot support options in sequential data structures"
  MissingLength,              // "Sequential types must have an initial computable length to be serializable"
  InvalidTagId,               // "Encountered invalid tag ID 0xNN during deserialization"
  TagTypeMismatch,            // "Tag type mismatch: expected 0xNN but found 0xNN"
  ExpectedSequence,           // "Expected sequential tag type (array)"
  InvalidEnumRepresentation,  // "Encountered invalid enum representation in the NBT tag tree"
  InvalidKey,                 // "Map keys must be a valid string"
  InvalidEnumVariant,         // "Encountered invalid enum variant while deserializing"
  InvalidCesu8String,         // "Encountered invalid CESU8 string"
  UnsupportedType,            // "Type NAME is not supported by Minecraft's NBT format"
  Custom,                     // a record reader's own message, unchanged
};

struct NbtError {
  NbtErrorKind kind = NbtErrorKind::Custom;
  IoError io;            // Io
  std::string text;      // Custom: the message; UnsupportedType: the type's name
  std::string expected;  // NonHomogenousList: the tag names
  std::string found;
  std::uint8_t expected_id = 0;  // TagTypeMismatch; InvalidTagId uses found_id
  std::uint8_t found_id = 0;

  static NbtError io_error(IoError error);
  static NbtError of_kind(NbtErrorKind kind);
  static NbtError non_homogenous_list(std::string expected, std::string found);
  static NbtError invalid_tag_id(std::uint8_t id);
  static NbtError tag_type_mismatch(std::uint8_t expected, std::uint8_t found);
  static NbtError unsupported_type(std::string name);
  static NbtError custom(std::string message);

  std::string to_string() const;
};

inline std::string olvex_message(const NbtError& error) { return error.to_string(); }

}  // namespace olvex::utils
