// The well-formedness check by file kind, and the JSON and TOML answers beside Node's JSON.parse
// and smol-toml over the same small corpora.

#include "instance/modpack_update/text/well_formed_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The path only picks how the text is judged. No file is created, because is_well_formed_text
// takes both as arguments.
struct Case {
  const char* path;
  std::string text;
  bool well_formed;
};

// The kind is whatever follows the last dot of the whole path, in either letter case, so
// "config/a.CFG" is checked as cfg. Only cfg, json and toml rows are refused here; with another
// ending, or with no dot at all, even "}{" passes. A cfg text needs balanced braces: "a {\n b
// {\n}\n" opens two and closes one, so it fails.
TEST(WellFormedTextTest, KindsByTheLastDot) {
  const std::vector<Case> cases = {
      {"config/a.cfg", "general {\n  x=1\n}\n", true},
      {"config/a.CFG", "}{", false},  // totals match, but a close comes first
      {"config/a.cfg", "a {\n b {\n}\n", false},
      {"config/a.cfg", "# comment with { inside\n", false},  // braces in comments count
      {"config/a.cfg", "", true},
      {"config/a.json", "{\"a\": [1, 2.5e-3, -0, true, null, \"\\u00e9\"]}\r\n\t ", true},
      {"config/a.Json", "{\"a\": 1,}", false},
      {"config/a.json", "\xEF\xBB\xBF{}", false},  // a byte order mark is not white space
      {"config/a.json", "// note\n{}", false},
      {"config/a.json", "", false},
      {"config/a.toml", "[section]\nkey = \"v\"\n", true},
      {"config/a.TOML", "key = \n", false},
      {"config/a.txt", "}{ [1,]", true},
      {"options.properties", "\x01 anything", true},
      {"config/my.mod/README", "}{", true},  // the "kind" is "mod/README"
      {"Makefile", "}{", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_well_formed_text(c.path, c.text), c.well_formed) << c.path << " " << c.text;
}

// A reader that calls itself for each nested array could run out of stack at 200,000 levels, so
// this depth shows that nesting is tracked some other way.
TEST(WellFormedTextTest, DeepNestingIsJudgedWithoutRecursion) {
  const std::size_t depth = 200'000;
  std::string deep(depth, '[');
  deep.append(depth, ']');
  EXPECT_TRUE(is_strict_json(deep));
  // One bracket fewer leaves the outermost array open, so deep input has to be judged to its end
  // and not just waved through.
  deep.pop_back();
  EXPECT_FALSE(is_strict_json(deep));
}

// Only quotes, backslashes and control bytes are escaped. Other bytes are copied as they are, so
// UTF-8 sequences such as the byte order mark reach Node unchanged.
std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the "below 0x20" test
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A sample carries no expected answer, because the Node peer supplies it. The kind is sent to the
// peer and also serves as the file ending for our own check.
struct Sample {
  const char* kind;
  std::string text;
};

// Texts a strict reader must accept or refuse, chosen where readers commonly go wrong.
std::vector<Sample> corpus() {
  // JSON.parse accepts the repeated key, the lone surrogate escape and 1e400, so the check has to
  // accept them too. Form feed and vertical tab are not JSON white space, so those rows are
  // refused.
  const std::vector<std::string> json = {
      "{}", "[]", "0", "-0", "1.5e+10", "\"x\"", "true", " null ", "{\"a\":{\"b\":[1,[2,{}]]}}",
      "{\"a\":1,\"a\":2}", "\"\\ud800\"", "\"\\u00E9\\n\\/\"", "\"\xC3\xA9\"", "1e400",
      "[1,]", "{\"a\":1,}", "01", "1.", ".5", "+1", "1e", "-", "NaN", "Infinity", "'x'", "{a:1}",
      "\"\t\"", "\"\\x41\"", "\"\\u12\"", "[1 2]", "{\"a\" 1}", "{\"a\":}", "[", "]", "{} {}", "",
      "\xEF\xBB\xBF{}", "/* c */ {}", "{}\f", "\"unterminated", "tru", "nulls", "[1]\x0b",
  };
  // The byte order mark is a separate literal because the "a" after it would otherwise be read as
  // another hex digit of the escape. Rows such as "[t]" given twice are refused for their meaning,
  // not their grammar, so names already defined have to be remembered.
  const std::vector<std::string> toml = {
      "", "a = 1\n", "a = \"x\"\nb = 'y'\n[t]\nc = [1, 2]\n", "[a.b]\nc = 1\n[a.d]\ne = 2\n",
      "x = { y = 1, z = \"w\" }\n", "d = 1979-05-27T07:32:00Z\n", "f = 6.626e-34\ng = inf\nh = nan\n",
      "s = \"\"\"\nmulti\nline\"\"\"\n", "i = 0xDEAD_BEEF\n", "[[arr]]\nn = 1\n[[arr]]\nn = 2\n",
      "\"quoted key\" = true\n", "a.b.c = 1\n", "# only a comment\n", "\xEF\xBB\xBF" "a = 1\n",
      "a = 1\na = 2\n", "[t]\n[t]\n", "a = \n", "a = 1 b = 2\n", "= 1\n", "a = [1, 2\n",
"a = 01\n", "a = 1979-13-01\n", "a.b = 1\na = 2\n", "a = \"line\nbreak\"\n",
      "[a]\nb = 1\n[a.b]\n", "a = true false\n", "key = 'unterminated\n",
  };
  std::vector<Sample> out;
  for (const std::string& text : json) out.push_back({"json", text});
  for (const std::string& text : toml) out.push_back({"toml", text});
  return out;
}

// smol-toml already reads the next TOML version here; TOML 1.0 refuses both.
TEST(WellFormedTextTest, TomlOneZeroWhereThePeerReadsLater) {
  // The first text has a trailing comma in an inline table, the second a line break. They are kept
  // out of corpus(), where the peer's answer would count as the right one.
  EXPECT_FALSE(is_toml_document("x = { y = 1, }\n"));
  EXPECT_FALSE(is_toml_document("x = { y = 1,\n z = 2 }\n"));
}

TEST(WellFormedTextTest, AgreesWithNodeReaders) {
  // Without the package the JSON samples are skipped as well, since one Node run answers for both
  // kinds.
  if (!test::peer_installed("smol-toml")) GTEST_SKIP() << "smol-toml is not installed in tests/peers (scripts/peers.sh)";
  const test::TempDir dir;
  const std::vector<Sample> samples = corpus();
  std::string document = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) document += ",";
    document += std::string("{\"kind\":\"") + samples[i].kind + "\",\"text\":" + json_quoted(samples[i].text) + "}";
  }
  document += "]";
  const auto corpus_file = dir.path() / "corpus.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node opens it.
  std::ofstream(corpus_file, std::ios::binary) << document;
  const auto answer = test::run_node_json(test::peers_folder() / "well_formed_texts.mjs", {corpus_file.string()});
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->is_array());
  // Answers are matched to samples by position, so the counts must agree before indexing.
  ASSERT_EQ(answer->as_array().size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool node = answer->as_array()[i].as_bool();
    const std::string path = std::string("config/sample.") + samples[i].kind;
    // Quoting the text keeps control characters readable in a failure message.
    EXPECT_EQ(is_well_formed_text(path, samples[i].text), node) << samples[i].kind << ": " << json_quoted(samples[i].text);
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
