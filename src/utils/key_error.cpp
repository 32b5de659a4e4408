/*
 * Turns a KeyError into its message, adding the detail text only for the two kinds that carry one.
 */
#include "utils/key_error.hpp"

namespace olvex::utils {

std::string KeyError::to_string() const {
  switch (kind) {
    case KeyErrorKind::AlgorithmParametersMissing: return "AlgorithmIdentifier parameters missing";
    case KeyErrorKind::Asn1: return "ASN.1 error: " + detail;
    case KeyErrorKind::KeyMalformed: return "SPKI cryptographic key data malformed";
    case KeyErrorKind::OidUnknown: return "unknown/unsupported algorithm OID: " + detail;
  }
  // Reached only if kind holds a value outside the enumerators.
  return "SPKI cryptographic key data malformed";
}

}  // namespace olvex::utils
