// The managed files' text changes against the baseline and the publish page's diff of one file.

#include "instance/modpack_update/changes/text_changes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/open_watch.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "instance/modpack_update/test_files.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;

// Turns an entry into "path|class" plus the details that matter for that class. The enum values
// index the name arrays, so those arrays must stay in the order of the enumerators; a new
// enumerator needs a name at the same position.
std::string describe(const TextChangeEntry& e) {
  const char* classes[] = {"modified", "deleted", "toggled"};
  std::string out = e.path + "|" + classes[static_cast<int>(e.change_class)];
  if (e.change_class == TextChangeClass::Toggled) out += e.baseline_disabled ? "|wasOff" : "|wasOn";
  if (e.change_class == TextChangeClass::Modified) {
    out += e.toggled ? "|toggled" : "|-";
    const char* reasons[] = {"notTextType", "tooLarge", "binary", "notUtf8", "baseMissing", "bothVariants"};
    out += "|" + std::string(e.no_diff ? reasons[static_cast<int>(*e.no_diff)] : "-");
    // "-" means that no hunk list was built, which differs from "0h", a list that is empty.
    out += "|" + (e.hunks ? std::to_string(e.hunks->size()) + "h" : std::string("-"));
    out += e.local ? "|L" : "|-";
  }
  return out;
}

// Each test first calls file() to fill the baseline maps and the disk, then compares. The
// temporary directory holds both the instance files and the base copies.
class TextChangesFixture : public ::testing::Test {
 protected:
  // The base copy is stored unless `stored` is false; `local` (none: missing) goes under
  // `on_disk` (the path, or its disabled twin).
  void file(const std::string& path, const std::string& base, std::optional<std::string> local,
            bool baseline_disabled = false, std::string on_disk = "", bool stored = true) {
    // The baseline is keyed by the plain path even when the file on disk carries the disabled
    // suffix.
    managed_[path] = key_of(base);
    flags_[path] = baseline_disabled;
    if (stored) write(base_copy_path(dir_.path(), test::sha1_hex(base)), base);
    if (local) write(dir_ / (on_disk.empty() ? path : on_disk), *local);
  }
  // Entries come back in path order, so the expected lists below are sorted by path and not by the
  // order of the file() calls.
  std::vector<std::string> run(bool detail) {
    auto entries = local_text_changes(index_, dir_.path(), managed_, flags_, ignored_, detail);
    EXPECT_TRUE(entries) << entries.error();
    std::vector<std::string> out;
    if (entries) {
      for (const TextChangeEntry& e : *entries) out.push_back(describe(e));
    }
    return out;
  }

  test::TempDir dir_{"olvex-text-changes"};
  FileIndex index_;
  std::map<std::string, FileKey> managed_;
  std::map<std::string, bool> flags_;
  IgnoreFiles ignored_;
};

TEST_F(TextChangesFixture, EachKindOfDifference) {
  file("a/missing.txt", "m\n", std::nullopt);
  // Only the line endings differ, so no entry is expected. The next file adds a disabled suffix to
  // the same difference and is reported as toggled, not modified.
  file("b/crlf.txt", "x\ny\n", "x\r\ny\r\n");
  file("b/crlf_off.txt", "x\ny\n", "x\r\ny\r\n", false, "b/crlf_off.txt.disabled");
  // Only the date comment in the first line differs, and that does not count as a change either.
  file("c/stamp.properties", "#Mon Jan 01 00:00:00 UTC 2024\nk=v\n", "#Thu Dec 17 18:01:02 UTC 2026\nk=v\n");
  file("d/off.jar", "jar", "jar", false, "d/off.jar.disabled");
  file("d/on.jar", "jar", "jar", true);
  file("e/both.txt", "t\n", "t\n");
  // file() writes a single variant, so the second is written by hand. Both hold the baseline text,
  // yet the pair is reported because neither can be taken as the local file.
  write(dir_ / "e/both.txt.disabled", "t\n");
  file("f/nobase.txt", "n\n", "n2\n", false, "", false);
  // The explicit length of 4 keeps the NUL byte; without it the string would end after "{".
  file("f/nul.json", "{}\n", std::string("{\0}\n", 4));
  file("f/pic.png", "png", "png2");
  file("g/edited.cfg", "a\nb\nc\n", "a\nB\nc\n");
  EXPECT_EQ(run(true), (std::vector<std::string>{
                           "a/missing.txt|deleted",
                           "b/crlf_off.txt|toggled|wasOn",
                           "d/off.jar|toggled|wasOn",
                           "d/on.jar|toggled|wasOff",
                           "e/both.txt|modified|-|bothVariants|-|L",
                           "f/nobase.txt|modified|-|baseMissing|-|L",
                           "f/nul.json|modified|-|binary|-|L",
                           "f/pic.png|modified|-|notTextType|-|L",
                           "g/edited.cfg|modified|-|-|1h|L",
                       }));
  // Outside the detail view no hunks are built.
  EXPECT_EQ(run(false).back(), "g/edited.cfg|modified|-|-|-|L");
}

TEST_F(TextChangesFixture, IgnoredRegionsHideTheirEdits) {
  const std::string base = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
  file("all_inside.txt", base, "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n");
  file("one_outside.txt", base, "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nY\n16\n");
  file("whole.txt", base, "changed\n");
  ignored_["all_inside.txt"] = IgnoreEntry{managed_["all_inside.txt"].sha1, false, {{1, 2}}};
  ignored_["one_outside.txt"] = IgnoreEntry{managed_["one_outside.txt"].sha1, false, {{1, 2}}};
  ignored_["whole.txt"] = IgnoreEntry{managed_["whole.txt"].sha1, true, {}};
  auto entries = local_text_changes(index_, dir_.path(), managed_, flags_, ignored_, true);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(describe(entries->front()), "one_outside.txt|modified|-|-|1h|L");
  // Only the edit outside the region shows.
  std::string shown;
  for (const DiffLine& line : entries->front().hunks->front().lines) {
    if (line.kind != DiffLineKind::Context) shown += line.text + ";";
  }
  EXPECT_EQ(shown, "15;Y;");
}

TEST_F(TextChangesFixture, LargeChangedFileIsRefusedUnread) {
  // With no local text this records the baseline only; the 3 MiB body is written separately.
  file("config/huge.txt", "small\n", std::nullopt);
  write(dir_ / "config/huge.txt", std::string(3 * 1024 * 1024, 'x'));
  // Starts after the file is written, so the test's own write is not among the opens it reports.
  // An empty list then proves that the size alone decided the answer.
  const FileOpenWatch watch({dir_ / "config"});
  EXPECT_EQ(run(true), std::vector<std::string>{"config/huge.txt|modified|-|tooLarge|-|L"});
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});
}

TEST(PublishTextDiffTest, Answers) {
  test::TempDir dir("olvex-publish-diff");
  const std::string base = "a\nb\n";
  const std::string sha = test::sha1_hex(base);
  write(base_copy_path(dir.path(), sha), base);
  write(dir / "config/a.txt", "a\nB\n");
  write(dir / "config/off.txt.disabled", "a\nc\n");
  write(dir / "config/big.txt", std::string(3 * 1024 * 1024, 'x'));
  write(dir / "config/pic.png", "x");
  // The length of 2 keeps the NUL byte that makes this file binary.
  write(dir / "config/zero.txt", std::string("a\0", 2));
  std::string upper = sha;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    std::string path;
    std::string sha1;
    std::string expected;
  };
  // A bad path or a malformed digest is an error, while a file that cannot be compared gets a
  // code. Dropping the first of 40 digits leaves 39, and putting "g" in its place restores the
  // length but is not hexadecimal. Forty times "e" is well formed, so it passes that check and
  // ends as a missing base copy, code 5.
  const Case cases[] = {
      {"escaping path", "../x", sha, "error:MultiMC: unsafe relative path: ../x"},
      {"39 digits", "config/a.txt", sha.substr(1), "error:MODPACK_UPDATE_UNSUPPORTED"},
      {"letter g", "config/a.txt", "g" + sha.substr(1), "error:MODPACK_UPDATE_UNSUPPORTED"},
      {"hunks", "config/a.txt", sha, "hunks:1"},
      {"upper-case digest", "config/a.txt", upper, "hunks:1"},
      {"disabled variant", "config/off.txt", sha, "hunks:1"},
      {"missing", "config/none.txt", sha, "code:4"},
      {"too large", "config/big.txt", sha, "code:1"},
      {"not text", "config/pic.png", sha, "code:0"},
      {"binary", "config/zero.txt", sha, "code:2"},
      {"no base copy", "config/a.txt", std::string(40, 'e'), "code:5"},
  };
  for (const Case& c : cases) {
    auto diff = publish_text_diff(dir.path(), c.path, c.sha1);
    std::string got;
    if (!diff) {
      got = "error:" + diff.error();
    } else if (const auto* hunks = std::get_if<std::vector<DiffHunk>>(&diff->answer)) {
      got = "hunks:" + std::to_string(hunks->size());
    } else {
      got = "code:" + std::to_string(static_cast<int>(std::get<PublishDiffCode>(diff->answer)));
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
