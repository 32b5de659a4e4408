// Ignores, the change detail with its diffs, and memory suggestions.

#include "instance/modpack_update/ignore_records.hpp"

#include <gtest/gtest.h>

#include "record_cases.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// These cases pin the JSON that the ignore record, the change detail and the memory suggestion are
// read from and written to, down to key order and error text. Reading is lenient about form, since
// a struct may come as an object or as an array, but strict about numbers and lengths. Writing has
// one canonical form. The last test also checks the arithmetic that caps a suggested memory size.
TEST(IgnoreEntryTest, DefaultsFormsAndCanonicalBytes) {
  // Only the first field is required; whole and regions may be missing in either form. A Region
  // has no such defaults, so [1] fails for its length, and its bounds must be unsigned integers.
  expect_text_cases<IgnoreEntry>({
      {R"({"baseSha1": "s"})", "ok"},
      {R"(["s"])", "ok"},
      {R"([])", "invalid length 0, expected struct IgnoreEntry with 3 elements"},
      {R"({"baseSha1": "s", "regions": [{"start": -1, "end": 2}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"baseSha1": "s", "regions": [{"start": 1, "end": 2.5}]})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"baseSha1": "s", "regions": [[1]]})", "invalid length 1, expected struct Region with 2 elements"},
  });
  expect_written(read_ok<IgnoreEntry>(R"({"baseSha1": "s"})"), R"({"baseSha1":"s","whole":false,"regions":[]})");
  // A region whose start equals its end, such as 3 to 3, is valid and is written like any other.
  // It marks a point between lines.
  expect_written(IgnoreEntry{"s", false, {{3, 3}, {4, 7}}},
                 R"({"baseSha1":"s","whole":false,"regions":[{"start":3,"end":3},{"start":4,"end":7}]})");
  // The key "b" comes twice and the later value wins as a whole. The output is sorted by path, so
  // "a" comes first although it was read second.
  const auto files = read_ok<IgnoreFiles>(R"({"b": {"baseSha1": "1"}, "a": ["2"], "b": {"baseSha1": "3", "whole": true}})");
  EXPECT_EQ(*codec::encode_compact(files),
            R"({"a":{"baseSha1":"2","whole":false,"regions":[]},"b":{"baseSha1":"3","whole":true,"regions":[]}})");
}

TEST(RangeArgumentTest, AbsentNullObjectOrExactlyTwoElements) {
  struct ArgCase {
    std::string_view args;
    std::string_view expected;
  };
  for (const ArgCase& c : std::initializer_list<ArgCase>{
           {R"({})", "none"},
           {R"({"range": null})", "none"},
           {R"({"range": {"start": 1, "end": 2}})", "1-2"},
           {R"({"range": [1, 2]})", "1-2"},
           {R"({"range": [1]})", "invalid length 1, expected struct Region with 2 elements"},
           {R"({"range": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
           {R"({"range": "1-2"})", "invalid type: string \"1-2\", expected struct Region"},
       }) {
    const auto args = json::parse(c.args);
    ASSERT_TRUE(args);
    auto range = range_argument(args->find("range"));
    // There are two layers to take apart: the outer result fails on a malformed range, and the
    // inner optional is empty when the range is absent or null. [1, 2] gives "1-2".
    const std::string outcome = !range ? range.error().to_string()
                                : !*range ? std::string("none")
                                          : std::to_string((*range)->start) + "-" + std::to_string((*range)->end);
    EXPECT_EQ(outcome, c.expected) << c.args;
  }
}

TEST(ChangeDetailTest, ConditionalKeysAndDiffLines) {
  // Parts that are not set, here rule, size, both keys and the hunks, are left out of the text
  // altogether, while the plain flags are written even when false.
  FileDiffDetail binary;
  binary.path = "a.bin";
  binary.change_class = ChangeClass::Modified;
  binary.counted = true;
  binary.no_diff = NoDiffReason::Binary;
  EXPECT_EQ(*codec::encode_compact(binary),
            R"({"path":"a.bin","class":"modified","counted":true,"noDiff":"binary","toggled":false,"disabled":false})");
  // Empty values are treated in two ways inside a line: an added line has no old number and writes
  // it as null, but a context line without an edit index drops that key. A reader has to handle
  // both.
  FileDiffDetail text{"c.txt", ChangeClass::OnceChanged, false, RuleState::Ignore, 12, FileKey{"b", 1}, FileKey{"l", 2},
                      std::vector<DiffHunk>{DiffHunk{0, 0, 1, 2,
                                                     {DiffLine{DiffLineKind::Add, std::nullopt, 1, "x", 0},
                                                      DiffLine{DiffLineKind::Context, 1, 2, "y", std::nullopt}},
                                                     {Region{0, 0}}}},
                      std::nullopt, true, false};
  EXPECT_EQ(*codec::encode_compact(text),
            R"({"path":"c.txt","class":"onceChanged","counted":false,"rule":"ignore","size":12,)"
            R"("baseline":{"sha1":"b","size":1},"local":{"sha1":"l","size":2},"hunks":[{"oldStart":0,"oldLines":0,)"
            R"("newStart":1,"newLines":2,"lines":[{"kind":"add","oldNumber":null,"newNumber":1,"text":"x","edit":0},)"
            R"({"kind":"context","oldNumber":1,"newNumber":2,"text":"y"}],"edits":[{"start":0,"end":0}]}],)"
            R"("toggled":true,"disabled":false})");
  IgnoreListEntry listed{"p", "s", false, {IgnoreListRegion{1, 2, {"a"}, {"b"}}}, true};
  EXPECT_EQ(*codec::encode_compact(listed),
            R"({"path":"p","baseSha1":"s","whole":false,"regions":[{"start":1,"end":2,"baseLines":["a"],)"
            R"("localLines":["b"]}],"added":true})");
}

TEST(MemorySuggestionTest, CappedAtNinetyPercentButAtLeast256) {
  // Ninety percent of 8192 is 7372.8, and the fraction is cut off.
  EXPECT_EQ(capped_memory_mb(12000, 8192), 7372u);
  EXPECT_EQ(capped_memory_mb(128, 8192), 256u);
  EXPECT_EQ(capped_memory_mb(4096, 8192), 4096u);
  // The lower bound is applied last: ninety percent of 100 is 90, yet the result is 256, more than
  // the total.
  EXPECT_EQ(capped_memory_mb(4096, 100), 256u);
  // The uncapped suggestion and the capped one are both written, so neither replaces the other.
  MemorySuggestionItem item{"i", "P", 12000, 7372, 8192, 2048, MemorySource::Auto};
  EXPECT_EQ(*codec::encode_compact(item),
            R"({"instanceId":"i","packName":"P","suggestedMb":12000,"cappedMb":7372,"totalMb":8192,)"
            R"("currentMb":2048,"currentSource":"auto"})");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
