// The modpack baseline file: its exact written form, what reading takes and refuses, the
// conversion of older ".disabled" entries on load, and saves that a failure at any step leaves
// with the old file or the new one.

#include <gtest/gtest.h>

#include <fstream>

#include "instance/modpack_update/baseline_computation.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Saves and loads baseline records in a temporary folder and compares bytes, parsed values and
// error kinds. Most tests write JSON text by hand, load it through a runtime, and sometimes save
// it again to see what survives the round trip. The content hash is the thread between them:
// hand-written records carry the marker "stored", which stays unless loading converts entries and
// has to compute a new hash. The fault test replays one save with a failure injected at each file
// step in turn, and the last test compares the async save with the plain one.
constexpr const char* kHead =
    R"("schema":1,"origin":{"platform":"modrinth","projectId":"p","versionId":"v"},"loader":{"type":"Fabric","version":"0.15.3"})";

// `extra` goes between the head and the files and must begin with its own comma. The "stored" hash
// is no real hash, so finding it after a load shows that nothing was recomputed.
std::string record_text(const std::string& files, const std::string& extra = "") {
  return std::string("{") + kHead + extra + R"(,"files":[)" + files + R"(],"contentHash":"stored"})";
}

class ModpackBaselineTest : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes exactly as given, without line-end translation.
  void write(const std::string& text) {
    fs::create_directories(dir.path());
    std::ofstream(dir.path() / kModpackBaselineFileName, std::ios::binary) << text;
  }
  std::string read_back() { return utils::read_file(dir.path() / kModpackBaselineFileName).value(); }
  // Two results are nested: the outer one, unwrapped here, belongs to running the coroutine, and
  // the inner one is the load's own outcome that tests inspect.
  utils::Result<ModpackBaseline, utils::IoError> load() {
    auto runtime = runtime::Runtime::create().value();
    return runtime->block_on(load_modpack_baseline(dir.path())).value();
  }
  test::TempDir dir{"olvex-baseline"};
};

TEST_F(ModpackBaselineTest, WrittenFormIsExact) {
  ModpackBaseline baseline;
  baseline.origin = {ModpackPlatform::Curseforge, "123", "456"};
  baseline.loader = {ModLoaderType::NeoForge, "20.4.80"};
  baseline.files = {{"config/a.toml", "ab", 3, false, BaselineFileState::Managed},
                    {"mods/b.jar", "cd", 4, true, BaselineFileState::Dormant}};
  // Written as given: saving does not compute or check the hash.
  baseline.content_hash = "h";
  // Neither folder exists, so saving has to create both levels.
  ASSERT_TRUE(save_modpack_baseline(baseline, dir.path() / "made" / "here"));
  // Absent components are written as null, while an absent fingerprint is left out altogether.
  // Text after the final brace would fail too, including a line break.
  EXPECT_EQ(utils::read_file(dir.path() / "made" / "here" / kModpackBaselineFileName).value(),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"origin\": {\n    \"platform\": \"curseforge\",\n    \"projectId\": \"123\",\n    \"versionId\": \"456\"\n  },\n"
            "  \"loader\": {\n    \"type\": \"NeoForge\",\n    \"version\": \"20.4.80\"\n  },\n"
            "  \"components\": null,\n"
            "  \"files\": [\n"
            "    {\n      \"path\": \"config/a.toml\",\n      \"sha1\": \"ab\",\n      \"size\": 3,\n"
            "      \"disabled\": false,\n      \"state\": \"managed\"\n    },\n"
            "    {\n      \"path\": \"mods/b.jar\",\n      \"sha1\": \"cd\",\n      \"size\": 4,\n"
            "      \"disabled\": true,\n      \"state\": \"dormant\"\n    }\n"
            "  ],\n"
            "  \"contentHash\": \"h\"\n"
            "}");

  // Components and a fingerprint, with the members of read objects in byte order.
  write(record_text("", R"(,"components":[{"version":"1.20.1","uid":"net.minecraft"}],"componentFingerprint":"f")"));
  // The input lists "version" before "uid"; after the round trip "uid" comes first, so the written
  // order does not depend on the order read.
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  ASSERT_TRUE(save_modpack_baseline(*loaded, dir.path()));
  const std::string text = read_back();
  EXPECT_NE(text.find("\"components\": [\n    {\n      \"uid\": \"net.minecraft\",\n      \"version\": \"1.20.1\"\n    }\n  ],\n"
                      "  \"componentFingerprint\": \"f\",\n"),
            std::string::npos)
      << text;
}

TEST_F(ModpackBaselineTest, WhatReadingTakes) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const std::string file = R"({"path":"mods/a.jar"})";
  // A file entry needs just its path, and unknown members are skipped. Objects may also come as
  // arrays with their members in written order, where null holds the place of absent components
  // and fingerprint. Platform and state are lower case, loader types are capitalised, and other
  // spellings are refused. Missing is not the same as null: an absent sha1 takes a default, a null
  // one fails. Schema 2 still reads, so judging the schema is left to the caller, but 4294967296
  // is one more than 32 unsigned bits hold.
  for (const Case& c : std::vector<Case>{
           {"only a path", record_text(file), true},
           {"unknown members", record_text(R"({"path":"mods/a.jar","extra":[1,{"x":null}]})",
                                           R"(,"rules":[{"path":"x"}],"rulesManifest":true,"archiveSha1":"a")"), true},
           {"components null", record_text(file, R"(,"components":null)"), true},
           {"any component value", record_text(file, R"(,"components":{"z":1,"a":[true]})"), true},
           {"schema 2", std::string(R"({"schema":2,"origin":["local","p","v"],"loader":["Quilt",""],"files":[],"contentHash":"c"})"), true},
           {"whole record as an array",
            std::string(R"([1,{"platform":"campus","projectId":"p","versionId":"v"},{"type":"Forge","version":"1"},null,null,[["mods/a.jar","s",1,false,"managed"]],"c"])"), true},
           {"trailing line breaks", record_text(file) + "\n\n", true},
           {"platform with a capital", std::string(R"({"schema":1,"origin":{"platform":"Modrinth","projectId":"p","versionId":"v"},"loader":{"type":"Fabric","version":""},"files":[],"contentHash":"c"})"), false},
           {"loader type in lower case", std::string(R"({"schema":1,"origin":{"platform":"modrinth","projectId":"p","versionId":"v"},"loader":{"type":"fabric","version":""},"files":[],"contentHash":"c"})"), false},
           {"unknown state", record_text(R"({"path":"a","state":"Managed"})"), false},
           {"null sha1", record_text(R"({"path":"a","sha1":null})"), false},
           {"negative size", record_text(R"({"path":"a","size":-1})"), false},
           {"fractional size", record_text(R"({"path":"a","size":1.5})"), false},
           {"no path", record_text(R"({"sha1":"a"})"), false},
           {"member twice", record_text(file, R"(,"schema":1)"), false},
           {"no content hash", std::string("{") + kHead + R"(,"files":[]})", false},
           {"null files", std::string("{") + kHead + R"(,"files":null,"contentHash":"c"})", false},
           {"text after the object", record_text(file) + " {}", false},
           {"schema beyond 32 bits", std::string(R"({"schema":4294967296})"), false},
       }) {
    write(c.text);
    auto loaded = load();
    // The name and the parser's message are printed, because a row that wrongly reads or fails is
    // hard to tell from its text alone.
    EXPECT_EQ(loaded.has_value(), c.reads) << c.name << ": " << (loaded ? "" : loaded.error().to_string());
    if (!loaded) {
      // Complete but unacceptable text is InvalidData in each refused row, unlike the cut-off text
      // tested further down.
      EXPECT_EQ(loaded.error().kind(), utils::IoErrorKind::InvalidData) << c.name;
    }
  }

  write(record_text(file, R"(,"rules":[],"componentFingerprint":null)"));
  auto plain = load();
  ASSERT_TRUE(plain);
  // Shows the defaults for an entry with only a path: empty sha1, size 0, enabled and managed.
  EXPECT_EQ(plain->files, (std::vector<BaselineFile>{{"mods/a.jar", "", 0, false, BaselineFileState::Managed}}));
  EXPECT_FALSE(plain->components);
  // A null fingerprint reads the same as an absent one.
  EXPECT_FALSE(plain->component_fingerprint);
  EXPECT_EQ(plain->content_hash, "stored");
  // Saving writes known members alone, so the "rules" that were read past are dropped from the
  // file.
  ASSERT_TRUE(save_modpack_baseline(*plain, dir.path()));
  const std::string text = read_back();
  EXPECT_EQ(text.find("rules"), std::string::npos);
  EXPECT_EQ(text.find("componentFingerprint"), std::string::npos);
  EXPECT_NE(text.find("\"components\": null"), std::string::npos);
}

TEST_F(ModpackBaselineTest, ReadFailuresKeepTheirKinds) {
  auto missing = load();
  ASSERT_FALSE(missing);
  // A caller can tell a record that never existed from a damaged one by this kind.
  EXPECT_EQ(missing.error().kind(), utils::IoErrorKind::NotFound);
  const std::string whole = record_text(R"({"path":"mods/a.jar"})");
  // The cuts leave a lone "{", half the record, and all but the last brace. Each is a proper
  // beginning of valid JSON, so it counts as an unexpected end and not as invalid data.
  for (std::size_t cut : {std::size_t{1}, whole.size() / 2, whole.size() - 1}) {
    write(whole.substr(0, cut));
    auto torn = load();
    ASSERT_FALSE(torn) << cut;
    EXPECT_EQ(torn.error().kind(), utils::IoErrorKind::UnexpectedEof) << cut;
  }
  // The file is never rewritten by a load.
  write("{\"schema\":");
  (void)load();
  EXPECT_EQ(read_back(), "{\"schema\":");
}

TEST_F(ModpackBaselineTest, OlderDisabledEntriesAreConvertedOnLoad) {
  struct Case {
    const char* name;
    std::string files;
    std::vector<BaselineFile> expected;
    // False for rows where no entry is converted and the stored hash must therefore survive.
    bool rehashed = true;
  };
  // "mods/A.JAR.disabled" loses its suffix and then matches "mods/a.jar" regardless of case, so
  // the enabled entry wins and the result is sorted, a before z. A lone "Mods/b.jar.DISABLED"
  // becomes "Mods/b.jar" with the disabled flag set, keeping its spelling, size and state. Of two
  // spellings of one file the later wins, here sha1 "2" and size 2. "mods/.disabled" would be left
  // with no name and "config/" is not mods, so both stay.
  for (const Case& c : std::vector<Case>{
           {"enabled file recorded too",
            R"({"path":"mods/z.jar","sha1":"z"},{"path":"mods/A.JAR.disabled","sha1":"x"},{"path":"mods/a.jar","sha1":"a"})",
            {{"mods/a.jar", "a", 0, false, BaselineFileState::Managed}, {"mods/z.jar", "z", 0, false, BaselineFileState::Managed}}},
           {"disabled alone",
            R"({"path":"Mods/b.jar.DISABLED","sha1":"b","size":7,"state":"dormant"})",
            {{"Mods/b.jar", "b", 7, true, BaselineFileState::Dormant}}},
           {"two spellings of one disabled file",
            R"({"path":"mods/c.jar.disabled","sha1":"1","size":1},{"path":"mods/c.jar.Disabled","sha1":"2","size":2,"state":"dormant"})",
            {{"mods/c.jar", "2", 2, true, BaselineFileState::Dormant}}},
           {"outside mods and a bare suffix stay as stored",
            R"({"path":"mods/.disabled"},{"path":"config/x.cfg.disabled"})",
            {{"mods/.disabled", "", 0, false, BaselineFileState::Managed},
             {"config/x.cfg.disabled", "", 0, false, BaselineFileState::Managed}},
            false},
           {"no files", "", {}, false},
       }) {
    write(record_text(c.files));
    auto loaded = load();
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().to_string();
    EXPECT_EQ(loaded->files, c.expected) << c.name;
    if (c.rehashed) {
      // Converting changes the file list, so the old hash would no longer describe the record.
      EXPECT_EQ(loaded->content_hash, baseline_content_hash(*loaded)) << c.name;
    } else {
      EXPECT_EQ(loaded->content_hash, "stored") << c.name;
    }
  }
}

TEST_F(ModpackBaselineTest, AFailedStepLeavesTheOldFileOrTheNewOne) {
  ModpackBaseline old_record;
  old_record.files = {{"mods/old.jar", "o", 1, false, BaselineFileState::Managed}};
  old_record.content_hash = baseline_content_hash(old_record);
  // Starts from the old record and adds components and a file, so the two saved texts are sure to
  // differ.
  ModpackBaseline new_record = compute_modpack_baseline(old_record, {{"net.minecraft", "1.20.1"}});
  // The hash is not refreshed after this addition. Loading returns the stored hash when no entry
  // is converted, so the later comparison with new_record holds all the same.
  new_record.files.push_back({"mods/new.jar", "n", 2, false, BaselineFileState::Managed});

  // Saves both records once without faults to learn their exact bytes. The old one goes last, so
  // the counted save below replaces an existing file just as the faulty ones do.
  ASSERT_TRUE(save_modpack_baseline(new_record, dir.path()));
  const std::string new_bytes = read_back();
  ASSERT_TRUE(save_modpack_baseline(old_record, dir.path()));
  const std::string old_bytes = read_back();
  // Step 0 never matches, so this run succeeds and merely counts the file steps of one save.
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(save_modpack_baseline(new_record, dir.path(), counter));
  // Guards the loops below: with no steps counted they would run zero times and prove nothing.
  ASSERT_GT(counter.steps(), 2u);
  for (auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
    // Steps count from 1, and the last one is included.
    for (std::size_t step = 1; step <= counter.steps(); ++step) {
      // What an earlier crash left behind is cleared away.
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename() != kModpackBaselineFileName) fs::remove(entry.path());
      }
      // Each round starts from the old record again, since the previous one may have left the new
      // file in place.
      ASSERT_TRUE(save_modpack_baseline(old_record, dir.path()));
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      auto saved = save_modpack_baseline(new_record, dir.path(), faulty);
      const std::string now = read_back();
      // Compares whole bytes, so a partly written or mixed file fails here.
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "step " << step;
      // Old bytes mean the save did not take effect, so it has to report an error with the faulted
      // folder as its root. With new bytes no claim is made, as a step after the replacement may
      // still have failed.
      if (now == old_bytes) {
        ASSERT_FALSE(saved) << "step " << step;
        ASSERT_TRUE(saved.error().file_fault()) << "step " << step;
        EXPECT_EQ(saved.error().file_fault()->root, dir.path()) << "step " << step;
      }
      // The file must also be readable after the fault, leftovers in the folder notwithstanding.
      auto loaded = load();
      ASSERT_TRUE(loaded) << "step " << step;
      EXPECT_TRUE(*loaded == old_record || *loaded == new_record) << "step " << step;
      // A failure (unlike a crash) also leaves no temporary file behind.
      if (mode == utils::StepFaultFileOps::Mode::Stop) continue;
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
      // The single name shows that the failing save removed its own temporary file and did not
      // lose the target.
      EXPECT_EQ(names, (std::vector<std::string>{std::string(kModpackBaselineFileName)})) << "step " << step;
    }
  }
}

TEST_F(ModpackBaselineTest, AsyncSaveWritesTheSameBytes) {
  // The same record goes through both saves, so a difference can only come from the way of
  // writing.
  ModpackBaseline baseline = compute_modpack_baseline({}, {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(save_modpack_baseline(baseline, dir.path()));
  const std::string sync_bytes = read_back();
  fs::remove(dir.path() / kModpackBaselineFileName);
  auto runtime = runtime::Runtime::create().value();
  // "deeper" does not exist yet, so the async save must create its folder too.
  auto saved = runtime->block_on(save_modpack_baseline_async(dir.path() / "deeper", baseline)).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(utils::read_file(dir.path() / "deeper" / kModpackBaselineFileName).value(), sync_bytes);
  // A folder that cannot be made: the fault names the file under that folder.
  std::ofstream(dir.path() / "blocker") << "x";
  // "blocker" is a regular file, so no folder "v" can be made beneath it and the save fails before
  // there is any file to write.
  auto refused = runtime->block_on(save_modpack_baseline_async(dir.path() / "blocker" / "v", baseline)).value();
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().file_fault());
  // The fault still names the baseline file the caller wanted, not the folder whose creation
  // failed.
  EXPECT_EQ(refused.error().file_fault()->path, dir.path() / "blocker" / "v" / kModpackBaselineFileName);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
