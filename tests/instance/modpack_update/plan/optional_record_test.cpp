// The optional-file selection for a target release: the record's knowledge, the caller's choice,
// the files the previous version shipped, and what the player switched on or off on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/optional_record.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because opening the stream would not create them.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// The text is written unchecked, so the tests can store damaged records the same way as good ones.
void write_record(const fs::path& instance_dir, const std::string& text) {
  fs::create_directories(instance_dir / ".olvex-update");
  std::ofstream(instance_dir / ".olvex-update" / "optional.json") << text;
}

// Managed is the default because that is the state the selection counts as shipped; a dormant file
// is treated as if it had not been there.
BaselineFile shipped(std::string path, BaselineFileState state = BaselineFileState::Managed) {
  BaselineFile file;
  file.path = std::move(path);
  file.state = state;
  return file;
}

// Order and repeats are kept, so comparing the result also checks the order of the files.
std::vector<std::string> keys_of(const std::vector<OptionalFile>& files) {
  std::vector<std::string> keys;
  for (const OptionalFile& file : files) keys.push_back(file.key);
  return keys;
}

TEST(OptionalDiskStateTest, OnlyModsWithExactlyOneFormOnDiskAreKnown) {
  struct Case {
    const char* path;
    std::vector<std::string> on_disk;
    OptionalDiskState state;
  };
  // A known state needs a path under mods/, no ".." part, and exactly one of the plain and the
  // ".disabled" file. The rows with ".." have a file on disk that the path would resolve to and
  // still expect Unknown, so the path is judged as written.
  const Case cases[] = {
      {"mods/a.jar", {"mods/a.jar"}, OptionalDiskState::Enabled},
      {"mods/a.jar", {"mods/a.jar.disabled"}, OptionalDiskState::Disabled},
      {"mods/a.jar", {"mods/a.jar", "mods/a.jar.disabled"}, OptionalDiskState::Unknown},
      {"mods/a.jar", {}, OptionalDiskState::Unknown},
      // The prefix is compared after lower-casing; the file is looked up as spelled.
      {"Mods/a.jar", {"Mods/a.jar.disabled"}, OptionalDiskState::Disabled},
      {"config/a.toml", {"config/a.toml"}, OptionalDiskState::Unknown},
      {"config/a.toml", {"config/a.toml.disabled"}, OptionalDiskState::Unknown},
      {"mods/../mods/a.jar", {"mods/a.jar"}, OptionalDiskState::Unknown},
      {"mods/sub/../a.jar", {"mods/a.jar"}, OptionalDiskState::Unknown},
      // "\" separates too where the files may travel.
      {"mods\\..\\a.jar", {"mods\\..\\a.jar"}, OptionalDiskState::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new folder for each case keeps files of an earlier row from counting as the second form.
    test::TempDir dir;
    // Where "\" is an ordinary character, the last row's file really exists under that very name,
    // so its Unknown comes from the path and not from a missing file.
    for (const std::string& file : c.on_disk) touch(dir / file);
    EXPECT_EQ(optional_disk_state(dir.path(), c.path), c.state);
  }

  // A folder named like the mod is no file.
  test::TempDir dir;
  // Counted as a file, the folder would make both forms present and the answer Unknown.
  fs::create_directories(dir / "mods/a.jar");
  touch(dir / "mods/a.jar.disabled");
  EXPECT_EQ(optional_disk_state(dir.path(), "mods/a.jar"), OptionalDiskState::Disabled);
}

// For a known mod the state on disk comes first; if that is unknown, the record's selection and
// the caller's choice are joined. A key the record does not know is matched against the baseline
// by path, ignoring case, and if shipped it is not new and stays on unless the disk says off. What
// is left is new, and selected only when the choice or the record's selection names it.
TEST(ReadOptionalRecordTest, SelectionAndNewFilesFollowTheRecordTheChoiceAndTheDisk) {
  struct Case {
    const char* name;
    const char* record;  // nullptr: no record file
    std::vector<std::string> on_disk;
    std::vector<BaselineFile> baseline;
    std::vector<std::string> choice;
    std::vector<OptionalFile> optional;
    // Expected in the order of `optional`, while `selected` below is a set and has no order to
    // check.
    std::vector<std::string> new_keys;
    std::set<std::string> selected;
  };
  // In the row outside mods/, the record gives "s", the choice gives "r", and "q" stays off
  // although its file is on disk, since the disk has a say for mods alone. In the row with a key
  // known twice, mods/a.jar is on and mods/b.jar is off; the later entry points at b, so "m" is
  // off. A record that knows "M" says nothing about "m", which is therefore new and off.
  const Case cases[] = {
      {"a known mod switched off on disk stays off whatever the record and the choice say",
       R"({"schema":1,"known":[{"key":"m","path":"mods/m.jar","name":"M"}],"selected":["m"]})",
       {"mods/m.jar.disabled"}, {}, {"m"}, {{"m", "mods/m.jar", "M"}}, {}, {}},
      {"a known mod switched on on disk is selected though the record left it out",
       R"({"schema":1,"known":[{"key":"m","path":"mods/m.jar","name":"M"}],"selected":[]})",
       {"mods/m.jar"}, {}, {}, {{"m", "mods/m.jar", "M"}}, {}, {"m"}},
      {"both forms on disk: the record's selection decides",
       R"({"schema":1,"known":[{"key":"m","path":"mods/m.jar","name":"M"},{"key":"n","path":"mods/n.jar","name":"N"}],
           "selected":["m"]})",
       {"mods/m.jar", "mods/m.jar.disabled", "mods/n.jar", "mods/n.jar.disabled"}, {}, {},
       {{"m", "mods/m.jar", "M"}, {"n", "mods/n.jar", "N"}}, {}, {"m"}},
      {"outside mods/ the record and the caller's choice decide",
       R"({"known":[{"key":"s","path":"shaderpacks/s.zip","name":"S"},{"key":"r","path":"resourcepacks/r.zip","name":"R"},
                    {"key":"q","path":"resourcepacks/q.zip","name":"Q"}],"selected":["s"]})",
       {"shaderpacks/s.zip", "resourcepacks/q.zip"}, {}, {"r"},
       {{"s", "shaderpacks/s.zip", "S"}, {"r", "resourcepacks/r.zip", "R"}, {"q", "resourcepacks/q.zip", "Q"}}, {},
       {"r", "s"}},
      {"a known key is looked up where it was installed, not where the release moves it",
       R"({"schema":1,"known":[{"key":"m","path":"mods/old.jar","name":"M"}],"selected":["m"]})",
       {"mods/old.jar.disabled", "mods/new.jar"}, {}, {}, {{"m", "mods/new.jar", "M"}}, {}, {}},
      {"of a key known twice the later entry counts",
       R"({"schema":1,"known":[{"key":"m","path":"mods/a.jar","name":"M"},{"key":"m","path":"mods/b.jar","name":"M"}]})",
       {"mods/a.jar", "mods/b.jar.disabled"}, {}, {}, {{"m", "mods/a.jar", "M"}}, {}, {}},
      {"a file the previous version shipped as managed, in any letter case, stays selected and is not new",
       nullptr, {"Mods/Map.jar"}, {shipped("Mods/Map.jar")}, {}, {{"map", "mods/map.jar", "Map"}}, {}, {"map"}},
      {"a shipped file present in neither form on disk stays selected",
       nullptr, {}, {shipped("config/extra.toml")}, {}, {{"x", "config/extra.toml", "X"}}, {}, {"x"}},
      {"a shipped mod switched off on disk is not selected",
       nullptr, {"mods/map.jar.disabled"}, {shipped("mods/map.jar")}, {}, {{"map", "mods/map.jar", "Map"}}, {}, {}},
      {"a dormant file of the baseline counts as never shipped",
       nullptr, {"mods/map.jar"}, {shipped("mods/map.jar", BaselineFileState::Dormant)}, {},
       {{"map", "mods/map.jar", "Map"}}, {"map"}, {}},
      {"a key only the caller's choice names is new and selected; one nobody names is new and off, whatever is on disk",
       nullptr, {"mods/b.jar"}, {}, {"a"}, {{"b", "mods/b.jar", "B"}, {"a", "mods/a.jar", "A"}}, {"b", "a"}, {"a"}},
      {"a key in the record's selection but never known is new and selected",
       R"({"schema":1,"known":[],"selected":["a"]})", {}, {}, {},
       {{"a", "mods/a.jar", "A"}}, {"a"}, {"a"}},
      {"keys are compared byte for byte",
       R"({"schema":1,"known":[{"key":"M","path":"mods/m.jar","name":"M"}],"selected":["M"]})", {}, {}, {},
       {{"m", "mods/m.jar", "M"}}, {"m"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Without a record the folder .olvex-update does not exist either, so these rows also cover an
    // instance with nothing stored yet.
    if (c.record != nullptr) write_record(dir.path(), c.record);
    for (const std::string& file : c.on_disk) touch(dir / file);
    const OptionalSelection got = read_optional_record(dir.path(), c.baseline, c.choice, c.optional);
    EXPECT_EQ(keys_of(got.new_optional), c.new_keys);
    EXPECT_EQ(got.selected, c.selected);
  }
}

TEST(ReadOptionalRecordTest, NewEntriesAreTheReleasesOwnInItsOrder) {
  test::TempDir dir;
  // The record calls "k" by another name than the release does; the match goes by key, so it still
  // counts as known.
  write_record(dir.path(), R"({"schema":1,"known":[{"key":"k","path":"mods/k.jar","name":"Old"}],"selected":["k"]})");
  const std::vector<OptionalFile> optional = {
      {"z", "shaderpacks/z.zip", "Zed"}, {"k", "mods/k.jar", "Kay"}, {"a", "resourcepacks/a.zip", "Ay"}};
  const OptionalSelection got = read_optional_record(dir.path(), {}, {"z", "a"}, optional);
  // Whole entries are compared, so path and name must come from the release. "z" stays before "a"
  // as the release lists them, not in order of key.
  EXPECT_EQ(got.new_optional, (std::vector<OptionalFile>{optional[0], optional[2]}));
  // "k" is missing from the choice and has no file on disk in either form, so the record's
  // selection keeps it on.
  EXPECT_EQ(got.selected, (std::set<std::string>{"a", "k", "z"}));
}

TEST(ReadOptionalRecordTest, ADamagedRecordIsLoggedAndReadAsEmpty) {
  struct Case {
    const char* name;
    const char* record;     // nullptr: a folder in place of the record; "": no record at all
    const char* warning;    // nullptr: nothing logged
  };
  // The damaged texts all name "m" as selected, so a reader that kept the good part of a bad
  // record would turn it on and fail the check below. One bad member has to discard the whole
  // record.
  const Case cases[] = {
      {"negative schema", R"({"schema":-1,"known":[],"selected":["m"]})", "ignoring unreadable optional file record "},
      {"known entry without a name", R"({"schema":1,"known":[{"key":"m","path":"mods/m.jar"}],"selected":["m"]})",
       "ignoring unreadable optional file record "},
      {"member given twice", R"({"selected":["m"],"selected":["m"]})", "ignoring unreadable optional file record "},
      {"text after the record", R"({"selected":["m"]} x)", "ignoring unreadable optional file record "},
      {"selected of the wrong type", R"({"selected":"m"})", "ignoring unreadable optional file record "},
      {"a folder in place of the record", nullptr, "cannot read optional file record "},
      {"no record", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The null test has to come first, because the next branch reads the first character.
    if (c.record == nullptr) {
      fs::create_directories(dir / ".olvex-update/optional.json");
    } else if (*c.record != '\0') {
      write_record(dir.path(), c.record);
    }
    // Were the record read, "m" would be selected.
    touch(dir / "mods/m.jar");
    ::testing::internal::CaptureStderr();
    // The file is created before the capture starts, so the captured text holds just what this
    // call logs.
    const OptionalSelection got = read_optional_record(dir.path(), {}, {}, {{"m", "mods/m.jar", "M"}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(keys_of(got.new_optional), std::vector<std::string>{"m"});
    // mods/m.jar is on disk, but with the record dropped its key is unknown and in no baseline, so
    // the file does not turn it on.
    EXPECT_TRUE(got.selected.empty());
    if (c.warning == nullptr) {
      // A missing record gives the same selection as a damaged one but is no error, so it must
      // stay silent.
      EXPECT_EQ(err, "");
    } else {
      // The message must name the full path of the record followed by a colon. The reason after it
      // is left open, as is anything logged in front.
      EXPECT_NE(err.find(std::string(c.warning) + (dir / ".olvex-update/optional.json").string() + ": "),
                std::string::npos)
          << err;
    }
  }
}

TEST(ReadOptionalRecordTest, AReleaseWithoutOptionalFilesNeverReadsTheRecord) {
  test::TempDir dir;
  // Any attempt to parse this would log a warning like those in the table above, so the empty
  // stderr shows that the record was left unread.
  write_record(dir.path(), "{ broken");
  ::testing::internal::CaptureStderr();
  // A shipped file and a chosen key are passed on purpose: neither may add to the result when the
  // release offers nothing optional.
  const OptionalSelection got = read_optional_record(dir.path(), {shipped("mods/a.jar")}, {"a"}, {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, OptionalSelection{});
}

}  // namespace
}  // namespace olvex::instance::modpack_update
