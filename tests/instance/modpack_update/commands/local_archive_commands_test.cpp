// Staging a newer archive for an instance made from a local archive, and dropping it: which
// instances and archives are refused (with the workspace left as it was), what a staging leaves
// in ".olvex-update", how the job registration keeps other work apart, and what a failed copy
// leaves. The archives here are small text files that an inspector installed by the test reads
// as "<form>|<game version>|<anything>": the real archive reading is the platform half's.

#include "instance/modpack_update/commands/local_archive_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/sources/local_archive_inspection.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "instance/modpack_update/workspace/prepare_registry.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// The installed archive of the instance under test.
const std::string kStagingInstalledArchive = "modrinth|1.20.1|installed";

// Binary mode keeps the bytes exact for hashing. A file that cannot be opened gives an empty
// string, so a missing copy shows up as a failed comparison.
std::string staged_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// For "modrinth|1.20.1|newer" the bars are at 8 and 15, so the version is the 6 characters from 9,
// "1.20.1". The version is not trimmed, which lets a test tell "1.20.1 " from "1.20.1". The third
// part is ignored and serves to give archives different hashes.
utils::Result<sources::LocalArchiveInfo, utils::OlvexError> inspect_text_archive(const fs::path& archive) {
  const std::string text = staged_file_bytes(archive);
  const auto first = text.find('|');
  // A missing first bar is passed on as npos, so the one check below covers both bars.
  const auto second = first == std::string::npos ? first : text.find('|', first + 1);
  if (second == std::string::npos) return utils::fail(utils::OlvexError("MODPACK_MANIFEST_PARSE_ERROR"));
  const std::string form = text.substr(0, first);
  // Modrinth is the starting value, so any form other than the two named below is read as
  // Modrinth.
  sources::LocalArchiveInfo info{text.substr(first + 1, second - first - 1), PackFormat::Modrinth};
  if (form == "multimc") info.format = PackFormat::Multimc;
  if (form == "curseforge") info.format = PackFormat::Curseforge;
  return info;
}

// Works on a fixture game directory made under the test's temporary folder, with one Fabric
// instance that looks as if it came from a local archive. Tests stage and discard through the
// commands, then compare the files in ".olvex-update" with what was there before.
class LocalArchiveCommandsTest : public helpers::testing::InstanceAppTest {
 protected:
  // The game directory is added before set_origin, because that call refreshes the map and the
  // instance must be found by then. The origin's versionId is the SHA-1 of the installed archive,
  // which is how staging the same bytes is recognised as "unchanged".
  LocalArchiveCommandsTest() {
    games_ = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games_, test::kFixtureFabric);
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", games_}); });
    handle().manage(sources::LocalArchiveInspector{&inspect_text_archive});
    set_origin(R"("platform": "local", "projectId": "", "versionId": ")" + test::sha1_hex(kStagingInstalledArchive) +
               R"(", "gameVersion": "1.20.1", "loaderType": "Fabric", "follow": false)");
  }

  // Rewrites the instance's origin (the members inside the braces, or "null") and reloads the map.
  void set_origin(const std::string& members) {
    // The origin is replaced as text, from its key up to the comma before "isolationLocked", so
    // the rest of the file stays byte for byte. This relies on the member order and the two-space
    // indent of the fixture file, and the ASSERT stops when they no longer fit. Both markers
    // survive the replacement, so the call can be repeated.
    const fs::path record = instance_ / "olvexcfg.json";
    std::string text = staged_file_bytes(record);
    const auto at = text.find("\"origin\": ");
    const auto end = text.find(",\n  \"isolationLocked\"", at);
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos);
    const std::string value = members == "null" ? members : "{" + members + "}";
    text.replace(at, end - at, "\"origin\": " + value);
    testing::write(record, text);
    run(helpers::refresh_instances(handle(), false));
  }

  // The picked files lie outside the game directory, as a user's download would. A second call
  // with the same name overwrites the first file.
  fs::path archive(const std::string& name, const std::string& bytes) {
    const fs::path path = tmp_.path() / "picked" / name;
    testing::write(path, bytes);
    return path;
  }

  // A success has two outcomes, and they are kept apart: "staged" means the workspace was changed,
  // "unchanged" that the archive is the installed one.
  std::string stage(const fs::path& path, const std::string& label = "",
                    std::string_view id = test::kFixtureFabric.id) {
    auto answered = run(stage_local_modpack_update(handle(), std::string(id), path.string(), label));
    if (!answered) return answered.error().message;
    return answered->unchanged ? "unchanged" : "staged";
  }
  std::string discard(std::string_view id = test::kFixtureFabric.id) {
    auto answered = run(discard_local_modpack_update(handle(), std::string(id)));
    return answered ? "null" : answered.error().message;
  }

  fs::path workspace() const { return instance_ / ".olvex-update"; }
  // The copy is named after its content and not after the picked file, so a test can work out the
  // path before anything is staged.
  fs::path copy_of(const std::string& bytes) const { return workspace() / "remote" / (test::sha1_hex(bytes) + ".zip"); }
  // The tests look at whether this file is present and unchanged, so an empty object is enough
  // content.
  void put_plan_cache() { testing::write(workspace() / "plan-cache.json", "{}"); }
  test::TreeSnapshot tree() const { return test::snapshot_tree(workspace()); }

  fs::path games_;
  fs::path instance_;
};

TEST_F(LocalArchiveCommandsTest, ANewArchiveIsCopiedRecordedAndDropsThePlanCache) {
  const std::string bytes = "modrinth|1.20.1|newer";
  put_plan_cache();
  // The typed label is all white space, including the ideographic space U+3000. It trims to
  // nothing, and the file stem "My Pack 1.2" is used instead.
  EXPECT_EQ(stage(archive("My Pack 1.2.zip", bytes), " \t\u3000"), "staged");

  EXPECT_EQ(staged_file_bytes(copy_of(bytes)), bytes);
  // The record is compared as exact text, so its indent, its member order and the missing final
  // newline are fixed here.
  EXPECT_EQ(staged_file_bytes(workspace() / "local-target.json"),
            "{\n  \"sha1\": \"" + test::sha1_hex(bytes) + "\",\n  \"label\": \"My Pack 1.2\"\n}");
  EXPECT_FALSE(fs::exists(workspace() / "plan-cache.json"));
  // Only the copy and the record: no temporary file is left behind.
  EXPECT_EQ(tree().size(), 3u) << test::tree_difference({}, tree());
}

TEST_F(LocalArchiveCommandsTest, TheLabelIsTheTrimmedTextOrTheFileStem) {
  struct Case {
    const char* file;
    const char* typed;
    std::string label;
  };
  // Trimming touches the ends and not the space inside "Spring Update". The stem drops one
  // extension, so "pack.tar.zip" gives "pack.tar". A name that is just a leading dot and text has
  // no extension, so ".zip" stays whole.
  const std::vector<Case> cases = {
      {"a.zip", "  Spring Update \n", "Spring Update"},
      {"pack.tar.zip", "", "pack.tar"},
      {"My Pack 1.2.zip", "\u2003", "My Pack 1.2"},
      {".zip", " ", ".zip"},
      {"no-extension", "", "no-extension"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The counter gives each archive its own bytes and hash, so each case stages something new.
    const std::string bytes = "modrinth|1.20.1|" + std::to_string(++n);
    ASSERT_EQ(stage(archive(c.file, bytes), c.typed), "staged");
    EXPECT_EQ(read_local_target(instance_), (LocalTarget{test::sha1_hex(bytes), c.label}));
  }
}

TEST_F(LocalArchiveCommandsTest, TheInstalledArchiveIsUnchangedAndTouchesNothing) {
  const std::string staged = "modrinth|1.20.1|staged";
  // An earlier staging is in place, so the test also shows that picking the installed archive does
  // not drop it, even with a label typed.
  ASSERT_EQ(stage(archive("staged.zip", staged)), "staged");
  put_plan_cache();
  const auto before = tree();
  // The file name plays no part: the hash of the bytes equals the origin's versionId.
  EXPECT_EQ(stage(archive("installed.zip", kStagingInstalledArchive), "typed"), "unchanged");
  EXPECT_EQ(test::tree_difference(before, tree()), "");
}

TEST_F(LocalArchiveCommandsTest, OnlyTheNewestStagingKeepsItsCopy) {
  const std::string a = "modrinth|1.20.1|A";
  const std::string b = "modrinth|1.20.1|B";
  ASSERT_EQ(stage(archive("a.zip", a)), "staged");
  ASSERT_EQ(stage(archive("b.zip", b)), "staged");
  // The first copy has to go once the record names the second, or old archives would pile up in
  // "remote".
  EXPECT_FALSE(fs::exists(copy_of(a)));
  EXPECT_EQ(staged_file_bytes(copy_of(b)), b);
  // The same archive again keeps its copy and takes the new label.
  ASSERT_EQ(stage(archive("b.zip", b), "Again"), "staged");
  // The previous and the new copy have the same path here, so the cleanup of the previous one must
  // leave it alone.
  EXPECT_EQ(staged_file_bytes(copy_of(b)), b);
  EXPECT_EQ(read_local_target(instance_), (LocalTarget{test::sha1_hex(b), "Again"}));
}

TEST_F(LocalArchiveCommandsTest, ArchivesOfAnotherLineAreRefusedWithNothingChanged) {
  ASSERT_EQ(stage(archive("staged.zip", "modrinth|1.20.1|staged")), "staged");
  put_plan_cache();
  const auto before = tree();
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // The game version has to match exactly: neither the extra space in "1.20.1 " nor the shorter
  // "1.20" passes. "hello" has no bars, so the inspector itself refuses it.
  const std::vector<Case> cases = {
      {"game version with a trailing space", "modrinth|1.20.1 |x", "MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH"},
      {"older game version", "modrinth|1.20|x", "MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH"},
      {"a MultiMC export for a platform pack", "multimc|1.20.1|x", "MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH"},
      {"not a pack", "hello", "MODPACK_MANIFEST_PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stage(archive("other.zip", c.bytes)), c.text) << c.what;
    // Each refusal is compared with the same snapshot, so the earlier staging and the plan cache
    // must outlive all of them.
    EXPECT_EQ(test::tree_difference(before, tree()), "") << c.what;
  }
  // Just the start of the message is fixed, so details may follow the code.
  EXPECT_EQ(stage(tmp_.path() / "missing.zip").find("FILE_MISSING"), 0u);
  EXPECT_EQ(test::tree_difference(before, tree()), "");
}

TEST_F(LocalArchiveCommandsTest, TheExpectedFormIsTheRecordedOneElseTheBaselinesComponents) {
  const std::string origin = R"("platform": "local", "projectId": "", "versionId": ")" +
                             test::sha1_hex(kStagingInstalledArchive) + R"(", "gameVersion": "1.20.1", "loaderType": "Fabric")";
  // A baseline that lists components stands for a MultiMC pack, so it changes which form is
  // expected when the origin records none.
  ModpackBaseline with_components;
  with_components.components = codec::SortedValue{json::parse(R"([{"uid": "net.minecraft", "version": "1.20.1"}])").value()};
  // An empty pack_format leaves the form out of the origin, so the baseline decides.
  struct Case {
    const char* what;
    std::string pack_format;  // members added to the origin
    bool baseline_components;
    std::vector<std::pair<const char*, bool>> forms;  // accepted or not
  };
  // A recorded form admits just that form. Without one, a baseline with components admits multimc
  // alone. With neither, both platform forms pass and multimc is refused, as "no baseline" shows.
  const std::vector<Case> cases = {
      {"recorded curseforge", R"(, "packFormat": "curseforge")", false,
       {{"curseforge", true}, {"modrinth", false}, {"multimc", false}}},
      {"recorded multimc beats a baseline without components", R"(, "packFormat": "multimc")", false,
       {{"multimc", true}, {"modrinth", false}}},
      {"baseline with components", "", true, {{"multimc", true}, {"modrinth", false}, {"curseforge", false}}},
      {"no baseline", "", false, {{"modrinth", true}, {"curseforge", true}, {"multimc", false}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_origin(origin + c.pack_format);
    // Removes what an earlier case may have saved, so that its components cannot decide this one.
    // Removing a file that does not exist is no error.
    fs::remove(instance_ / "olvex-modpack-baseline.json");
    if (c.baseline_components) {
      ASSERT_TRUE(save_modpack_baseline(with_components, instance_));
    }
    for (const auto& [form, accepted] : c.forms) {
      // Different bytes each time, so no answer can come from an archive that was already staged.
      const std::string bytes = std::string(form) + "|1.20.1|" + std::to_string(++n);
      EXPECT_EQ(stage(archive("p.zip", bytes)), accepted ? "staged" : "MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH") << form;
    }
  }
}

TEST_F(LocalArchiveCommandsTest, OnlyAnInstalledLocalPackWithoutACampusInstallMayStage) {
  const fs::path picked = archive("p.zip", "modrinth|1.20.1|p");
  const std::string sha1 = test::sha1_hex(kStagingInstalledArchive);
  struct Case {
    const char* what;
    std::string origin;
  };
  // Each origin breaks one condition. The modrinth one even carries the installed archive's hash,
  // so the platform alone must cause the refusal.
  const std::vector<Case> cases = {
      {"no origin", "null"},
      {"modrinth", R"("platform": "modrinth", "projectId": "p", "versionId": ")" + sha1 +
                       R"(", "gameVersion": "1.20.1", "loaderType": "Fabric")"},
      {"campus", R"("platform": "campus", "projectId": "p", "versionId": "7", "gameVersion": "1.20.1", "loaderType": "Fabric")"},
      {"local without a version", R"("platform": "local", "projectId": "", "versionId": "", "gameVersion": "1.20.1", "loaderType": "Fabric")"},
  };
  for (const Case& c : cases) {
    set_origin(c.origin);
    EXPECT_EQ(stage(picked), "MODPACK_UPDATE_UNSUPPORTED") << c.what;
  }
  // Puts back an origin that may stage, so that the next refusal can come just from the campus
  // install record.
  set_origin(R"("platform": "local", "projectId": "", "versionId": ")" + sha1 +
             R"(", "gameVersion": "1.20.1", "loaderType": "Fabric")");
  fs::create_directories(workspace());
  // The record is taken from another fixture instance that has a campus install pending.
  fs::copy_file(test::fixture_version_path(games_, test::kFixtureCampusPending) / ".olvex-update/campus-install.json",
                workspace() / "campus-install.json");
  EXPECT_EQ(stage(picked), "MODPACK_UPDATE_UNSUPPORTED");
  // Taken away again, so the record cannot be the reason for the answers that follow.
  fs::remove(workspace() / "campus-install.json");

  // Both commands look the instance up by id and give the same error for an unknown one.
  EXPECT_EQ(stage(picked, "", "00000000-0000-4000-8000-000000000000"), "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_EQ(discard("00000000-0000-4000-8000-000000000000"), "INSTANCE_NOT_FOUND_BY_ID");

  RunningGameCheck check;
  // Reports the instance under test as being launched. The entries live in this function, so they
  // are valid just during the visit.
  check.with_launching_states = [](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    const std::vector<LaunchingEntry> entries = {{std::string(test::kFixtureFabric.id), 0, 0}};
    visit(entries);
    return utils::ok;
  };
  // A fixed clock keeps the answer independent of the real time.
  check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
  // Put in place last, because from here on the instance counts as running, and the refusals above
  // have to be reached without that.
  handle().manage(std::move(check));
  EXPECT_EQ(stage(picked), "MODPACK_UPDATE_RUNNING");
  // Checked at the end, so it covers all the refusals above: none of them wrote a target.
  EXPECT_FALSE(fs::exists(workspace() / "local-target.json"));
}

TEST_F(LocalArchiveCommandsTest, DiscardRemovesTheCopyTheRecordAndThePlanCache) {
  const std::string bytes = "modrinth|1.20.1|staged";
  ASSERT_EQ(stage(archive("s.zip", bytes)), "staged");
  put_plan_cache();
  EXPECT_EQ(discard(), "null");
  for (const fs::path& gone : {copy_of(bytes), workspace() / "local-target.json", workspace() / "plan-cache.json"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  // Nothing staged: nothing to do, and a plan cache written since stays.
  put_plan_cache();
  // A discard with nothing staged is a success, not an error, so it can be repeated.
  EXPECT_EQ(discard(), "null");
  // The plan cache is dropped together with a staged target. With none staged, this file is left
  // as it is.
  EXPECT_TRUE(fs::exists(workspace() / "plan-cache.json"));
}

TEST_F(LocalArchiveCommandsTest, AnotherJobKeepsBothAwayAndItsFiles) {
  const std::string bytes = "modrinth|1.20.1|staged";
  ASSERT_EQ(stage(archive("s.zip", bytes)), "staged");
  put_plan_cache();
  const auto before = tree();
  // Held by the test itself and not by a preparation, so neither command can cancel it to get the
  // folder.
  auto job = register_exclusive_instance_job(instance_);
  ASSERT_TRUE(job);
  EXPECT_EQ(stage(archive("n.zip", "modrinth|1.20.1|newer")), "MODPACK_UPDATE_BUSY");
  // The discard answers with success although it could not take the folder. The unchanged tree
  // below is what shows that it dropped nothing.
  EXPECT_EQ(discard(), "null");
  EXPECT_EQ(test::tree_difference(before, tree()), "");
  // The job is held up to this point, so both commands and the comparison ran while it was
  // registered.
  job->unregister_instance_job();
}

// Adds a preparation that runs until it is cancelled, to show how the commands get the folder from
// one. start_preparation() launches it and answer_of() collects how it ended.
class LocalArchivePrepareTest : public LocalArchiveCommandsTest {
 protected:
  // A preparation of the instance that holds its registration until it is stopped.
  boost::asio::awaitable<PrepareAnswer> endless_preparation() {
    // The registration lives in the coroutine frame, so it is given up when the cancelled
    // coroutine is destroyed.
    auto registered = co_await acquire_instance_job(instance_, InstanceJobKind::Prepare, std::nullopt);
    if (!registered) co_return utils::fail(utils::OlvexError(registered.error()));
    // This clock is not advanced by any test, so the sleep ends through a cancel. The answer
    // "plan" would mean that nobody stopped the preparation.
    co_await never_.sleep(std::chrono::hours(24));
    co_return std::string("plan");
  }
  runtime::JoinHandle<PrepareAnswer> start_preparation() {
    const std::string id(test::kFixtureFabric.id);
    auto command = shell_.runtime->spawn(run_prepare_task(*shell_.runtime, id, endless_preparation()));
    // Waits until both the task and its folder registration can be seen. A command sent earlier
    // might find nothing to stop, and the test would pass or fail by timing.
    EXPECT_TRUE(test::eventually([&] { return has_prepare_task(id) && is_instance_job_registered(instance_); }));
    return command;
  }
  // The handle is taken by value because waiting uses it up. "<not joined>" keeps a task that gave
  // no answer apart from one that answered with an error.
  static std::string answer_of(runtime::JoinHandle<PrepareAnswer> command) {
    auto joined = std::move(command).wait();
    if (!joined) return "<not joined>";
    return *joined ? **joined : joined->error().message;
  }

  runtime::VirtualTime never_;
};

TEST_F(LocalArchivePrepareTest, BothCommandsStopARunningPreparation) {
  const std::string bytes = "modrinth|1.20.1|staged";
  auto first = start_preparation();
  // The stage cancels the preparation and then gets the folder, where a job held by the test made
  // it answer BUSY.
  EXPECT_EQ(stage(archive("s.zip", bytes)), "staged");
  EXPECT_EQ(answer_of(std::move(first)), "MODPACK_UPDATE_PREPARE_CANCELLED");

  auto second = start_preparation();
  // An archive is staged at this point, which gives the discard a reason to stop the preparation.
  EXPECT_EQ(discard(), "null");
  EXPECT_EQ(answer_of(std::move(second)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  EXPECT_FALSE(fs::exists(copy_of(bytes)));
  EXPECT_FALSE(is_instance_job_registered(instance_));

  // With nothing staged the discard leaves a preparation alone.
  auto third = start_preparation();
  EXPECT_EQ(discard(), "null");
  EXPECT_TRUE(has_prepare_task(test::kFixtureFabric.id));
  // The test ends this one itself, since otherwise answer_of() below would wait for a sleep that
  // does not finish.
  cancel_prepare(test::kFixtureFabric.id);
  EXPECT_EQ(answer_of(std::move(third)), "MODPACK_UPDATE_PREPARE_CANCELLED");
}

TEST_F(LocalArchiveCommandsTest, AFailedCopyLeavesTheWorkspaceAsItWas) {
  const std::string staged = "modrinth|1.20.1|staged";
  ASSERT_EQ(stage(archive("s.zip", staged), "Kept"), "staged");
  put_plan_cache();
  // A folder where the new copy must go: the rename into place fails.
  const std::string newer = "modrinth|1.20.1|newer";
  // The copy's path is known from the hash of its bytes, so the obstacle can be placed first. The
  // folder is not empty, and a file cannot be renamed over it.
  fs::create_directories(copy_of(newer) / "in-the-way");
  // Taken after the obstacle is made, so that the folder counts as part of the state to be kept.
  const auto before = tree();
  const std::string answer = stage(archive("n.zip", newer));
  EXPECT_NE(answer, "staged");
  EXPECT_EQ(answer.find("FILE_IO_FAILED:"), 0u) << answer;
  // The message names the path it failed on, with the quote right after ".zip", so the final place
  // of the copy is reported and not a temporary file.
  EXPECT_NE(answer.find(test::sha1_hex(newer) + ".zip\""), std::string::npos) << answer;
  EXPECT_EQ(test::tree_difference(before, tree()), "");
  EXPECT_EQ(read_local_target(instance_), (LocalTarget{test::sha1_hex(staged), "Kept"}));
}

// Every file step of a staging that replaces another, failing alone or stopping everything after
// it as a crash would: the record always names a complete copy, and a staging that failed leaves
// the previous target and its copy.
TEST_F(LocalArchiveCommandsTest, AStagingCutOffAtAnyStepKeepsARecordThatNamesACompleteCopy) {
  const std::string old_bytes = "modrinth|1.20.1|old";
  ASSERT_EQ(stage(archive("old.zip", old_bytes), "Old"), "staged");
  const auto before = tree();
  const std::string new_bytes = "modrinth|1.20.1|new";
  const fs::path picked = archive("new.zip", new_bytes);
  const LocalTarget old_target{test::sha1_hex(old_bytes), "Old"};
  const LocalTarget new_target{test::sha1_hex(new_bytes), "New"};

  // Step 0 asks for no fault, so this run succeeds and counts the file steps. The loop takes its
  // limit from that count, so a step added to the staging later is tested without a change here.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(replace_staged_archive(picked, instance_, new_target, counting));
  // Shows that removing the old copy is one of the counted steps, so faults are tried there as
  // well.
  EXPECT_FALSE(fs::exists(copy_of(old_bytes)));
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      const bool crash = mode == utils::StepFaultFileOps::Mode::Stop;
      SCOPED_TRACE("step " + std::to_string(step) + (crash ? " stop" : " fail"));
      // Each round starts from the same tree, because the round before may have left a new record,
      // a copy or temporary files.
      test::restore_tree(workspace(), before);
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      const bool staged = replace_staged_archive(picked, instance_, new_target, faulty).has_value();
      const auto recorded = read_local_target(instance_);
      // At no step may the record be missing or unreadable, not even while it is being replaced.
      ASSERT_TRUE(recorded);
      // A record renamed into place whose folder could not be synced is a failure too.
      if (staged) {
        EXPECT_EQ(*recorded, new_target);
      }
      if (!staged) {
        // Which of the two it names depends on the step: before the rename the old target still
        // stands, after it the new one does.
        EXPECT_TRUE(*recorded == old_target || *recorded == new_target);
      }
      const fs::path named = workspace() / "remote" / (recorded->sha1 + ".zip");
      // The copy is named by its hash, so hashing it again finds one that is cut short or missing.
      // This holds if the new copy is complete before the record names it, and the old one goes
      // after that.
      EXPECT_EQ(test::sha1_hex(staged_file_bytes(named)), recorded->sha1);
      // An exact match is asked just of a plain failure that kept the old target. After a stop no
      // cleanup can run, so temporary files may remain, and with the new target recorded the tree
      // has to differ.
      if (!staged && !crash && *recorded == old_target) {
        EXPECT_EQ(test::tree_difference(before, tree()), "");
      }
    }
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
