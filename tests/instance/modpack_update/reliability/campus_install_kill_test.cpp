// A campus install in a real `olvex host`, killed with SIGKILL at each of its crash points: right
// after its start, while it locates the target, while it fetches the pack's files, and right after
// each state of its update journal. A fresh launcher lists the install as interrupted, and its
// resume reuses what the killed one left (after a kill in the fetch: the remote cache and a
// staged file) and ends with the instance fully on the new version.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/blackbox/campus_install_scene.hpp"
#include "support/child_run.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;
using namespace campus_scene;

enum class KillPoint { AfterStart, WhileLocating, WhileFetching, AfterJournalCommitting, AfterJournalCommitted };

struct KillCase {
  KillPoint point;
  const char* name;
};

std::string case_name(const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; }

class CampusInstallKillTest : public CampusInstallScene, public ::testing::WithParamInterface<KillCase> {
 protected:
  static fs::path campus_record(const fs::path& folder) { return folder / ".olvex-update" / "campus-install.json"; }

  // The staged copy of `bytes`, if the fetch got that far.
  // Staged under its final name: a download's "<name>.part" may hold every byte a moment before
  // its check and rename, and a resume takes that up again with a request of its own.
  static bool staged(const fs::path& folder, const std::string& bytes) {
    const fs::path staging = folder / ".olvex-update" / "staging";
    std::error_code ec;
    if (!fs::is_directory(staging, ec)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(staging, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".part") || name.ends_with(".part.validator")) continue;
      if (entry.is_regular_file() && file_bytes(entry.path()) == bytes) return true;
    }
    return false;
  }
};

TEST_P(CampusInstallKillTest, AKilledInstallIsListedAsInterruptedAndItsResumeEndsFullyNew) {
  const KillPoint point = GetParam().point;
  const bool journal_kill = point == KillPoint::AfterJournalCommitting || point == KillPoint::AfterJournalCommitted;
#if defined(__SANITIZE_ADDRESS__)
  if (journal_kill) GTEST_SKIP() << "the journal kill is preloaded, which the address sanitizer refuses";
#endif
  const std::string id = create_campus_instance();
  ASSERT_EQ(id.size(), 36u);
  const fs::path folder = games_ / "versions" / "Pack";
  // The client files are in before the kill: what the kill interrupts is the install alone.
  const std::string hash = test::sha1_hex(kAssetObject);
  ASSERT_TRUE(test::eventually([&] {
    return services_.game_hosts().request_count("/" + hash.substr(0, 2) + "/" + hash) > 0 &&
           fs::exists(folder / "Pack.jar") && fs::exists(games_ / "assets/objects" / hash.substr(0, 2) / hash);
  })) << host_->err_text();

  if (journal_kill) {
    // A launcher that kills itself right after the journal's first (committing) or second
    // (committed) write.
    host_->close_input();
    ASSERT_EQ(host_->wait_exit(), 0) << host_->err_text();
    test::HostDriver::Options killing = options_;
    killing.env["LD_PRELOAD"] = test::sibling_program("journal_kill_preload.so");
    killing.env["OLVEX_TEST_KILL_AFTER_JOURNAL"] = point == KillPoint::AfterJournalCommitting ? "1" : "2";
    host_.emplace(killing);
  }
  hold_line_ = point == KillPoint::WhileLocating;
  hold_mod_ = point == KillPoint::WhileFetching;
  const std::string line_path = LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla");
  const std::size_t line_requests = services_.community().request_count(line_path);
  auto started = host_->call("install_campus_modpack", json::Value::object({{"instanceId", json::Value(id)}}));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  switch (point) {
    case KillPoint::AfterStart: break;
    case KillPoint::WhileLocating:
      ASSERT_TRUE(test::eventually([&] { return services_.community().request_count(line_path) > line_requests; }))
          << host_->err_text();
      break;
    case KillPoint::WhileFetching:
      // The mod's download is held; the options file is staged meanwhile.
      ASSERT_TRUE(test::eventually([&] {
        return services_.storage().request_count(LoopbackServices::storage_path(kModJar)) > 0 &&
               staged(folder, kOptions);
      })) << host_->err_text();
      break;
    case KillPoint::AfterJournalCommitting:
    case KillPoint::AfterJournalCommitted: break;
  }
  if (!journal_kill) host_->send_signal(SIGKILL);
  host_->wait_exit();
  const fs::path journal = folder / ".olvex-update" / "journal.json";
  if (journal_kill) {
    const std::string state = point == KillPoint::AfterJournalCommitting ? "committing" : "committed";
    EXPECT_NE(file_bytes(journal).find('"' + state + '"'), std::string::npos) << file_bytes(journal);
  } else {
    EXPECT_FALSE(fs::exists(journal));
  }
  ASSERT_TRUE(fs::exists(campus_record(folder)));
  // Whatever the kill interrupted, the record still says a job runs: the list tells otherwise.
  EXPECT_NE(file_bytes(campus_record(folder)).find(R"("phase": "installing")"), std::string::npos);
  const bool remote_cached = fs::exists(folder / ".olvex-update" / "remote" / "8.remote.json");
  if (point != KillPoint::AfterStart && point != KillPoint::WhileLocating) {
    EXPECT_TRUE(remote_cached);
  }
  const bool options_staged = staged(folder, kOptions);
  const std::size_t options_fetches = services_.storage().request_count(LoopbackServices::storage_path(kOptions));

  // The line now offers version 8 with other options, which the storage does not hold: only a
  // resume that takes the version from the killed launcher's remote cache installs it whole. (A
  // rolled-back commit has its work folder cleared by the recovery and fetches again; a
  // committed one needs nothing more.)
  if (point == KillPoint::WhileFetching) serve_line("renderDistance:12\n");

  // A fresh launcher shows the install as interrupted, with where it stood.
  hold_line_ = false;
  hold_mod_ = false;
  host_.emplace(options_);
  auto jobs = host_->call("list_campus_modpack_install_jobs");
  ASSERT_TRUE(jobs.ok && jobs.value.is_array() && jobs.value.as_array().size() == 1) << json::to_compact_string(jobs.value);
  const json::Value& entry = jobs.value.as_array()[0];
  EXPECT_EQ(entry.find("instanceId")->as_string(), id);
  EXPECT_EQ(entry.find("phase")->as_string(), "failed");
  EXPECT_EQ(entry.find("error")->as_string(), "MODPACK_INSTALL_INTERRUPTED");
  EXPECT_TRUE(entry.find("resumable")->as_bool());
  if (point != KillPoint::AfterStart) {
    EXPECT_TRUE(entry.find("progress")->is_object()) << json::to_compact_string(entry);
  }

  auto resumed = host_->call("resume_campus_modpack_install", json::Value::object({{"instanceId", json::Value(id)}}));
  ASSERT_TRUE(resumed.ok) << json::to_compact_string(resumed.value) << host_->err_text();
  const std::string group = resumed.value.find("group")->as_string();
  const json::Value finished = finished_of(group);
  EXPECT_TRUE(finished.find("error") && finished.find("error")->is_null()) << json::to_compact_string(finished)
                                                                            << host_->err_text();
  expect_installed(games_, folder);
  EXPECT_FALSE(fs::exists(journal));
  auto after = host_->call("list_campus_modpack_install_jobs");
  EXPECT_EQ(json::to_compact_string(after.value), "[]");

  if (point == KillPoint::WhileFetching) {
    ASSERT_TRUE(options_staged);
    EXPECT_EQ(services_.storage().request_count(LoopbackServices::storage_path(kOptions)), options_fetches);
  }
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, CampusInstallKillTest,
                         ::testing::Values(KillCase{KillPoint::AfterStart, "AfterStart"},
                                           KillCase{KillPoint::WhileLocating, "WhileLocating"},
                                           KillCase{KillPoint::WhileFetching, "WhileFetching"},
                                           KillCase{KillPoint::AfterJournalCommitting, "AfterJournalCommitting"},
                                           KillCase{KillPoint::AfterJournalCommitted, "AfterJournalCommitted"}),
                         case_name);

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
