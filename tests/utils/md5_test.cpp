#include "utils/md5.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::utils {
namespace md5_test {

// RFC 1321's test suite, and a body with bytes of every value.
TEST(Md5Test, TheReferenceDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(md5_hex(bytes), "e2c865db4162bed963bfaa9ef6ac18f0");
}

}  // namespace md5_test
}  // namespace olvex::utils
