#pragma once
// Uuid: 16 bytes, read from every standard text form and written in the hyphenated lower-case
// form. As a JSON member it is a string in any of the read forms.
//
//   Uuid::parse("{0F8FAD5B-D9CB-469F-A165-70867728950E}")  // braces, urn:uuid:, plain 32 digits
//   uuid.hyphenated()   // "0f8fad5b-d9cb-469f-a165-70867728950e"
//   uuid.simple()       // "0f8fad5bd9cb469fa16570867728950e"
//   Uuid::v5(namespace_uuid, "name")                       // name-based, SHA-1
//   Uuid::v4()                                             // random

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"

namespace olvex::utils {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 32 hexadecimal digits of either case, plain or 8-4-4-4-12, also in braces or after
  // "urn:uuid:"; nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);
  // A random version-4 UUID (the RFC 4122 version and variant bits set), from the system's
  // random source.
  static Uuid v4();
  // The name-based form of RFC 4122 (SHA-1 of the namespace bytes and the name).
  static Uuid v5(const Uuid& name_space, std::string_view name);

  std::string hyphenated() const;
  std::string simple() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};
OLVEX_JSON_DECLARE(Uuid)

}  // namespace olvex::utils
