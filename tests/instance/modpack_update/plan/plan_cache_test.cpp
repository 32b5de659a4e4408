// The plan cache: its written form, what the reader refuses, the validity rule the planning
// applies (as one table of what changed since the plan was made), the writer stopped or failing
// at each of its steps, and the baseline fingerprint recomputed by tests/peers/baseline_sha1.py.

#include "instance/modpack_update/plan/plan_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "instance/modpack_update/workspace/step_faults.hpp"
#include "support/command_output.hpp"
#include "support/node_peer.hpp"
#include "support/page_log.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::write;

// The path is spelled out here, so the tests also pin where the cache lies: text planted at this
// path must be what read_plan_cache finds, and write_plan_cache must leave its record here.
fs::path cache_file(const fs::path& instance) { return instance / ".olvex-update" / "plan-cache.json"; }

// The warnings logged in this process since the last take.
struct Warnings {
  // The object holds no messages itself. They stay in the shared PageLog, so what take() returns
  // depends on who cleared that log last.
  static Warnings& get() {
    static Warnings warnings;
    return warnings;
  }
  std::vector<std::string> take() {
    // The pattern picks the lines of warning level, but the clear below drops the whole log, other
    // levels included. A test that counts warnings must therefore call take() once before the part
    // it measures, and must keep the result, since a second call starts from an empty log.
    std::vector<std::string> found = test::PageLog::get().with("][WARN] ");
    test::PageLog::get().clear();
    return found;
  }
};

// Two sample plans differ in plan_hash alone. The tests use that hash as a label: "ph" is the
// stored plan, "old" and "new" are the two sides of a replacement, and "newer" is a plan that must
// not reach the disk.
UpdatePlan sample_plan(const std::string& hash) {
  UpdatePlan plan;
  plan.from_version_id = "40";
  plan.to_version_id = "41";
  plan.to_label = "Release 41";
  plan.changes = {FileChange{"mods/a.jar", ChangeKind::Update, FileKey{std::string(40, 'a'), 4}, 4, false}};
  plan.plan_hash = hash;
  return plan;
}

// Fills both halves of the record, one listed file and a range archive, so a round trip that lost
// either half would not compare equal to DiffSources read back.
DiffSources sample_sources() {
  StoredRemoteFile file;
  file.path = "config/b.txt";
  file.key = FileKey{std::string(40, 'b'), 2};
  file.source.value = StoredFileSource::Listed{"overrides/config/b.txt", true};
  return DiffSources{{file}, RangeArchive{ModpackPlatform::Modrinth, "41", "https://cdn.example/p.mrpack",
                                          std::string(40, 'c')}};
}

// The sizes match the files the reuse test writes, "bb" with 2 bytes and "aaaa" with 4, but the
// sha1 values are not digests of them. That is enough here because these tests fingerprint the
// record and do not check the files against it. The order matters: files[0] is config/b.txt, the
// entry that one case edits.
constexpr const char* kBaselineText =
    R"({"schema":1,"origin":{"platform":"modrinth","projectId":"p","versionId":"40"},)"
    R"("loader":{"type":"Fabric","version":"0.15.3"},"components":null,)"
    R"("files":[{"path":"config/b.txt","sha1":"bb","size":2,"disabled":false,"state":"managed"},)"
    R"({"path":"mods/a.jar","sha1":"aa","size":4,"disabled":false,"state":"managed"}],"contentHash":"h"})";

TEST(PlanCacheTest, WritesThePrettyRecordInKeyOrderAndReadsItBack) {
  const test::TempDir dir;
  const fs::path instance = dir / "instances" / "a";
  PlanCache cache;
  cache.schema = 7;  // the writer always stores its own format
  cache.to_version_id = "41";
  cache.from_version_id = "40";
  cache.baseline_sha1 = std::string(40, 'd');
  cache.paths = {"config/b.txt", "mods/a.jar"};
  cache.fingerprint = std::string(40, 'e');
  cache.optional_choice = {"shaders"};
  cache.plan = sample_plan("ph");
  cache.diff_sources = sample_sources();
  ASSERT_TRUE(write_plan_cache(instance, cache));
  const std::string text = utils::read_file(cache_file(instance)).value();
  // The expected text starts with schema 3 although the cache above was given 7. It stops inside
  // the plan, after its first key, so it fixes the order and the indentation of the keys up to
  // there; the later parts are looked up separately.
  const std::string head = "{\n  \"schema\": 3,\n  \"toVersionId\": \"41\",\n  \"fromVersionId\": \"40\",\n"
                           "  \"baselineSha1\": \"" + std::string(40, 'd') + "\",\n"
                           "  \"paths\": [\n    \"config/b.txt\",\n    \"mods/a.jar\"\n  ],\n"
                           "  \"fingerprint\": \"" + std::string(40, 'e') + "\",\n"
                           "  \"optionalChoice\": [\n    \"shaders\"\n  ],\n"
                           "  \"plan\": {\n    \"fromVersionId\": \"40\",\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n  },\n  \"diffSources\": {\n    \"files\": [\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"range\": {\n      \"platform\": \"modrinth\",\n      \"versionId\": \"41\",\n"), std::string::npos)
      << text;
  // The plan is kept exactly as the planning answered it, in the answer's own form.
  const std::string plan_text = codec::encode_pretty(cache.plan).value();
  // Encoded alone, the plan starts at the left margin; inside the record it sits one level deeper.
  // Each line after the first therefore needs two more spaces, so "{\n  \"fromVersionId\"" becomes
  // "{\n    \"fromVersionId\"". A line break inside a JSON string is written as an escape, so this
  // loop touches layout alone.
  std::string indented;
  for (const char c : plan_text) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
  EXPECT_NE(text.find("\"plan\": " + indented + ",\n"), std::string::npos) << text;

  // The copy differs from what was handed to the writer in the schema number alone, so the
  // comparison below covers the remaining fields, diff_sources included.
  PlanCache expected = cache;
  expected.schema = kPlanCacheSchema;
  EXPECT_EQ(read_plan_cache(instance), expected);
  // The temporary name must be gone after a successful write, otherwise the new text was copied
  // into place instead of moved there, or was left behind twice.
  EXPECT_FALSE(fs::exists(instance / ".olvex-update" / "plan-cache.json.tmp"));
}

TEST(PlanCacheTest, TheReaderTakesOnlyAWholeRecordOfTheCurrentSchema) {
  const std::string plan = codec::encode_compact(sample_plan("ph")).value();
  // Holds the required keys without the opening brace, the schema or the closing brace, so a case
  // can put keys before or after it. The plan comes last on purpose: cutting one character off the
  // end removes the plan's own closing brace, and the damaged case then adds a numeric planHash
  // inside the plan before closing both objects.
  const std::string body = R"("toVersionId":"41","fromVersionId":"40","baselineSha1":"s","paths":["a"],)"
                           R"("fingerprint":"f","plan":)" + plan;
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // Two schema numbers are chosen for how a careless conversion would read them. 4294967299 is
  // 2^32 + 3, so cutting it to 32 bits would give the current schema 3, and -3 would give 3 if its
  // sign were lost. Both must be refused, not converted.
  const std::vector<Case> cases = {
      {"the least record", "{\"schema\":3," + body + "}", true},
      {"unknown keys are skipped", "{\"schema\":3,\"later\":[{}]," + body + "}", true},
      {"white space around the object", "\n {\"schema\":3," + body + "}\n\t", true},
      {"another schema", "{\"schema\":2," + body + "}", false},
      {"schema as text", "{\"schema\":\"3\"," + body + "}", false},
      {"schema below zero", "{\"schema\":-3," + body + "}", false},
      {"schema past 32 bits", "{\"schema\":4294967299," + body + "}", false},
      {"a key twice", "{\"schema\":3," + body + ",\"toVersionId\":\"41\"}", false},
      {"optionalChoice twice", "{\"schema\":3,\"optionalChoice\":[],\"optionalChoice\":[]," + body + "}", false},
      {"paths not a list", "{\"schema\":3," + body + ",\"paths\":\"a\"}", false},
      {"a path not a string", "{\"schema\":3,\"optionalChoice\":[1]," + body + "}", false},
      {"optionalChoice null", "{\"schema\":3,\"optionalChoice\":null," + body + "}", false},
      {"diffSources of the wrong type", "{\"schema\":3,\"diffSources\":[]," + body + "}", false},
      {"the plan damaged", "{\"schema\":3," + body.substr(0, body.size() - 1) + ",\"planHash\":5}}", false},
      {"no fingerprint", "{\"schema\":3,\"toVersionId\":\"41\",\"fromVersionId\":\"40\",\"baselineSha1\":\"s\","
                         "\"paths\":[],\"plan\":" + plan + "}", false},
      {"no plan", "{\"schema\":3,\"toVersionId\":\"41\",\"fromVersionId\":\"40\",\"baselineSha1\":\"s\","
                  "\"paths\":[],\"fingerprint\":\"f\"}", false},
      {"trailing data", "{\"schema\":3," + body + "} x", false},
      {"a second object", "{\"schema\":3," + body + "}{}", false},
      {"cut short", "{\"schema\":3," + body, false},
      {"empty", "", false},
      {"null", "null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so a refused text cannot be answered from a record that an earlier
    // case left behind.
    const test::TempDir dir;
    write(cache_file(dir.path()), c.text);
    const auto cache = read_plan_cache(dir.path());
    EXPECT_EQ(cache.has_value(), c.read);
    // None of the accepted texts carries optionalChoice or diffSources. Both may be absent and
    // then read as empty, whereas the same keys present with a wrong type make the whole record
    // unreadable.
    if (cache) {
      EXPECT_TRUE(cache->optional_choice.empty());
      EXPECT_EQ(cache->diff_sources, DiffSources{});
      EXPECT_EQ(cache->plan, sample_plan("ph"));
    }
  }

  // Two states without any text to parse: first no file at all, then a folder under the cache's
  // name. Both must give an empty answer and not an exception.
  const test::TempDir dir;
  EXPECT_FALSE(read_plan_cache(dir.path()));
  fs::create_directories(cache_file(dir.path()));
  EXPECT_FALSE(read_plan_cache(dir.path()));
}

// An instance with a baseline, two listed files and the cache of a plan made for it; each case
// changes one thing and says what the planning then gets: the stored plan, none (plan afresh)
// or the error that fails the prepare.
TEST(PlanCacheTest, TheStoredPlanIsReusedOnlyWhileEverythingItWasMadeFromHolds) {
  using Change = std::function<void(const fs::path& instance, PlanCacheKey& key)>;
  // change runs after the cache is stored and before it is asked for, and may alter the disk, the
  // key or both. With stored_choice false, the cache is written with an empty optional_choice
  // while the key still asks for {"a"}, unless the case empties that too.
  struct Case {
    const char* name;
    Change change;
    std::string expected;  // "plan", "none" or "error: …"
    bool stored_choice = true;
  };
  // Encodes the record directly because write_plan_cache puts the current schema in place of the
  // one it is given: a schema of 2 would never reach the disk through it.
  const auto rewrite_cache = [](const fs::path& instance, const std::function<void(PlanCache&)>& edit) {
    PlanCache cache = read_plan_cache(instance).value();
    edit(cache);
    std::string text = codec::encode_pretty(cache).value();
    std::ofstream(cache_file(instance), std::ios::binary | std::ios::trunc) << text;
  };
  // The key is filled before the change runs, so a case that saves the baseline again must refresh
  // the digest in it. Left alone, the key would still carry the digest of the old baseline and
  // match the cache.
  const auto rebaseline = [](const fs::path& instance, PlanCacheKey& key) {
    key.baseline_sha1 = baseline_sha1(read_modpack_baseline(instance).value());
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const fs::path&, PlanCacheKey&) {}, "plan"},
      {"the channel now offers another version", [](const fs::path&, PlanCacheKey& key) { key.to_version_id = "42"; },
       "none"},
      {"another installed version", [](const fs::path&, PlanCacheKey& key) { key.from_version_id = "39"; }, "none"},
      {"a cache of schema 2",
       [&](const fs::path& instance, PlanCacheKey&) { rewrite_cache(instance, [](PlanCache& c) { c.schema = 2; }); },
       "none"},
      {"another optional choice", [](const fs::path&, PlanCacheKey& key) { key.optional_choice = {"a", "b"}; }, "none"},
      {"no optional choice asked", [](const fs::path&, PlanCacheKey& key) { key.optional_choice = {}; }, "none"},
      {"a cache without optionalChoice and an empty choice",
       [](const fs::path&, PlanCacheKey& key) { key.optional_choice = {}; }, "plan", false},
      {"a cache without optionalChoice and a choice", [](const fs::path&, PlanCacheKey&) {}, "none", false},
      {"the baseline rewritten with the same content",
       [&](const fs::path& instance, PlanCacheKey& key) {
         // Saving may change the file's bytes and time, but the digest is taken from the decoded
         // record, so the plan stays usable. A failed ASSERT in here leaves just this lambda; the
         // outcome of the case is still compared afterwards.
         ASSERT_TRUE(save_modpack_baseline(read_modpack_baseline(instance).value(), instance));
         rebaseline(instance, key);
       },
       "plan"},
      {"the baseline changed",
       [&](const fs::path& instance, PlanCacheKey& key) {
         ModpackBaseline baseline = read_modpack_baseline(instance).value();
         // Turns the recorded size of config/b.txt from 2 into 3. The file on disk is untouched,
         // so the baseline digest alone has to rule the plan out.
         baseline.files[0].size = 3;
         ASSERT_TRUE(save_modpack_baseline(baseline, instance));
         rebaseline(instance, key);
       },
       "none"},
      {"a listed file touched", [](const fs::path& instance, PlanCacheKey&) { write(instance / "mods/a.jar", "aaaa"); },
       "none"},
      {"a listed file that appeared",
       [](const fs::path& instance, PlanCacheKey&) { write(instance / "mods/new.jar", "n"); }, "none"},
      {"a listed file disabled",
       [](const fs::path& instance, PlanCacheKey&) {
         // The bytes stay the same and just the name changes, so a fingerprint built from contents
         // alone would miss it.
         fs::rename(instance / "mods/a.jar", instance / "mods/a.jar.disabled");
       },
       "none"},
      {"a file outside the listed paths edited",
       [](const fs::path& instance, PlanCacheKey&) { write(instance / "options.txt", "changed"); }, "plan"},
      {"a listed path now a folder",
       [](const fs::path& instance, PlanCacheKey&) { fs::create_directories(instance / "mods/new.jar"); },
       "error: mods/new.jar is not a regular file"},
      {"a listed path now a folder, for another version",
       [](const fs::path& instance, PlanCacheKey& key) {
         // The cheap tests come first: the files of a cache made for another target are not
         // looked at.
         fs::create_directories(instance / "mods/new.jar");
         key.to_version_id = "42";
       },
       "none"},
      {"the cache file removed", [](const fs::path& instance, PlanCacheKey&) { fs::remove(cache_file(instance)); },
       "none"},
      {"a read-only workspace where a newer cache cannot be written",
       [](const fs::path& instance, PlanCacheKey&) {
         // The plan to be written is marked "newer". Had the write gone through in spite of the
         // refusal, the outcome would read "another plan: newer" instead of "plan".
         PlanCache other = read_plan_cache(instance).value();
         other.plan = sample_plan("newer");
         const bool root = ::geteuid() == 0;
         // Permissions do not bind the root user: there the file system's refusal is injected.
         utils::StepFaultFileOps read_only(1, utils::StepFaultFileOps::Mode::Stop, EROFS);
         // Without the write bit no temporary file can be created in the folder, while read and
         // execute still let the old cache be opened, which the case needs for its outcome "plan".
         if (!root) fs::permissions(instance / ".olvex-update", fs::perms::owner_read | fs::perms::owner_exec);
         EXPECT_FALSE(write_plan_cache(instance, other, root ? static_cast<utils::FileOps&>(read_only)
                                                             : utils::system_file_ops()));
         // Taking the warnings here also empties the log. The check at the end of the loop expects
         // no warnings from the lookup itself and would otherwise find this one.
         const std::vector<std::string> warnings = Warnings::get().take();
         ASSERT_EQ(warnings.size(), 1U);
         EXPECT_NE(warnings[0].find("[WARN] cannot write modpack plan cache: "), std::string::npos) << warnings[0];
         // The reason depends on the route taken: the injected EROFS for root, the refusal by the
         // folder's permissions for other users.
         EXPECT_NE(warnings[0].find(root ? "Read-only file system" : "Permission denied"), std::string::npos)
             << warnings[0];
         EXPECT_NE(warnings[0].find("plan-cache.json.tmp"), std::string::npos) << warnings[0];
       },
       "plan"},
  };
  (void)Warnings::get().take();
  // Each case builds the same instance afresh, stores a cache that matches it, applies one change
  // and then asks for the plan, so an outcome other than "plan" comes from that change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path instance = dir.path();
    write(instance / kModpackBaselineFileName, kBaselineText);
    write(instance / "mods/a.jar", "aaaa");
    write(instance / "config/b.txt", "bb");
    write(instance / "options.txt", "o");
    PlanCacheKey key{"41", "40", baseline_sha1(read_modpack_baseline(instance).value()), {"a"}};
    PlanCache cache;
    cache.to_version_id = key.to_version_id;
    cache.from_version_id = key.from_version_id;
    cache.baseline_sha1 = key.baseline_sha1;
    // mods/new.jar is listed although it does not exist yet. The fingerprint thus also records its
    // absence, which is how a file that appears there later is noticed.
    cache.paths = {"config/b.txt", "mods/a.jar", "mods/new.jar"};
    // Taken after the files are written and before the change. Rewriting mods/a.jar with the same
    // "aaaa" must still give "none", so equal content is not enough for a match.
    cache.fingerprint = local_files_fingerprint(instance, cache.paths).value();
    if (c.stored_choice) cache.optional_choice = key.optional_choice;
    cache.plan = sample_plan("ph");
    cache.diff_sources = sample_sources();
    ASSERT_TRUE(write_plan_cache(instance, cache));
    // A later write of the same file lands within the same tick of a coarse clock otherwise.
    ::usleep(20'000);

    c.change(instance, key);
    const auto reused = reusable_cached_plan(instance, key);
    // Gives the owner full rights again after the read-only case, so the temporary folder can be
    // emptied when it goes out of scope. It does no harm in the other cases, as the folder exists
    // in each of them.
    fs::permissions(instance / ".olvex-update", fs::perms::owner_all);
    // Unfolds the two layers of the answer. A failed result is an error that stops the prepare, a
    // result holding no plan means planning afresh, and a plan is named "plan" only if it equals
    // the stored one in full.
    const std::string outcome = !reused             ? "error: " + reused.error().to_string()
                                : !reused->has_value() ? std::string("none")
                                : **reused == sample_plan("ph") ? std::string("plan")
                                                                : "another plan: " + (*reused)->plan_hash;
    EXPECT_EQ(outcome, c.expected);
    // A cache that does not fit is an ordinary event, so turning it down must not log a warning.
    EXPECT_TRUE(Warnings::get().take().empty());
  }
}

TEST(PlanCacheTest, AWriteStoppedOrFailingAtAnyStepLeavesTheOldCacheOrTheNew) {
  // Only this test's own warnings are looked at: an earlier test of the same run may leave one.
  (void)Warnings::get().take();
  const test::TempDir dir;
  PlanCache old_cache;
  old_cache.to_version_id = "41";
  old_cache.plan = sample_plan("old");
  PlanCache new_cache = old_cache;
  new_cache.plan = sample_plan("new");
  new_cache.diff_sources = sample_sources();
  // The state before the write differs: with a cache, a stopped write must leave that cache or the
  // new one; without, it must leave nothing readable or the new one. A half-written record would
  // match neither.
  for (const bool had_cache : {true, false}) {
    SCOPED_TRACE(had_cache ? "replacing a cache" : "first cache");
    testing::expect_old_or_new_at_every_step<PlanCache>(
        [&] {
          // The whole folder goes, not just the cache file, so a temporary file from a stopped
          // write cannot carry over into the next start.
          fs::remove_all(dir / ".olvex-update");
          if (had_cache) {
            // The old cache is stored with the default file operations. The ops passed to the next
            // lambda, where steps can fail, serve just the write under test.
            ASSERT_TRUE(write_plan_cache(dir.path(), old_cache));
          }
        },
        [&](utils::FileOps& ops) { return write_plan_cache(dir.path(), new_cache, ops); },
        [&] { return read_plan_cache(dir.path()); }, had_cache ? std::optional<PlanCache>(old_cache) : std::nullopt,
        new_cache, dir / ".olvex-update");
  }
  // Every refused step was logged, and only as a warning.
  for (const std::string& warning : Warnings::get().take()) {
    EXPECT_NE(warning.find("[WARN] cannot write modpack plan cache: "), std::string::npos) << warning;
  }

  // A leftover temporary file of an earlier failed write does not stop the next one.
  write(dir / ".olvex-update" / "plan-cache.json.tmp", "{\"half");
  // The half object planted above must be overwritten, not appended to or taken for a lock.
  // Reading the record back shows its text did not mix in, and the last check that the temporary
  // name is free again.
  ASSERT_TRUE(write_plan_cache(dir.path(), old_cache));
  EXPECT_EQ(read_plan_cache(dir.path()), old_cache);
  EXPECT_FALSE(fs::exists(dir / ".olvex-update" / "plan-cache.json.tmp"));
}

TEST(PlanCacheTest, BaselineFingerprintMatchesAnIndependentComputation) {
  if (test::command_output("python3 -c 'print(1)'") != "1\n") GTEST_SKIP() << "python3 is not available";
  // Keys in another order than the record's, nested component keys unsorted, text that needs
  // escaping and text that must not be escaped: the fingerprint follows the record, not the file.
  const std::vector<std::string> cases = {
      kBaselineText,
      R"({"contentHash":"c","files":[],"loader":{"version":"","type":"Unknown"},)"
      R"("origin":{"versionId":"1","projectId":"x","platform":"campus"},"schema":1})",
      R"({"schema":2,"origin":{"platform":"curseforge","projectId":"12","versionId":"34"},)"
      R"("loader":{"type":"NeoForge","version":"20.4"},)"
      R"("components":{"z":[{"version":"1.20.1","uid":"net.minecraft"}],"a":{"y":null,"b":true,"n":-5}},)"
      R"("componentFingerprint":"fp","files":[{"state":"dormant","disabled":true,"size":18446744073709551615,)"
      R"("sha1":"ff","path":"mods/\u00e9t\u00e9 \"q\" \\ \t\u0001/\u007f.jar"}],"contentHash":"h2"})",
      R"({"schema":1,"origin":{"platform":"local","projectId":"","versionId":""},)"
      R"("loader":{"type":"Quilt","version":"0.1"},"components":[1,"2",[]],"files":[],"contentHash":""})",
  };
  const test::TempDir dir;
  std::string all = "[";
  std::vector<std::string> ours;
  // Our side decodes each text and fingerprints the resulting record, while the other side gets
  // the raw text. One of the texts has the size 18446744073709551615, the largest unsigned 64-bit
  // number, so a side that went through a signed or floating type would give another digest.
  for (const std::string& text : cases) {
    ModpackBaseline baseline;
    ASSERT_TRUE(codec::decode_text(text, baseline)) << text;
    ours.push_back(baseline_sha1(baseline));
    // The list starts as "[", one character long, so the first text gets no comma and each later
    // one does. The texts are joined as they stand, because encoding them again would hide their
    // odd key order and escapes.
    all += (all.size() > 1 ? "," : "") + text;
  }
  all += "]";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // script is started.
  std::ofstream(dir / "baselines.json", std::ios::binary) << all;
  const std::string printed = test::command_output("python3 '" + (test::peers_folder() / "baseline_sha1.py").string() +
                                                   "' '" + (dir / "baselines.json").string() + "'");
  const auto answer = json::parse(printed);
  // The raw output is shown on failure, because a script that stops with an error prints no list
  // to parse.
  ASSERT_TRUE(answer.has_value()) << printed;
  // The count must be checked before the loop, which reads the answer by the index of the case.
  ASSERT_EQ(answer->as_array().size(), cases.size()) << printed;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answer->as_array()[i].as_string(), ours[i]) << cases[i];
    // The digest is 40 characters long, the length of a SHA-1 in hexadecimal. Two empty strings
    // would pass the comparison above but not this.
    EXPECT_EQ(ours[i].size(), 40U);
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
