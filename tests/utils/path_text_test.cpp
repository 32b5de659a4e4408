#include "utils/path_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "utils/codec/api.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

// Records that held a std::filesystem::path compared as paths; the text alone must not change
// which records are equal.
TEST(PathText, ComparesAsPathsDo) {
  struct Case {
    const char* a;
    const char* b;
  };
  for (const Case& c : {Case{"a/b", "a/b"}, Case{"a//b", "a/b"}, Case{"/x//y/z", "/x/y/z"}, Case{"a/b/", "a/b"},
                        Case{"a/./b", "a/b"}, Case{"a/b", "a/c"}, Case{"", "."}, Case{"/a", "a"}}) {
    const bool as_paths = fs::path(c.a) == fs::path(c.b);
    EXPECT_EQ(PathText(c.a) == PathText(c.b), as_paths) << c.a << " | " << c.b;
    EXPECT_EQ(PathText(c.a) == fs::path(c.b), as_paths) << c.a << " | " << c.b;
    EXPECT_EQ(fs::path(c.a) == PathText(c.b), as_paths) << c.a << " | " << c.b;
  }
}

TEST(PathText, KeepsTheTextAsWrittenThroughJson) {
  const std::string text = "mods//a/./b.jar";
  PathText read;
  ASSERT_TRUE(codec::decode_text("\"mods//a/./b.jar\"", read));
  EXPECT_EQ(read.native(), text);
  EXPECT_EQ(read.path(), fs::path(text));
  EXPECT_EQ(codec::encode_compact(read).value(), "\"mods//a/./b.jar\"");
  // From a path and back: the same text.
  const PathText from_path = fs::path("/games") / "mods" / "c.jar";
  EXPECT_EQ(from_path.native(), "/games/mods/c.jar");
  EXPECT_EQ(fs::path(from_path).filename(), "c.jar");
}

TEST(PathText, TextThatIsNotUnicodeIsNotWritten) {
  const PathText bad(std::string("bad-\xff.jar"));
  auto text = codec::encode_compact(bad);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
  EXPECT_FALSE(codec::encode_value(bad));
}

// Every path is split as the path object splits it: by its own text when written plainly, and
// by the path object otherwise.
TEST(PathText, FolderAndNameAreThoseOfThePathObject) {
  struct Case {
    const char* path;
    bool plain;
  };
  const Case cases[] = {
      {"/a", true},
      {"/a/b", true},
      {"/home/user/.cache/olvex/task-12.json", true},
      {"/objects/ab/abcdef0123456789abcdef0123456789abcdef01", true},
      {"/a/.hidden", true},
      {"/a/b.part", true},
      {"/a/...", true},
      {"/", false},
      {"", false},
      {"a/b", false},
      {"name", false},
      {"/a/b/", false},
      {"/a//b", false},
      {"//a/b", false},
      {"/a/./b", false},
      {"/a/../b", false},
      {"/a/b/.", false},
      {"/a/b/..", false},
      {"/./a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string text = c.path;
    EXPECT_EQ(plain_path_parts(text).has_value(), c.plain);
    const std::filesystem::path object(text);
    if (c.plain) {
      // Its own normal form, so the text alone can stand for the path.
      EXPECT_EQ(object.lexically_normal().native(), text);
    }
    const FolderAndName split(text);
    EXPECT_EQ(split.folder(), object.parent_path().native());
    EXPECT_STREQ(split.name(), object.filename().c_str());
  }
}

}  // namespace
}  // namespace olvex::utils
