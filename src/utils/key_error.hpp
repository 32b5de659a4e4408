#pragma once
// KeyError: a failure decoding a public key (SubjectPublicKeyInfo), as the IPv6 tunnel meets
// it when it registers its key.

#include <cstdint>
#include <string>

namespace olvex::utils {

enum class KeyErrorKind : std::uint8_t {
  AlgorithmParametersMissing,  // "AlgorithmIdentifier parameters missing"
  Asn1,                        // "ASN.1 error: " and the encoding error's text
  KeyMalformed,                // "SPKI cryptographic key data malformed"
  OidUnknown,                  // "unknown/unsupported algorithm OID: " and the dotted identifier
};

struct KeyError {
  KeyErrorKind kind = KeyErrorKind::KeyMalformed;
  std::string detail;  // Asn1: the encoding error's text; OidUnknown: the dotted identifier

  std::string to_string() const;

  friend bool operator==(const KeyError&, const KeyError&) = default;
};

inline std::string olvex_message(const KeyError& error) { return error.to_string(); }

}  // namespace olvex::utils
