// Texts of the ZIP, NBT and public-key failures.
#include <gtest/gtest.h>

#include <cerrno>

#include "utils/key_error.hpp"
#include "utils/nbt_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/zip_error.hpp"

namespace olvex::utils {
namespace {

// The rows are checked after conversion to OlvexError, so a changed wording and a conversion that
// drops or adds text both fail here. The first row wraps an IoError, whose own text, including the
// `(os error 2)` of ENOENT, must follow the prefix `i/o error: `.
TEST(ZipError, Texts) {
  // The two sizes differ by one and appear in the order they are passed: 1048577 as the size
  // found, then 1048576 as the limit. Swapped arguments would give another text.
  const std::pair<ZipError, const char*> cases[] = {
      {ZipError::io_error(IoError::from_errno(ENOENT)),
       "i/o error: No such file or directory (os error 2)"},
      {ZipError::invalid_archive("Could not find EOCD"), "invalid Zip archive: Could not find EOCD"},
      {ZipError::unsupported_archive("Support for multi-disk files is not implemented"),
       "unsupported Zip archive: Support for multi-disk files is not implemented"},
      {ZipError::file_not_found(), "specified file not found in archive"},
      {ZipError::invalid_password(), "provided password is incorrect"},
      {ZipError::unsupported_compression_method("Lzma"), "compression method not supported: Lzma"},
      {ZipError::size_limit_exceeded(1048577, 1048576),
       "decompressed size 1048577 exceeds limit 1048576"},
      {ZipError::unknown_size(), "decompressed size is unknown, so a size limit cannot be checked"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(OlvexError(error).message, text);
}

// An NBT I/O failure gets no prefix, unlike a ZIP one: the text of the IoError is the whole
// message. This one is built from a kind and not from an errno, so no `(os error N)` follows.
TEST(NbtError, Texts) {
  // Tag ids print as upper-case hexadecimal without leading zeros, so 10 becomes `0xA` and 3
  // becomes `0x3`. In a mismatch the expected id is the first argument. The text given to `custom`
  // comes out as it is.
  const std::pair<NbtError, const char*> cases[] = {
      {NbtError::io_error(IoError::from_kind(IoErrorKind::UnexpectedEof)), "unexpected end of file"},
      {NbtError::of_kind(NbtErrorKind::MissingRootTag), "NBT tree does not start with a valid root tag."},
      {NbtError::non_homogenous_list("Int", "String"),
       "Encountered non-homogenous list or sequential type: expected Int but found String"},
      {NbtError::of_kind(NbtErrorKind::OptionInSequence),
       "Minecraft's NBT format cannot support options in sequential data structures"},
      {NbtError::of_kind(NbtErrorKind::MissingLength),
       "Sequential types must have an initial computable length to be serializable"},
      {NbtError::invalid_tag_id(0x1F), "Encountered invalid tag ID 0x1F during deserialization"},
      {NbtError::tag_type_mismatch(10, 3), "Tag type mismatch: expected 0xA but found 0x3"},
      {NbtError::of_kind(NbtErrorKind::ExpectedSequence), "Expected sequential tag type (array)"},
      {NbtError::of_kind(NbtErrorKind::InvalidEnumRepresentation),
       "Encountered invalid enum representation in the NBT tag tree"},
      {NbtError::of_kind(NbtErrorKind::InvalidKey), "Map keys must be a valid string"},
      {NbtError::of_kind(NbtErrorKind::InvalidEnumVariant),
       "Encountered invalid enum variant while deserializing"},
      {NbtError::of_kind(NbtErrorKind::InvalidCesu8String), "Encountered invalid CESU8 string"},
      {NbtError::unsupported_type("u64"), "Type u64 is not supported by Minecraft's NBT format"},
      {NbtError::custom("missing field `ip`"), "missing field `ip`"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(OlvexError(error).message, text);
}

TEST(KeyError, Texts) {
  // The second member is the detail. The Asn1 and OidUnknown texts put it after a colon; the other
  // two rows leave it empty and their texts end without one.
  const std::pair<KeyError, const char*> cases[] = {
      {{KeyErrorKind::AlgorithmParametersMissing, ""}, "AlgorithmIdentifier parameters missing"},
      {{KeyErrorKind::Asn1, "unexpected end of input"}, "ASN.1 error: unexpected end of input"},
      {{KeyErrorKind::KeyMalformed, ""}, "SPKI cryptographic key data malformed"},
      {{KeyErrorKind::OidUnknown, "1.2.840.10045.2.1"},
       "unknown/unsupported algorithm OID: 1.2.840.10045.2.1"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(OlvexError(error).message, text);
}

}  // namespace
}  // namespace olvex::utils
