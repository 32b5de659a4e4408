// The ignore record: reading every form, the writer's exact bytes, crash safety of the write,
// validation against the baseline, regions, and the rebuilt local text.

#include "instance/modpack_update/ignores/ignores.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/text/base_copies.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Both values have the 40 hex digits of a SHA-1. The tests use kSha where an entry should match
// the baseline or find its base copy, and kOther where it should not.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";
const std::string kOther = "fedcba9876543210fedcba9876543210fedcba98";

// The temporary stream closes at the end of its statement, so the bytes are on disk before the
// next read. Binary mode keeps "\r\n" and "\n" as given, which the line ending rows depend on.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened gives an empty string, so a missing record shows up as a mismatch
// against the expected bytes.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The two added paths are listed out of order on purpose: the writer must put "Mods/Upper.jar"
// first, because 'M' sorts before 'm' by byte value.
Ignores sample() {
  Ignores ignores;
  ignores.files["config/a.txt"] = IgnoreEntry{kSha, false, {{1, 2}, {4, 4}}};
  ignores.files["config/b.toml"] = IgnoreEntry{kOther, true, {}};
  ignores.added = {"mods/extra.jar", "Mods/Upper.jar"};
  return ignores;
}

TEST(IgnoresTest, ReadsEveryFormAndRefusesMalformedRecordsWhole) {
  test::TempDir dir("olvex-ignores");
  // A refused record, a record holding only its schema and a missing file all read as this same
  // empty value.
  const Ignores empty;
  Ignores one;
  one.files["a.txt"] = IgnoreEntry{kSha, false, {{0, 3}}};
  one.added = {"x"};
  struct Row {
    const char* name;
    std::string text;
    Ignores expected;
  };
  // The entry leaves out "whole", which must then read as false to equal the expected entry.
  const std::string entry = R"({"baseSha1": ")" + kSha + R"(", "regions": [{"start": 0, "end": 3}]})";
  // The array form is positional: schema, files, added, and within an entry sha, whole, regions.
  // Most refused rows also carry a valid "added" list, so a reader that kept the good half would
  // return "x" and fail. Repetition is judged by place: a path repeated under "files" keeps its
  // later entry, while a repeated record or entry member refuses the whole record.
  const std::vector<Row> rows = {
      {"object form", R"({"schema": 2, "files": {"a.txt": )" + entry + R"(}, "added": ["x", "x"]})", one},
      {"array forms", R"([2, {"a.txt": [")" + kSha + R"(", false, [[0, 3]]]}, ["x"]])", one},
      {"unknown members skipped",
       R"({"schema": 2, "v": {"w": [1]}, "files": {"a.txt": {"baseSha1": ")" + kSha +
           R"(", "z": 1, "regions": [{"start": 0, "end": 3, "q": null}]}}, "added": ["x"]})",
       one},
      {"path given twice keeps the later",
       R"({"schema": 2, "files": {"a.txt": {"baseSha1": "old"}, "a.txt": )" + entry + R"(}, "added": ["x"]})", one},
      {"only schema", R"(  {"schema": 2}  )", empty},
      {"schema 1", R"({"schema": 1, "added": ["x"]})", empty},
      {"no schema", R"({"added": ["x"]})", empty},
      {"duplicated member", R"({"schema": 2, "added": ["x"], "added": ["y"]})", empty},
      {"duplicated entry member",
       R"({"schema": 2, "files": {"a.txt": {"baseSha1": "a", "baseSha1": "b"}}, "added": ["x"]})", empty},
      {"entry without baseSha1", R"({"schema": 2, "files": {"a.txt": {"whole": true}}, "added": ["x"]})", empty},
      {"region without end",
       R"({"schema": 2, "files": {"a.txt": {"baseSha1": "a", "regions": [{"start": 1}]}}})", empty},
      {"wrong type", R"({"schema": 2, "added": "x"})", empty},
      {"trailing text", R"({"schema": 2, "added": ["x"]} x)", empty},
      {"not JSON", "{", empty},
  };
  for (const Row& row : rows) {
    write(ignores_path(dir.path()), row.text);
    EXPECT_EQ(read_ignores(dir.path()), row.expected) << row.name;
  }
  // With the folder gone, reading still yields an empty record rather than an error.
  std::filesystem::remove_all(dir / ".olvex-update");
  EXPECT_EQ(read_ignores(dir.path()), empty);
}

TEST(IgnoresTest, WritesExactBytesAndDeletesAnEmptyRecord) {
  test::TempDir dir("olvex-ignores");
  ASSERT_TRUE(write_ignores(dir.path(), sample()));
  // The text pins two-space indents, sorted paths, empty lists on one line and no line feed after
  // the last brace. A whole entry still writes its "regions" member.
  const std::string golden = "{\n"
                             "  \"schema\": 2,\n"
                             "  \"files\": {\n"
                             "    \"config/a.txt\": {\n"
                             "      \"baseSha1\": \"" + kSha + "\",\n"
                             "      \"whole\": false,\n"
                             "      \"regions\": [\n"
                             "        {\n"
                             "          \"start\": 1,\n"
                             "          \"end\": 2\n"
                             "        },\n"
                             "        {\n"
                             "          \"start\": 4,\n"
                             "          \"end\": 4\n"
                             "        }\n"
                             "      ]\n"
                             "    },\n"
                             "    \"config/b.toml\": {\n"
                             "      \"baseSha1\": \"" + kOther + "\",\n"
                             "      \"whole\": true,\n"
                             "      \"regions\": []\n"
                             "    }\n"
                             "  },\n"
                             "  \"added\": [\n"
                             "    \"Mods/Upper.jar\",\n"
                             "    \"mods/extra.jar\"\n"
                             "  ]\n"
                             "}";
  EXPECT_EQ(slurp(ignores_path(dir.path())), golden);
  EXPECT_EQ(read_ignores(dir.path()), sample());
  Ignores only_added;
  only_added.added = {"a"};
  ASSERT_TRUE(write_ignores(dir.path(), only_added));
  EXPECT_EQ(slurp(ignores_path(dir.path())), "{\n  \"schema\": 2,\n  \"files\": {},\n  \"added\": [\n    \"a\"\n  ]\n}");

  // An empty record is stored as no file at all, so writing one removes the file left by the write
  // before.
  ASSERT_TRUE(write_ignores(dir.path(), Ignores{}));
  EXPECT_FALSE(std::filesystem::exists(ignores_path(dir.path())));
  EXPECT_TRUE(write_ignores(dir.path(), Ignores{})) << "deleting a missing record succeeds";
  // In a folder that never held a record, the empty write must not create the update folder
  // either.
  test::TempDir fresh("olvex-ignores");
  EXPECT_TRUE(write_ignores(fresh.path(), Ignores{}));
  EXPECT_FALSE(std::filesystem::exists(fresh / ".olvex-update"));
}

TEST(IgnoresTest, AKilledWriteLeavesTheOldOrTheNewRecordWhole) {
  test::TempDir dir("olvex-ignores");
  Ignores old_record;
  old_record.added = {"old.jar"};
  ASSERT_TRUE(write_ignores(dir.path(), old_record));
  // Steps are numbered from 1, so step 0 never faults and this run only counts the steps of a full
  // write. It replaces an existing record, as each faulted run below does, so the count fits them.
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(write_ignores(dir.path(), sample(), counter));
  ASSERT_TRUE(write_ignores(dir.path(), old_record));
  for (std::size_t step = 1; step <= counter.steps(); ++step) {
    SCOPED_TRACE(step);
    for (auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
      utils::StepFaultFileOps ops(step, mode);
      const auto written = write_ignores(dir.path(), sample(), ops);
      const Ignores now = read_ignores(dir.path());
      // Either record is accepted, since the fault may fall before or after the new one takes
      // effect; a mixture, or an empty result, is not.
      EXPECT_TRUE(now == old_record || now == sample());
      if (!written) {
        const utils::FileFault* fault = written.error().file_fault();
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->root, dir.path());
      }
      // Each run has to start from the old record, or a new one left by an earlier run would hide
      // a damaged write.
      ASSERT_TRUE(write_ignores(dir.path(), old_record));
    }
  }
  // A folder in the way of ".olvex-update" is a fault naming it.
  test::TempDir blocked("olvex-ignores");
  // A plain file takes the folder's name here, so the folder can't be created and the write has to
  // fail.
  write(blocked / ".olvex-update", "a file");
  const auto failed = write_ignores(blocked.path(), sample());
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().file_fault(), nullptr);
  EXPECT_EQ(failed.error().file_fault()->path, blocked / ".olvex-update");
}

// An entry survives only if a managed baseline file has its exact path and sha. "dormant.txt"
// matches kSha only in a dormant row, "moved.txt" has another sha, "gone.txt" has no row, and
// "Keep.txt" differs in case. "keep.txt" stays although a later row gives it kOther.
TEST(IgnoresTest, ValidationAgainstTheBaseline) {
  Ignores raw;
  raw.added = {"mods/x.jar"};
  // Region {5, 2} ends before it starts and is dropped; the others come back sorted as {0, 1}, {3,
  // 3}. "empty.txt" has only such a region, so its entry goes entirely, and "whole.txt" loses its
  // regions because the flag already covers them.
  raw.files["keep.txt"] = IgnoreEntry{kSha, false, {{5, 2}, {3, 3}, {0, 1}}};
  raw.files["whole.txt"] = IgnoreEntry{kSha, true, {{0, 1}}};
  raw.files["dormant.txt"] = IgnoreEntry{kSha, true, {}};
  raw.files["moved.txt"] = IgnoreEntry{kSha, true, {}};
  raw.files["gone.txt"] = IgnoreEntry{kSha, true, {}};
  raw.files["empty.txt"] = IgnoreEntry{kSha, false, {{5, 2}}};
  raw.files["Keep.txt"] = IgnoreEntry{kSha, true, {}};
  using S = BaselineFileState;
  const std::vector<BaselineFile> baseline = {
      {"dormant.txt", kSha, 1, false, S::Dormant}, {"dormant.txt", kOther, 1, false, S::Managed},
      {"keep.txt", kSha, 1, false, S::Managed},    {"whole.txt", kSha, 1, true, S::Managed},
      {"moved.txt", kOther, 1, false, S::Managed}, {"empty.txt", kSha, 1, false, S::Managed},
      {"keep.txt", kOther, 1, false, S::Managed},
  };
  Ignores expected;
  // Added paths pass through unchecked: "mods/x.jar" is in no baseline row.
  expected.added = raw.added;
  expected.files["keep.txt"] = IgnoreEntry{kSha, false, {{0, 1}, {3, 3}}};
  expected.files["whole.txt"] = IgnoreEntry{kSha, true, {}};
  EXPECT_EQ(effective_ignores(raw, baseline), expected);

  test::TempDir dir("olvex-ignores");
  ASSERT_TRUE(write_ignores(dir.path(), raw));
  EXPECT_EQ(apply_ignores(dir.path(), baseline), expected);
}

TEST(IgnoresTest, NormalizeRegions) {
  struct Row {
    std::vector<Region> in;
    std::vector<Region> out;
  };
  const std::vector<Row> rows = {
      {{{0, 3}, {2, 4}}, {{0, 4}}},
      {{{3, 5}, {0, 3}}, {{0, 5}}},
      {{{0, 3}, {4, 5}}, {{0, 3}, {4, 5}}},
      {{{3, 3}}, {{3, 3}}},
      {{{1, 9}, {2, 3}, {0, 0}}, {{0, 0}, {1, 9}}},
      {{}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(normalize_regions(row.in), row.out);
}

TEST(IgnoresTest, RevertIgnoredChangesRebuildsTheLocalText) {
  test::TempDir dir("olvex-ignores");
  struct Row {
    const char* name;
    std::string path;
    std::string base;
    std::string local;
    std::vector<Region> regions;
    std::optional<std::string> expected;
    LocalFileState state = LocalFileState::plain(FileKey{});
  };
  // Regions count base lines from 0 with the end excluded, so {1, 2} is the second line and {2, 2}
  // the gap before the third. One line ending is used for the whole result: CRLF if at least half
  // of the local line feeds have it. Two of four gives CRLF, one of three gives LF, and none at
  // all (0 of 0) gives CRLF. The date line of a properties file is kept and does not shift the
  // regions.
  const std::vector<Row> rows = {
      {"CRLF file whose only edit is ignored", "a.txt", "a\nb\nc\n", "a\r\nB\r\nc", {{1, 2}}, "a\r\nb\r\nc\r\n"},
      {"ignored and kept edits", "a.txt", "1\n2\n3\n4\n5\n6\n", "1\nX\n3\n4\n5\nY\n", {{1, 2}},
       "1\n2\n3\n4\n5\nY\n"},
      {"insertion inside a region", "a.txt", "1\n2\n3\n", "1\n2\nnew\n3\n", {{2, 2}}, "1\n2\n3\n"},
      {"nothing ignored", "a.txt", "1\n2\n", "1\nX\n", {{0, 1}}, std::nullopt},
      {"byte order mark kept", "a.txt", "a\nb\n", "\xEF\xBB\xBF" "a\nB\n", {{1, 2}}, "\xEF\xBB\xBF" "a\nb\n"},
      {"LF wins over fewer CRLF", "a.txt", "1\n2\n3\n4\n", "1\r\n2\n3\nX", {{3, 4}}, "1\n2\n3\n4\n"},
      {"two CRLF of four LF gives CRLF", "a.txt", "1\n2\n3\n4\n", "1\r\n2\r\n3\nX\n", {{3, 4}},
       "1\r\n2\r\n3\r\n4\r\n"},
      {"no line feed gives CRLF", "a.txt", "a\n", "b", {{0, 1}}, "a\r\n"},
      {"properties header kept", "server.properties", "#Settings\na=1\nb=2\n",
       "#Mon Jan 5 01:02:03 UTC 2026\n#Settings\na=1\nb=3\n", {{2, 3}},
       "#Mon Jan 5 01:02:03 UTC 2026\n#Settings\na=1\nb=2\n"},
      {"disabled twin read", "mods/conf.toml", "a\nb\n", "a\nX\n", {{1, 2}}, "a\nb\n",
       LocalFileState::disabled(FileKey{})},
      {"both is not rebuilt", "a.txt", "a\n", "b\n", {{0, 1}}, std::nullopt, LocalFileState::both({}, {})},
      {"not text", "a.bin", "a\n", "b\n", {{0, 1}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir / ".olvex-update");
    // Every row stores its own base text under the same sha, so the copy is found by name and its
    // content is not hashed against it.
    write(base_copy_path(dir.path(), kSha), row.base);
    const bool twin = row.state.kind == LocalFileState::Kind::Disabled;
    // Only the ".disabled" name exists for the twin row, so the result shows which file was read.
    write(dir / (twin ? row.path + ".disabled" : row.path), row.local);
    EXPECT_EQ(revert_ignored_changes(dir.path(), row.path, IgnoreEntry{kSha, false, row.regions}, row.state),
              row.expected);
  }
  // "a.txt" and its base copy are still on disk from the rows above, so each refusal below comes
  // from the arguments: a whole entry, a sha without a base copy, and a path or sha that climbs
  // out of its folder.
  const LocalFileState plain = LocalFileState::plain(FileKey{});
  EXPECT_EQ(revert_ignored_changes(dir.path(), "a.txt", IgnoreEntry{kSha, true, {}}, plain), std::nullopt);
  EXPECT_EQ(revert_ignored_changes(dir.path(), "a.txt", IgnoreEntry{kOther, false, {{0, 9}}}, plain), std::nullopt);
  EXPECT_EQ(revert_ignored_changes(dir.path(), "../a.txt", IgnoreEntry{kSha, false, {{0, 9}}}, plain), std::nullopt);
  EXPECT_EQ(revert_ignored_changes(dir.path(), "a.txt", IgnoreEntry{"../../a.txt", false, {{0, 9}}}, plain),
            std::nullopt);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
