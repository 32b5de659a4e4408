// A modpack instance's creation: the origin it records, the archive copy, the baseline, release
// and install records, and what a failure at any file mutation leaves on disk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "creation_test_support.hpp"
#include "instance/commands/instance_creation.hpp"
#include "instance/commands/modpack_origin_setup.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/baseline_computation.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

using testing::read_text;
using testing::write_text;
namespace mu = modpack_update;

// The pack's loader is NeoForge while the tests create their instances with other loaders, so a
// recorded loader tells which of the two it was taken from. The last argument is the archive path
// that a Local pack needs.
ModpackOriginInput input(OriginPlatform platform, std::string version_id, std::string sha1,
                         std::optional<std::string> local = std::nullopt) {
  return ModpackOriginInput{platform,       "proj-1",          std::move(version_id),  std::move(sha1),
                            "https://cdn.example/p.zip", "Release 2", ModLoaderType::NeoForge, std::move(local)};
}

TEST(InstanceOriginFromInput, RecordsOnlyTheOriginsThatCanBeInstalled) {
  struct Case {
    std::optional<ModpackOriginInput> in;
    bool recorded;
    bool follow;
    ModLoaderType loader;
  };
  // Modrinth and Curseforge need both a version id and a checksum, Campus is recorded only while
  // the checksum is empty, and Local needs the archive path. A row that is not recorded has its
  // last two values ignored, as the loop moves on before reading them.
  const Case cases[] = {
      {std::nullopt, false, false, ModLoaderType::Unknown},
      {input(OriginPlatform::Modrinth, "v1", "abc"), true, true, ModLoaderType::NeoForge},
      {input(OriginPlatform::Curseforge, "v1", "abc"), true, true, ModLoaderType::NeoForge},
      {input(OriginPlatform::Modrinth, "v1", ""), false, false, ModLoaderType::Unknown},
      {input(OriginPlatform::Curseforge, "", "abc"), false, false, ModLoaderType::Unknown},
      {input(OriginPlatform::Campus, "v1", ""), true, true, ModLoaderType::Fabric},
      {input(OriginPlatform::Campus, "v1", "abc"), false, false, ModLoaderType::Unknown},
      {input(OriginPlatform::Local, "v1", "abc", "/p.zip"), true, false, ModLoaderType::NeoForge},
      {input(OriginPlatform::Local, "v1", "abc"), false, false, ModLoaderType::Unknown},
  };
  for (const Case& c : cases) {
    // Fabric is passed as the instance's own loader. Only the Campus origin ends up with it; the
    // other recorded ones keep the pack's NeoForge.
    const auto origin = instance_origin_from_input(c.in, "1.20.1", ModLoaderType::Fabric);
    ASSERT_EQ(origin.has_value(), c.recorded) << (c.in ? c.in->version_id : "none");
    if (!origin) continue;
    EXPECT_EQ(origin->project_id, "proj-1");
    // The version asked for is left out of the origin even where the input names "v1"; the
    // creation keeps it in the target of the install record instead.
    EXPECT_EQ(origin->version_id, "");
    EXPECT_EQ(origin->game_version, "1.20.1");
    EXPECT_EQ(origin->follow, c.follow);
    EXPECT_EQ(origin->loader_type, c.loader);
    EXPECT_FALSE(origin->pack_format);
  }
}

class ModpackCreationTest : public testing::CreationAppTest {
 protected:
  // Every creation asks for 1.20.1 with Fabric and without the Fabric API, so the tests differ by
  // name and origin unless they change the result.
  CreateInstanceArgs args(const std::string& name, std::optional<ModpackOriginInput> origin) {
    CreateInstanceArgs a;
    a.directory = {"Main", game_dir_};
    a.name = name;
    a.game = {"1.20.1", "release", "", official.url("/versions/1.20.1.json")};
    a.mod_loader = {ModLoaderType::Fabric, "0.15.11", "", true, std::nullopt};
    a.install_fabric_api = false;
    a.origin = std::move(origin);
    return a;
  }
  fs::path folder(const std::string& name) const { return game_dir_ / "versions" / name; }
  std::string group_id(const std::string& name) {
    const auto found = groups("game-client?" + name + "@");
    return found.size() == 1 ? found[0].task_group : "<none>";
  }
};

TEST_F(ModpackCreationTest, AModrinthPackIsHandedToTheInstallJob) {
  auto created = create(args("Mr", input(OriginPlatform::Modrinth, "ver-9", "abc")));
  ASSERT_TRUE(created) << created.error().message;
  const Instance record = stored_record(folder("Mr"));
  ASSERT_TRUE(record.origin);
  EXPECT_TRUE(record.isolation_locked);
  EXPECT_EQ(record.origin->platform, OriginPlatform::Modrinth);
  EXPECT_EQ(record.origin->version_id, "");

  mu::ModpackBaseline baseline;
  ASSERT_TRUE(codec::decode_text(read_text(folder("Mr") / "olvex-modpack-baseline.json"), baseline));
  EXPECT_EQ(baseline.schema, 1u);
  // The baseline agrees with the record: its version is empty as long as the pack's contents are
  // not installed.
  EXPECT_EQ(baseline.origin, (mu::BaselineOrigin{OriginPlatform::Modrinth, "proj-1", ""}));
  // The loader is the one the instance was created with, Fabric 0.15.11, and not the NeoForge
  // named by the pack input.
  EXPECT_EQ(baseline.loader, (mu::BaselineLoader{ModLoaderType::Fabric, "0.15.11"}));
  EXPECT_TRUE(baseline.files.empty());
  EXPECT_FALSE(baseline.components);
  // SHA-1 of "loader\0fabric\00.15.11\n".
  EXPECT_EQ(baseline.content_hash, mu::modpack_content_hash({ModLoaderType::Fabric, "0.15.11"}, std::nullopt, {}, {}));
  // Comparing two computed hashes would also pass if both were empty; the length pins down a full
  // SHA-1 in hex.
  EXPECT_EQ(baseline.content_hash.size(), 40u);

  mu::Release release;
  ASSERT_TRUE(codec::decode_text(read_text(folder("Mr") / ".olvex-update" / "release.json"), release));
  EXPECT_EQ(release, (mu::Release{1, "", "", {}, {}, false}));

  const auto install = mu::read_campus_install_record(folder("Mr"));
  ASSERT_TRUE(install);
  EXPECT_EQ(install->instance_id, *created);
  EXPECT_EQ(install->instance_name, "Mr");
  EXPECT_EQ(install->label, "Mr");
  // The pack's own work has to wait for the game files, so the record names the client group it
  // waits for and has neither a group nor progress of its own yet. That id must equal the group
  // really scheduled, or the wait would be for something that does not exist.
  EXPECT_EQ(install->phase, "waitingClient");
  EXPECT_FALSE(install->error);
  EXPECT_FALSE(install->group);
  EXPECT_FALSE(install->progress);
  EXPECT_EQ(install->client_group, group_id("Mr"));
  // All four values come from the input. This is where "ver-9" survives, since the origin and the
  // baseline both leave the version empty.
  EXPECT_EQ(install->target, (mu::InstallTarget{"ver-9", "Release 2", "https://cdn.example/p.zip", "abc"}));
}

TEST_F(ModpackCreationTest, CampusLocalAndPlainOrigins) {
  ASSERT_TRUE(create(args("Campus", input(OriginPlatform::Campus, "v", ""))));
  auto campus = mu::read_campus_install_record(folder("Campus"));
  ASSERT_TRUE(campus);
  // A Campus pack is created without a target, although the input carries a version and a URL.
  EXPECT_FALSE(campus->target);
  EXPECT_EQ(stored_record(folder("Campus")).origin->loader_type, ModLoaderType::Fabric);
  EXPECT_TRUE(fs::exists(folder("Campus") / "olvex-modpack-baseline.json"));

  const fs::path archive = tmp_ / "my pack.zip";
  helpers::testing::write_zip(archive, {{"modrinth.index.json", R"({"formatVersion":1})"}});
  const std::string sha1 = tasks::net::file_sha1_hex(archive).value();
  ASSERT_TRUE(create(args("Local", input(OriginPlatform::Local, "v", "", archive.string()))));
  // The copy is named after the SHA-1 of its contents, so the space in "my pack.zip" and the name
  // itself play no part in the instance folder.
  const fs::path copy = folder("Local") / ".olvex-update" / "remote" / (sha1 + ".zip");
  EXPECT_EQ(read_text(copy), read_text(archive));
  EXPECT_FALSE(fs::exists(folder("Local") / ".olvex-update" / "remote" / (sha1 + ".zip.part")));
  auto local = mu::read_campus_install_record(folder("Local"));
  ASSERT_TRUE(local);
  // For a local pack the checksum doubles as the version: the "v" of the input is dropped, and the
  // URL is empty because the archive is already in the folder.
  EXPECT_EQ(local->target, (mu::InstallTarget{sha1, "Release 2", "", sha1}));
  EXPECT_FALSE(stored_record(folder("Local")).origin->follow);

  // No origin recorded: a plain instance without any modpack file.
  ASSERT_TRUE(create(args("Plain", input(OriginPlatform::Modrinth, "v", ""))));
  EXPECT_FALSE(stored_record(folder("Plain")).origin);
  EXPECT_FALSE(fs::exists(folder("Plain") / "olvex-modpack-baseline.json"));
  EXPECT_FALSE(fs::exists(folder("Plain") / ".olvex-update"));

  // A pack from this computer without its path fails after the record was written: no folder.
  auto refused = create(args("NoPath", input(OriginPlatform::Local, "v", "")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MODPACK_MANIFEST_PARSE_ERROR");
  EXPECT_FALSE(fs::exists(folder("NoPath")));
}

// Every file mutation of a creation, failed in turn: the creation answers an error, the version
// folder is gone, the shared options file it wrote is gone, and no group of it is left to
// download into the removed folder.
TEST_F(ModpackCreationTest, AFailureAtAnyFileStepLeavesNoInstance) {
  const fs::path archive = tmp_ / "pack.zip";
  helpers::testing::write_zip(archive, {{"manifest.json", "{}"}});
  // The arguments are made anew for each attempt, so no attempt starts with values that an earlier
  // one has used up.
  struct Run {
    std::string label;
    std::function<CreateInstanceArgs()> make;
    std::string language;
  };
  // The two runs cover different steps. The first copies an archive and writes the modpack
  // records; the second has neither an origin nor a loader and uses another language.
  const std::vector<Run> runs = {
      {"local pack", [&] { return args("Faulty", input(OriginPlatform::Local, "v", "", archive.string())); }, "en"},
      {"shared preset", [&] {
         auto a = args("Faulty", std::nullopt);
         a.mod_loader = {ModLoaderType::Unknown, "", "", true, std::nullopt};
         return a;
       }, "zh-Hans"},
  };
  for (const Run& r : runs) {
    config([&](launcher_config::LauncherConfig& c) { c.general.general.language = r.language; });
    // Steps count from 1, so a fault at step 0 never comes and this pass merely counts the
    // mutations of a whole creation.
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
    auto made = create(r.make(), &counting);
    ASSERT_TRUE(made) << r.label << ": " << made.error().message;
    const std::size_t steps = counting.steps();
    // With too low a count the loop below would do little or nothing and still pass, for example
    // if the creation did not go through the given file operations.
    ASSERT_GE(steps, 6u) << r.label;
    // Back to the state before: a successful run is removed by hand.
    const auto undo = [&] {
      fs::remove_all(folder("Faulty"));
      fs::remove(game_dir_ / "options.txt");
      tasks::cancel_task_group(handle().state<tasks::TaskMonitor>(), group_id("Faulty"));
    };
    undo();
    // Taken after a full run was undone, so parent folders which that run created and undo leaves
    // behind do not count as changes later.
    const auto before = helpers::testing::tree(game_dir_);
    std::size_t failures = 0;
    for (std::size_t step = 1; step <= steps; ++step) {
      // A new counter for each round, so the N-th mutation of this creation fails and not the N-th
      // since the loop began.
      utils::StepFaultFileOps faulty(step, utils::StepFaultFileOps::Mode::Fail);
      auto outcome = create(r.make(), &faulty);
      if (outcome) {
        // A fault the step absorbed (a folder that was there already): a whole instance.
        EXPECT_TRUE(fs::exists(folder("Faulty") / "olvexcfg.json")) << r.label << " step " << step;
        undo();
        continue;
      }
      ++failures;
      EXPECT_FALSE(fs::exists(folder("Faulty"))) << r.label << " step " << step;
      // The whole tree is compared, not just the version folder, which also covers the shared
      // options file beside it.
      EXPECT_EQ(helpers::testing::tree(game_dir_), before) << r.label << " step " << step;
      EXPECT_TRUE(groups("game-client?Faulty@").empty()) << r.label << " step " << step;
    }
    // Only the creations of folders that are there already can absorb their fault.
    EXPECT_GT(failures, steps / 2) << r.label;
  }
}

// Passes every mutation on; at the N-th write it first puts a link to an outside folder into the
// version folder, then fails the write.
class LinkPlantingOps final : public utils::FileOps {
 public:
  // fault_write counts from 1 and covers writes alone; the other mutations are passed on without
  // being counted.
  LinkPlantingOps(std::size_t fault_write, fs::path version_dir, fs::path outside)
      : fault_write_(fault_write), version_dir_(std::move(version_dir)), outside_(std::move(outside)) {}
  utils::Result<int, utils::IoError> create_new(const fs::path& p, mode_t m) override { return inner_.create_new(p, m); }
  utils::Result<void, utils::IoError> set_mode(int fd, mode_t m) override { return inner_.set_mode(fd, m); }
  utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view b) override {
    // Equality makes the fault happen once, so writes after it go through again. The link is
    // planted before the error is returned, because the clean-up starts once the creation sees
    // that error. The version folder must exist by then, or making the link throws.
    if (++writes_ == fault_write_) {
      fs::create_directory_symlink(outside_, version_dir_ / "linked");
      return utils::fail(utils::IoError::from_errno(EIO));
    }
    return inner_.write(fd, b);
  }
  utils::Result<void, utils::IoError> sync(int fd) override { return inner_.sync(fd); }
  utils::Result<void, utils::IoError> close(int fd) override { return inner_.close(fd); }
  utils::Result<void, utils::IoError> rename(const fs::path& a, const fs::path& b) override { return inner_.rename(a, b); }
  utils::Result<void, utils::IoError> remove(const fs::path& p) override { return inner_.remove(p); }
  utils::Result<void, utils::IoError> create_directory(const fs::path& p) override { return inner_.create_directory(p); }
  utils::Result<void, utils::IoError> sync_directory(const fs::path& p) override { return inner_.sync_directory(p); }

 private:
  std::size_t fault_write_;
  std::size_t writes_ = 0;
  fs::path version_dir_;
  fs::path outside_;
  utils::FileOps& inner_ = utils::system_file_ops();
};

TEST_F(ModpackCreationTest, TheCleanUpRemovesALinkAsALink) {
  // Stands beside the game folder's contents as the link's target; the file in it would be lost if
  // the clean-up followed the link.
  const fs::path outside = tmp_ / "outside";
  write_text(outside / "keep.txt", "keep");
  // The creation mark, the version JSON, the baseline, and the install record after the group
  // was scheduled.
  for (std::size_t step : {1u, 2u, 4u, 6u}) {
    LinkPlantingOps ops(step, folder("Linked"), outside);
    auto failed = create(args("Linked", input(OriginPlatform::Modrinth, "v", "abc")), &ops);
    ASSERT_FALSE(failed) << step;
    // symlink_status looks at the entry itself and does not follow it, so even a dangling link
    // left under this name would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder("Linked")))) << step;
    // Shows that the link was deleted and the folder it points to was not entered.
    EXPECT_EQ(read_text(outside / "keep.txt"), "keep") << step;
  }
}

}  // namespace
}  // namespace olvex::instance::commands
