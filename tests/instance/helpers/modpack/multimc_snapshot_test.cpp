// The component snapshot file and the components marker beside it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/commands/instance_list.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_fault.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

namespace fs = std::filesystem;

// Replaces what the file held. The temporary stream closes at the end of the statement, so a read
// that follows sees the whole text.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Returns all bytes of the file. A missing file gives an empty string, not a failure, so callers
// that care compare with a text that is not empty.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. Bad text marks the test as failed and goes on with a default value.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(ComponentSnapshotTest, ReadsFullSnapshotAndWritesKeysSorted) {
  test::TempDir dir("olvex-snapshot");
  // The pack's own member order and its components' keys are not kept: the file holds every
  // object sorted by key, so the same pack always gives the same bytes.
  write(dir.path() / kMultiMcProfileFileName, R"({
    "schema": 2,
    "mmcPack": {"formatVersion": 1, "components": [{"uid": "net.minecraft", "important": true, "dependencyOnly": false}]},
    "instanceCfg": {"name": "Pack", "InstanceType": "OneSix"},
    "localPatches": {"org.b": {"z": 1, "a": 2}, "org.a": {}},
    "localLibraries": [{"filename": "lib.jar", "path": "olvex-local/ab/lib.jar", "extra": true}],
    "unknown": [1, 2]
  })");
  // The answer has two layers: an error when the file cannot be read or decoded, and inside a
  // success an optional that is empty when there is no usable snapshot. Hence the two checks and
  // the double dereference below.
  auto read_back = read_multimc_profile_snapshot(dir.path());
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  ASSERT_TRUE(read_back->has_value());
  const ComponentSnapshot& snapshot = **read_back;
  EXPECT_EQ(snapshot.schema, 2u);
  EXPECT_EQ(snapshot.instance_cfg.at("name"), "Pack");
  ASSERT_EQ(snapshot.local_libraries.size(), 1u);
  // The library's "extra" member is not part of the type and is dropped, like the unknown member
  // at the top level.
  EXPECT_EQ(snapshot.local_libraries[0], (LocalLibrary{"lib.jar", "olvex-local/ab/lib.jar"}));

  auto text = component_snapshot_text(snapshot);
  ASSERT_TRUE(text);
  // The top-level members come in a fixed order with the schema first; the sorting applies to the
  // objects below them. It goes by bytes, so "InstanceType" comes before "name", uppercase being
  // lower in ASCII. The text is indented by two spaces and has no newline at its end.
  EXPECT_EQ(*text, R"({
  "schema": 2,
  "mmcPack": {
    "components": [
      {
        "dependencyOnly": false,
        "important": true,
        "uid": "net.minecraft"
      }
    ],
    "formatVersion": 1
  },
  "instanceCfg": {
    "InstanceType": "OneSix",
    "name": "Pack"
  },
  "localPatches": {
    "org.a": {},
    "org.b": {
      "a": 2,
      "z": 1
    }
  },
  "localLibraries": [
    {
      "filename": "lib.jar",
      "path": "olvex-local/ab/lib.jar"
    }
  ]
})");
}

TEST(ComponentSnapshotTest, OptionalListsPositionalFormAndSchema) {
  test::TempDir dir("olvex-snapshot");
  struct Case {
    const char* text;
    bool present;
  };
  // A null pack is accepted as a value. The array form lists the five members by position, and a
  // library in it is a pair of file name and path. A schema other than 2, lower or higher, reads
  // as no snapshot.
  for (const Case& c : std::vector<Case>{
           {R"({"schema": 2, "mmcPack": null, "instanceCfg": {}})", true},
           {R"([2, {"components": []}, {"a": "b"}, {}, [["f.jar", "p/f.jar"]]])", true},
           {R"({"schema": 1, "mmcPack": {}, "instanceCfg": {}})", false},
           {R"({"schema": 3, "mmcPack": {}, "instanceCfg": {}, "localLibraries": []})", false},
       }) {
    write(dir.path() / kMultiMcProfileFileName, c.text);
    auto snapshot = read_multimc_profile_snapshot(dir.path());
    // Another schema is still a successful read; only the optional inside it is empty.
    ASSERT_TRUE(snapshot) << c.text << ": " << snapshot.error().to_string();
    EXPECT_EQ(snapshot->has_value(), c.present) << c.text;
  }
  // The two local lists may be left out and then read as empty, while the pack and the instance
  // configuration may not.
  write(dir.path() / kMultiMcProfileFileName, R"({"schema": 2, "mmcPack": {}, "instanceCfg": {}})");
  auto empty = read_multimc_profile_snapshot(dir.path());
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_TRUE((*empty)->local_patches.empty());
  EXPECT_TRUE((*empty)->local_libraries.empty());
}

TEST(ComponentSnapshotTest, MissingFileIsNoSnapshotAndBadFilesAreErrors) {
  test::TempDir dir("olvex-snapshot");
  // No file is the normal state of an instance that has no snapshot, so it must not be an error.
  auto missing = read_multimc_profile_snapshot(dir.path());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  struct Case {
    const char* text;
    utils::IoErrorKind kind;
    const char* message;
  };
  // Text that breaks off is told apart by its kind, UnexpectedEof, from complete JSON of the wrong
  // shape, InvalidData. A schema of -1 is an error here, though schema 3 is merely no snapshot,
  // because a negative number does not fit the field at all. The array form needs all five
  // elements, as it has no names to show which are left out.
  for (const Case& c : std::vector<Case>{
           {R"({"schema": 2, "mmcPack": {}})", utils::IoErrorKind::InvalidData, "missing field `instanceCfg`"},
           {R"({"schema": 2, "mmcPack": {}, "instanceCfg": {}, "localLibraries": [{"path": "a"}]})",
            utils::IoErrorKind::InvalidData, "missing field `filename`"},
           {R"({"schema": 2, "schema": 2, "mmcPack": {}, "instanceCfg": {}})", utils::IoErrorKind::InvalidData,
            "duplicate field `schema`"},
           {R"({"schema": 2, "mmcPack": {}, "instanceCfg": {"a": 1}})", utils::IoErrorKind::InvalidData,
            "invalid type"},
           {R"({"schema": -1, "mmcPack": {}, "instanceCfg": {}})", utils::IoErrorKind::InvalidData, "invalid value"},
           {R"([2, {}])", utils::IoErrorKind::InvalidData, "invalid length 2, expected struct ComponentSnapshot with 5 elements"},
           {R"({"schema": 2, "mmcPack": {)", utils::IoErrorKind::UnexpectedEof, "EOF"},
       }) {
    write(dir.path() / kMultiMcProfileFileName, c.text);
    auto snapshot = read_multimc_profile_snapshot(dir.path());
    ASSERT_FALSE(snapshot) << c.text;
    EXPECT_EQ(snapshot.error().kind(), c.kind) << c.text << ": " << snapshot.error().to_string();
    EXPECT_NE(snapshot.error().to_string().find(c.message), std::string::npos) << snapshot.error().to_string();
  }
  // The file has to go before a folder can take its name. A folder there is an error and must not
  // be read as a missing snapshot.
  fs::remove(dir.path() / kMultiMcProfileFileName);
  fs::create_directory(dir.path() / kMultiMcProfileFileName);
  auto folder = read_multimc_profile_snapshot(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), utils::IoErrorKind::IsADirectory);
}

// Fills every part of a snapshot except the schema, which keeps its default, so a part lost on the
// way to disk and back breaks the comparison. It builds the same value at each call, which lets
// the tests compare files with the text of a fresh one.
ComponentSnapshot sample_snapshot() {
  ComponentSnapshot snapshot;
  snapshot.mmc_pack.value = parse(R"({"formatVersion": 1, "components": []})");
  snapshot.instance_cfg = {{"name", "Pack"}};
  snapshot.local_patches["org.a"].value = parse(R"({"uid": "org.a"})");
  snapshot.local_libraries.push_back({"a.jar", "olvex-local/00/a.jar"});
  return snapshot;
}

TEST(ComponentSnapshotTest, SideFilesRoundTripAndMarkTheInstance) {
  test::TempDir dir("olvex-snapshot");
  // The components file is the marker that makes a folder a component instance, so it is checked
  // before and after the write.
  EXPECT_FALSE(commands::has_multimc_components_file(dir.path()));
  const ComponentSnapshot snapshot = sample_snapshot();
  // The patches keep the order resolution built them in; only the snapshot is sorted.
  const json::Value components = parse(R"([{"uid": "net.minecraft", "formatVersion": 1}])");
  ASSERT_TRUE(write_multimc_side_files(dir.path(), components, snapshot));
  // "uid" still stands before "formatVersion" as in the source; sorting would have swapped them.
  EXPECT_EQ(read(dir.path() / kMultiMcComponentsFileName),
            "[\n  {\n    \"uid\": \"net.minecraft\",\n    \"formatVersion\": 1\n  }\n]");
  EXPECT_TRUE(commands::has_multimc_components_file(dir.path()));
  auto loaded = read_multimc_profile_snapshot(dir.path());
  ASSERT_TRUE(loaded && loaded->has_value());
  // The sample names "formatVersion" before "components" and the file holds them sorted, so
  // equality here must not depend on the order of members.
  EXPECT_EQ(**loaded, snapshot);
  EXPECT_EQ(read(dir.path() / kMultiMcProfileFileName), *component_snapshot_text(snapshot));
  // Only temporary files and renames: nothing else was left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ComponentSnapshotTest, AFailedWriteNeverLeavesASnapshotWithoutItsMarkerOrATornFile) {
  // Count the steps of a clean run, then stop the "process" at each one in turn.
  std::size_t steps = 0;
  {
    test::TempDir dir("olvex-snapshot");
    // Steps are numbered from 1, so a fault at step 0 does not strike and the run only counts.
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
    ASSERT_TRUE(write_multimc_side_files(dir.path(), parse("[]"), sample_snapshot(), counting));
    // Copied out because the counting object ends with this block.
    steps = counting.steps();
  }
  // Guards the loop below: with hardly any steps counted it would pass without testing much.
  ASSERT_GT(steps, 2u);
  const std::string old_components = "[\"old\"]";
  // Each round gets a new folder, so nothing left by the stop before it can hide or cause a
  // failure.
  for (std::size_t step = 1; step <= steps; ++step) {
    test::TempDir dir("olvex-snapshot");
    // An older components file is in place first, so a torn or lost one can be told from one that
    // was not replaced yet.
    write(dir.path() / kMultiMcComponentsFileName, old_components);
    utils::StepFaultFileOps faulty(step, utils::StepFaultFileOps::Mode::Stop);
    auto written = write_multimc_side_files(dir.path(), parse("[]"), sample_snapshot(), faulty);
    ASSERT_FALSE(written) << step;
    ASSERT_NE(written.error().file_fault(), nullptr) << step;
    const std::string components = read(dir.path() / kMultiMcComponentsFileName);
    // Whatever the step, the file is whole: either the old text or the new one, not a mixture and
    // not empty.
    EXPECT_TRUE(components == old_components || components == "[]") << step;
    // If the snapshot is there, the new components file must be there already. This holds only
    // while the components file is put in place first; the other order would leave a new snapshot
    // beside old components at some step.
    if (fs::exists(dir.path() / kMultiMcProfileFileName)) {
      EXPECT_EQ(components, "[]") << step;
      EXPECT_EQ(read(dir.path() / kMultiMcProfileFileName), *component_snapshot_text(sample_snapshot())) << step;
    }
  }
  // A components file that cannot be written stops before the snapshot, and the fault names it.
  test::TempDir dir("olvex-snapshot");
  // A folder that is not empty cannot be replaced by renaming a file over it, so this write fails
  // on the real file system without an injected fault.
  fs::create_directory(dir.path() / kMultiMcComponentsFileName);
  fs::create_directory(dir.path() / kMultiMcComponentsFileName / "keep");
  auto written = write_multimc_side_files(dir.path(), parse("[]"), sample_snapshot());
  ASSERT_FALSE(written);
  ASSERT_NE(written.error().file_fault(), nullptr);
  // The fault carries the path of the file meant to be written, not that of a temporary one.
  EXPECT_EQ(written.error().file_fault()->path, dir.path() / kMultiMcComponentsFileName);
  EXPECT_FALSE(fs::exists(dir.path() / kMultiMcProfileFileName));
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
