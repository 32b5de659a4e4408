// The remote cache record of a campus install, written on the blocking pool while the plan is
// built: on disk before the commit takes its first step or stages a file, and, when a cancel
// stops the locate step, on disk before the install lets go of the instance. The record's
// write is held a while at its rename, so that an install that did not wait for it would be
// seen going on meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/jobs/apply_job_fixture.hpp"
#include "instance/modpack_update/jobs/install_pipeline.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/gate.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using InstallResult = utils::Result<std::string, std::string>;

// How long the record's rename is held when nothing else happens: ample for an install that did
// not wait for the record to take its next step; the install that waits pays it once.
constexpr std::chrono::milliseconds kHold{1000};

// Passes every step to the system's; the rename that puts a remote record in place is held
// until `release` or kHold, and every other step meanwhile is counted, as is a staged file.
class HeldRecordOps : public test::ForwardingFileOps {
 public:
  explicit HeldRecordOps(fs::path staging) : staging_(std::move(staging)) {}

  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    if (!to.filename().string().ends_with(".remote.json")) {
      step();
      return inner().rename(from, to);
    }
    {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      const int before = steps_;
      changed_.wait_for(lock, kHold, [&] { return released_ || steps_ != before; });
      steps_while_held_ = steps_ - before;
      staged_while_held_ = any_staged();
    }
    auto renamed = inner().rename(from, to);
    std::lock_guard lock(mutex_);
    landed_ = true;
    changed_.notify_all();
    return renamed;
  }
  utils::Result<int, utils::IoError> create_new(const fs::path& path, mode_t mode) override {
    step();
    return inner().create_new(path, mode);
  }
  utils::Result<void, utils::IoError> create_directory(const fs::path& path) override {
    step();
    return inner().create_directory(path);
  }
  utils::Result<void, utils::IoError> remove(const fs::path& path) override {
    step();
    return inner().remove(path);
  }
  utils::Result<int, utils::IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode) override {
    step();
    return inner().create_new_at(dir_fd, name, mode);
  }
  utils::Result<void, utils::IoError> create_directory_at(int dir_fd, const std::string& name) override {
    step();
    return inner().create_directory_at(dir_fd, name);
  }
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir,
                                                const std::string& to, bool replace = true) override {
    step();
    return inner().rename_at(from_dir, from, to_dir, to, replace);
  }
  utils::Result<void, utils::IoError> remove_at(int dir_fd, const std::string& name) override {
    step();
    return inner().remove_at(dir_fd, name);
  }

  // Whether the record's rename was reached within `limit`.
  bool wait_held(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_; });
  }
  // Until the record is in place (an install that did not wait may end first).
  bool wait_landed(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return landed_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool landed() {
    std::lock_guard lock(mutex_);
    return landed_;
  }
  int steps_while_held() {
    std::lock_guard lock(mutex_);
    return steps_while_held_;
  }
  bool staged_while_held() {
    std::lock_guard lock(mutex_);
    return staged_while_held_;
  }

 private:
  void step() {
    std::lock_guard lock(mutex_);
    ++steps_;
    changed_.notify_all();
  }
  bool any_staged() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file()) return true;
    }
    return false;
  }

  const fs::path staging_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int steps_ = 0;
  bool held_ = false;
  bool released_ = false;
  bool landed_ = false;
  int steps_while_held_ = -1;
  bool staged_while_held_ = false;
};

// The apply scene's instance, installed from its line's latest version (42) by the install's
// own steps, its client group ready.
class InstallRemoteRecordTest : public testing::ApplyJobTest {
 protected:
  InstallRemoteRecordTest() {
    community.route("/api/modpacks/projects/kelm",
                    json_reply(R"({"id":7,"slug":"kelm","lines":[{"id":42,"version_number":"1.5.0",)"
                               R"("game_version":"1.20.1","loader_type":"fabric"}]})"));
    finish_client_group(*client_, ClientGroupOutcome::ready());
  }
  ~InstallRemoteRecordTest() override { answer_locate_.open(); }

  // Version 42 of the line with `file` (one manifest entry) and the fixture's own loader, so
  // that the install changes no loader.
  void serve_line(const std::string& file) {
    community.route("/api/modpacks/projects/kelm/lines/1.20.1/fabric",
                    json_reply(R"({"id":42,"version_number":"1.5.0","game_version":"1.20.1","loader_type":"fabric",)"
                               R"("loader_version":"0.14.21","manifest":{"format":"olvex.modpack/3","files":[)" +
                               file + "]}}"));
  }
  static std::string entry(const std::string& path, const std::string& bytes, const std::string& source) {
    const FileKey key = testing::key_of(bytes);
    return R"({"path":")" + path + R"(","size":)" + std::to_string(key.size) + R"(,"sha1":")" + key.sha1 +
           R"(","source":)" + source + "}";
  }

  InstallResult install() {
    auto linked = run(linked_instance(handle(), id(), false));
    EXPECT_TRUE(linked && *linked);
    if (!linked || !*linked) return utils::fail(std::string("no link"));
    const ModpackJobContext context{handle(), id(), std::chrono::steady_clock::now(), client_, std::nullopt,
                                    std::nullopt, nullptr};
    return run(install_located(handle(), std::move(**linked), context, ops_));
  }

  fs::path record() const { return instance_ / ".olvex-update/remote/42.remote.json"; }

  std::shared_ptr<SharedClientGroup> client_ = std::make_shared<SharedClientGroup>();
  HeldRecordOps ops_{instance_ / ".olvex-update/staging"};
  test::Gate answer_locate_;
};

TEST_F(InstallRemoteRecordTest, TheCommitBeginsOnlyOnceTheRecordIsOnDisk) {
  const std::string sha1 = testing::key_of(testing::kAdded).sha1;
  serve_line(entry("mods/new.jar", testing::kAdded,
                   R"({"kind":"remote","url":"https://objects.kelm.test/files/)" + sha1 + R"("})"));
  const InstallResult installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "42");
  ASSERT_TRUE(ops_.landed());
  EXPECT_EQ(ops_.steps_while_held(), 0);
  EXPECT_FALSE(ops_.staged_while_held());
  EXPECT_EQ(read("mods/new.jar"), testing::kAdded);
}

// A pack-sourced file makes the locate step ask the channel where it lies; that question is
// answered only after the cancel, which comes once the record's write has begun.
TEST_F(InstallRemoteRecordTest, ACancelledLocateEndsOnlyOnceTheRecordIsOnDisk) {
  serve_line(entry("mods/packed.jar", "packed", R"({"kind":"pack"})"));
  const InstallTaskRegistration registration(id(), std::make_shared<InstallCancelCell>());
  community.route("/api/modpacks/versions/42/locate", [&](const test::http::RecordedRequest&) {
    EXPECT_TRUE(ops_.wait_held());
    EXPECT_TRUE(request_install_cancel(*registration.cell()));
    answer_locate_.pass();
    return json_reply(R"({"packs":[],"entries":{}})");
  });

  const InstallResult installed = install();
  const bool landed_at_end = ops_.landed();
  ops_.release();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "MODPACK_INSTALL_INTERRUPTED");
  EXPECT_TRUE(landed_at_end);
  EXPECT_TRUE(ops_.wait_landed());
  EXPECT_TRUE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(instance_ / "mods/packed.jar"));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
