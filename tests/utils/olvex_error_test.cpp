/*
 * Pins down the exact text of an error's two written forms, reply_form as a JSON string and
 * debug_form as a quoted message in a wrapper. Error codes and I/O errors are turned into an
 * OlvexError that is known by its message alone.
 */
#include "utils/olvex_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "utils/core_error_codes.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"

namespace olvex::utils {
namespace {

TEST(OlvexError, ReplyFormIsOneJsonString) {
  EXPECT_EQ(reply_form(OlvexError(PartialError::InvalidType)), R"("INVALID_TYPE")");
  EXPECT_EQ(reply_form(OlvexError("line\none \"two\" \\ \x01")),
            R"("line\none \"two\" \\ \u0001")");
  EXPECT_EQ(reply_form(OlvexError("")), R"("")");
  // Bytes beyond ASCII stay as they are; only quotes, backslashes and control characters are
  // escaped.
  EXPECT_EQ(reply_form(OlvexError("caf\xC3\xA9")), "\"caf\xC3\xA9\"");

  // A file-fault message keeps its inner JSON as text inside the string.
  const OlvexError fault = wrap_file_fault(IoError::from_errno(ENOENT), "/i/a.jar", "/i");
  // The file is named relative to the folder given last, so "/i/a.jar" under "/i" becomes "a.jar".
  EXPECT_EQ(reply_form(fault),
            R"j("FILE_MISSING:{\"file\":\"a.jar\",\"detail\":\"No such file or directory (os error 2)\"}")j");
}

TEST(OlvexError, DebugFormQuotesTheMessage) {
  // The explicit length of 14 in the next case keeps the text from ending at its zero byte.
  EXPECT_EQ(debug_form(OlvexError(ResourceError::NetworkError)), R"(OLVEXError("NETWORK_ERROR"))");
  EXPECT_EQ(debug_form(OlvexError(std::string("a\"b\\c\td\re\nf\0g\x07", 14))),
            R"(OLVEXError("a\"b\\c\td\re\nf\0g\u{7}"))");
  EXPECT_EQ(debug_form(OlvexError("\xE2\x80\x8B")), R"(OLVEXError("\u{200b}"))");
}

TEST(OlvexError, ConvertsLowerErrorsThroughTheirMessages) {
  const OlvexError from_io = IoError::custom(IoErrorKind::Other, "background task failed");
  EXPECT_EQ(from_io.message, "background task failed");
  EXPECT_EQ(OlvexError(LauncherConfigError::CodeExpired).message, "CODE_EXPIRED");
  // Two errors with the same message are the same error.
  EXPECT_EQ(OlvexError("CODE_EXPIRED"), OlvexError(LauncherConfigError::CodeExpired));
}

}  // namespace
}  // namespace olvex::utils
