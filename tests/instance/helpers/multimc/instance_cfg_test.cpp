// The INI reader of "instance.cfg": the real file of a Babric instance, quoting, escapes, the
// section headers other launchers of the family write, and the lines it refuses.

#include <gtest/gtest.h>

#include "instance/helpers/multimc/instance_cfg.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

// The reader takes the file's text, not its path. The size covers the whole file, so a key lost or
// made up anywhere fails here even when the four looked-up values are right.
TEST(InstanceCfgTest, ReadsTheRealFlatFile) {
  auto cfg = read_instance_cfg(test::read_data_file("multimc/babric-b1.7.3/instance.cfg"));
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ(cfg->size(), 53u);
  EXPECT_EQ(cfg->at("name"), "Better Than Updates");
  EXPECT_EQ(cfg->at("JavaPath"), "C:/Users/Administrator/.jdks/temurin-17.0.6/bin/javaw.exe");
  EXPECT_EQ(cfg->at("JvmArgs"), "");
  EXPECT_EQ(cfg->at("lastLaunchTime"), "1676174225784");
}

TEST(InstanceCfgTest, ValuesByQuotingAndEscapes) {
  // The value is a std::string because the Bytes row holds NUL bytes: "@ByteArray(" is 11
  // characters, two NULs and ")" make the 14 given, and a plain C string would end after 11.
  struct Case {
    const char* line;
    const char* key;
    std::string value;
  };
  // Backslashes are doubled for C++, so the reader sees \x00e9: four hex digits name U+00E9,
  // stored as the UTF-8 bytes C3 A9. Quotes keep inner blanks, and text after the closing quote is
  // dropped.
  const Case cases[] = {
      {"name = Spaced Out  ", "name", "Spaced Out"},
      {"name=\"  kept blanks \"", "name", "  kept blanks "},
      {"name='single \"inner\"' trailing words", "name", "single \"inner\""},
      {"JvmArgs=\"-Dx=\\\"a b\\\"\"", "JvmArgs", "-Dx=\"a b\""},
      {"notes=line\\none\\ttab\\\\slash", "notes", "line\none\ttab\\slash"},
      {"notes=\\x00e9t\\x00E9", "notes", "\xC3\xA9t\xC3\xA9"},
      {"a\\=b=c", "a=b", "c"},
      {"url=http://x/?a=b;c", "url", "http://x/?a=b;c"},
      // Escapes the reader does not know stay as written, so such values survive whole.
      {"Blob=@ByteArray(\\x1\\q)", "Blob", "@ByteArray(\\x1\\q)"},
      {"Bytes=@ByteArray(\\0\\0)", "Bytes", std::string("@ByteArray(\0\0)", 14)},
      {"path=C:\\Games\\mc", "path", "C:\\Games\\mc"},
      {"trailing=ends in \\", "trailing", "ends in \\"},
      {"empty=", "empty", ""},
  };
  for (const Case& c : cases) {
    auto cfg = read_instance_cfg(c.line);
    ASSERT_TRUE(cfg) << c.line << ": " << cfg.error();
    ASSERT_EQ(cfg->count(c.key), 1u) << c.line;
    EXPECT_EQ(cfg->at(c.key), c.value) << c.line;
  }
}

TEST(InstanceCfgTest, SectionHeadersCommentsAndLineEnds) {
  auto cfg = read_instance_cfg(
      "\xEF\xBB\xBF[General]\r\n; a comment\r\n# another=comment\r\nname=First\r\n\r\n[Other]\nname=Last\nInstanceType=OneSix");
  ASSERT_TRUE(cfg) << cfg.error();
  // Comparing the whole map shows that sections do not scope keys: the name under [Other] replaces
  // the one under [General]. The commented line leaves no entry although it contains "=".
  EXPECT_EQ(*cfg, (InstanceCfg{{"InstanceType", "OneSix"}, {"name", "Last"}}));
  auto empty = read_instance_cfg("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(InstanceCfgTest, RefusedLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a=1\nname=\"never closed", "instance.cfg line 2: unclosed quote in the value"},
      {"a=1\n\njust words", "instance.cfg line 3: expected \"=\" after the key"},
      {"=value", "instance.cfg line 1: empty key"},
      {"[General", "instance.cfg line 1: unclosed section header"},
  };
  for (const Case& c : cases) {
    auto cfg = read_instance_cfg(c.text);
    ASSERT_FALSE(cfg) << c.text;
    EXPECT_EQ(cfg.error(), c.error);
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
