/*
 * Checks SHA-256 digests of whole and piecewise input, and that verification accepts only the
 * exact lower-case text.
 */
#include "utils/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::utils {
namespace {

TEST(Sha256Test, DigestsAndTheComparisonIsExact) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), abc);
  EXPECT_TRUE(verify_sha256_hex("abc", abc));
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The right digest in upper case, with a line end or with its first digit missing is refused
  // just like an empty text.
  for (const std::string& expected : {upper, abc + "\n", abc.substr(1), std::string()}) {
    auto refused = verify_sha256_hex("abc", expected);
    ASSERT_FALSE(refused) << expected;
    EXPECT_EQ(refused.error(), kSha256MismatchMessage);
  }
  Sha256Stream pieces;
  pieces.update("a");
  // An empty piece must leave the digest unchanged.
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.finish_hex(), abc);
}

}  // namespace
}  // namespace olvex::utils
