#pragma once
// The apply job's scene: the fixture's Fabric instance following line "kelm" of the community
// channel (HTTPS fake) at version "41", whose files come from the object storage fake, with a
// baseline of three managed files and version "42" of the line served.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "instance/modpack_update/channel_download_fakes.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::testing {

inline const std::string kKeep = "keep-jar";
inline const std::string kOld = "old-jar";
inline const std::string kConfigBefore = "a=1\n";
inline const std::string kConfigAfter = "a=2\n";
inline const std::string kAdded = "new-jar";

class ApplyJobTest : public modpack_update::testing::ChannelDownloadFakesTest {
  // Public: the refusal cases set the scene up through the fixture. The bodies are in
  // apply_job_fixture.cpp: the coroutines they run compile once there, not with the tests.
 public:
  ApplyJobTest();

  static BaselineFile managed(const std::string& path, const std::string& bytes);
  void save_baseline();

  // Version 42 of the line: keep.jar as it was, a.txt changed, new.jar added, old.jar gone.
  void serve_release(const std::string& extra_manifest = "", const std::string& id = "42");

  std::string id() const;

  // The plan hash the prepare would have answered, through the same planning road.
  std::string prepared_hash();

  // The outcome as "<versionId> pending=<flag>", or the error.
  std::string apply(const std::string& plan_hash, const std::string& instance_id = "");

  std::string read(const std::string& relative) const;

  test::TempDir home_{"olvex-apply-job"};
  std::atomic<bool> game_running_{false};
  std::filesystem::path instance_;
  ModpackBaseline baseline_;
};

}  // namespace olvex::instance::modpack_update::testing
