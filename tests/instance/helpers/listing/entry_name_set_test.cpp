// The folder-name check: a name is taken when any entry has it ignoring case (full Unicode
// lower-casing), and a taken name gets the first free "-n" variant, kept in the case it came.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/helpers/listing/entry_name_set.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::listing {
namespace {

namespace fs = std::filesystem;

TEST(EntryNameSetTest, TakenNamesAndSuggestions) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::string name;
    FolderCheck expected;
  };
  const std::vector<Case> cases = {
      {{"mypack"}, {}, "MyPack", {false, "MyPack-2"}},
      {{"mypack", "MyPack-2", "MYPACK-3"}, {}, "MyPack", {false, "MyPack-4"}},
      {{}, {"MYPACK"}, "MyPack", {false, "MyPack-2"}},  // a plain file takes the name too
      {{"MyPack-2"}, {}, "MyPack", {true, std::nullopt}},
      {{"mypack"}, {}, "", {true, std::nullopt}},
      {{"mypack"}, {}, " MyPack", {true, std::nullopt}},  // never trimmed
      // Full lower-casing: a dotted capital I lowers to "i" and a combining dot, a final sigma
      // at a word's end to its final form.
      {{"i\xCC\x87sland"}, {}, "\xC4\xB0sland", {false, "\xC4\xB0sland-2"}},
      {{"\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82"}, {}, "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3", {false, "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3-2"}},
      {{"stra\xC3\x9F" "e"}, {}, "STRASSE", {true, std::nullopt}},  // lower-casing is not case folding
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    const fs::path versions = tmp.path() / "versions";
    fs::create_directories(versions);
    for (const std::string& folder : c.folders) fs::create_directories(versions / folder);
    for (const std::string& file : c.files) std::ofstream(versions / file) << "x";
    EXPECT_EQ(dir_entry_set_contains(dir_entry_name_set(versions), c.name), c.expected) << c.name;
  }
}

TEST(EntryNameSetTest, MissingFolderTakesNothingAndOddNamesAreLeftOut) {
  test::TempDir tmp;
  EXPECT_TRUE(dir_entry_name_set(tmp.path() / "absent").empty());
  EXPECT_EQ(dir_entry_set_contains({}, "Anything"), (FolderCheck{true, std::nullopt}));

  fs::create_directories(tmp.path() / std::string("bad\xff"));
  fs::create_directories(tmp.path() / "Good");
  EXPECT_EQ(dir_entry_name_set(tmp.path()), (EntryNameSet{"good"}));
}

TEST(EntryNameSetTest, AnswerIsAvailableThenSuggestion) {
  EXPECT_EQ(codec::encode_compact(FolderCheck{true, std::nullopt}).value(), R"({"available":true,"suggestion":null})");
  EXPECT_EQ(codec::encode_compact(FolderCheck{false, "A-2"}).value(), R"({"available":false,"suggestion":"A-2"})");
}

}  // namespace
}  // namespace olvex::instance::helpers::listing
