// Classifying a failed transfer's message by the operating-system error number it carries,
// with the Windows codes the launcher's records name and with errno values.

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/file_fault_message.hpp"

namespace olvex::utils {
namespace {

TEST(ClassifyIoErrorMessageTest, MarkerForms) {
  const std::filesystem::path path = "C:\\Games\\pack\\.olvex-update\\staging\\mods\\a.jar";
  struct Case {
    std::string message;
    std::string code;  // the expected code, or "" for the message unchanged
  };
  for (const Case& c : std::vector<Case>{
           {"write failed", ""},
           {"failed to write C:\\Games\\a.jar", ""},
           {"There is not enough space on the disk. (os error 112)", "DISK_FULL"},
           {"Incorrect function. (os error 1)", ""},
           {"a (os error 5) then b (os error 2)", "FILE_MISSING"},
           {"a (os error 2) then b (os error 1)", ""},
           {"x (os error +2)", "FILE_MISSING"},
           {"x (os error -2)", ""},
           {"x (os error 2 )", ""},
           {"x (os error  2)", ""},
           {"x (os error 2", ""},
           {"x (os error 4294967298)", ""},
           {"x (os error )", ""},
           {"x (os error 225)", "FILE_BLOCKED_BY_ANTIVIRUS"},
           {"x (os error 32)", "FILE_INACCESSIBLE"},
           {"x (os error 10013)", "FILE_INACCESSIBLE"},
           {"x (os error 1295)", "DISK_FULL"},
           {"x (os error 53)", "FILE_MISSING"},
           {"x (os error 87)", ""},
       }) {
    const std::string out = classify_io_error_message(c.message, path, OsErrorTable::Windows);
    if (c.code.empty()) {
      EXPECT_EQ(out, c.message);
    } else {
      EXPECT_EQ(out.substr(0, out.find(':')), c.code) << c.message;
    }
  }
  EXPECT_EQ(classify_io_error_message("No space (os error 112)", path, OsErrorTable::Windows),
            R"x(DISK_FULL:{"file":".olvex-update\\staging\\mods\\a.jar","detail":"No space (os error 112)"})x");
  EXPECT_EQ(classify_io_error_message("gone (os error 3)", "\\\\?\\D:\\x/y.jar", OsErrorTable::Windows),
            R"x(FILE_MISSING:{"file":"D:\\x/y.jar","detail":"gone (os error 3)"})x");
}

TEST(ClassifyIoErrorMessageTest, ErrnoTable) {
  const std::filesystem::path path = "/home/u/.olvex/instances/a/.olvex-update/remote/files/ab";
  struct Case {
    int code;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {ENOSPC, "DISK_FULL"},
           {EDQUOT, "DISK_FULL"},
           {EROFS, "FILE_INACCESSIBLE"},
           {EACCES, "FILE_INACCESSIBLE"},
           {ETXTBSY, "FILE_INACCESSIBLE"},
           {ENOENT, "FILE_MISSING"},
           {EIO, ""},
           {EPIPE, ""},
           {112, ""},  // EHOSTDOWN here, the disk-full code only on Windows
       }) {
    const std::string message = "write failed (os error " + std::to_string(c.code) + ")";
    const std::string out = classify_io_error_message(message, path, OsErrorTable::Errno);
    if (c.expected.empty()) {
      EXPECT_EQ(out, message) << c.code;
    } else {
      EXPECT_EQ(out, c.expected + R"(:{"file":".olvex-update\\remote\\files\\ab","detail":")" + message + R"("})")
          << c.code;
    }
  }
  EXPECT_EQ(native_os_error_table(), OsErrorTable::Errno);
}

}  // namespace
}  // namespace olvex::utils
