// Choosing an instance's client-files task group among the monitor's descriptors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/jobs/client_group_tasks.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Checks which of a set of task descriptors find_client_group_tasks picks for one instance, and
// how client_group_generation reads the number at the end of a group name. The cases share this
// one record, so the group names and jar paths in the table have to agree with its name and
// version_path. Descriptors come from download, and ids reduces the answer to task ids, which
// makes the order of the chosen tasks part of the comparison.
Instance instance() {
  Instance record;
  record.name = "Pack";
  record.version_path = "/games/.minecraft/versions/Pack";
  return record;
}

// The URL is the same for each descriptor, so only id, group and destination can tell two of them
// apart.
tasks::PDesc download(std::uint32_t id, std::optional<std::string> group, fs::path dest) {
  tasks::PDesc desc;
  desc.task_id = id;
  desc.task_group = std::move(group);
  desc.payload = tasks::PTaskParam::of(tasks::DownloadParam::make("https://libraries.example/a.jar", dest));
  return desc;
}

// A group qualifies through the download of the instance's jar, and its library tasks come along:
// in the first case id 4 writes kLibrary and is returned together with id 5.
const fs::path kJar = "/games/.minecraft/versions/Pack/Pack.jar";
const fs::path kLibrary = "/games/.minecraft/libraries/a.jar";

std::vector<std::uint32_t> ids(const std::vector<tasks::PDesc>& descs) {
  std::vector<std::uint32_t> out;
  for (const auto& d : descs) out.push_back(d.task_id);
  return out;
}

TEST(ClientGroupTasksTest, TheNewestGenerationOfTheInstancesClientGroupIsChosenWithAllItsTasks) {
  struct Case {
    const char* name;
    std::vector<tasks::PDesc> descs;
    std::optional<std::string> exact;
    std::vector<std::uint32_t> expected;
  };
  // The group name fits the instance and carries generation 9, so the empty answer in its case
  // shows that a fitting name is not enough without a download of the jar.
  tasks::PDesc upload;
  upload.task_id = 99;
  upload.task_group = "game-client?Pack@9";
  upload.payload = tasks::PTaskParam::of(tasks::UploadParam{"Pack.jar"});
  const std::vector<Case> cases = {
      {"generations 5, 7 and 7: the later 7 wins",
       {download(1, "game-client?Pack@5", kJar), download(2, "game-client?Pack@5", kLibrary),
        download(3, "retry-game-client?Pack@7", kJar), download(4, "retry-retry-game-client?Pack@7", kLibrary),
        download(5, "retry-retry-game-client?Pack@7", kJar), download(6, "retry-game-client?Pack@7", kLibrary)},
       std::nullopt,
       {4, 5}},
      {"a jar elsewhere matches only by its exact name",
       {download(1, "game-client?Pack@3", "/other/Pack.jar"), download(2, "game-client?Pack@3", kLibrary)},
       std::nullopt,
       {}},
      {"the same group named exactly",
       {download(1, "game-client?Pack@3", "/other/Pack.jar"), download(2, "game-client?Pack@3", kLibrary)},
       "game-client?Pack@3",
       {1, 2}},
      {"a group without generation counts as 0",
       {download(1, "game-client?Pack@1", kJar), download(2, "game-client?Pack", kJar)},
       std::nullopt,
       {1}},
      {"malformed generations count as 0, so a later one wins",
       {download(1, "game-client?Pack@0", kJar), download(2, "game-client?Pack@x1", kJar),
        download(3, "game-client?Pack@99999999999999999999", kJar), download(4, "game-client?Pack@", kJar)},
       std::nullopt,
       {4}},
      {"signed generations",
       {download(1, "game-client?Pack@+4", kJar), download(2, "game-client?Pack@-8", kJar)},
       std::nullopt,
       {1}},
      {"another instance, an upload and a group-less task do not match",
       {download(1, "game-client?Pack2@9", "/games/.minecraft/versions/Pack2/Pack2.jar"), upload,
        download(3, std::nullopt, kJar), download(4, "xretry-game-client?Pack@9", kJar)},
       std::nullopt,
       {}},
      {"the jar path compared by components",
       {download(1, "game-client?Pack@2", "/games/.minecraft/versions/./Pack//Pack.jar")},
       std::nullopt,
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an exact name the jar's destination decides, so /other/Pack.jar yields nothing; with
    // the name given, the same two descriptors yield 1 and 2.
    EXPECT_EQ(ids(find_client_group_tasks(instance(), c.descs, c.exact)), c.expected);
  }
}

TEST(ClientGroupTasksTest, GenerationsAreTheSignedNumberAfterTheLastAt) {
  // One sign is accepted and nothing may follow the digits, so "+-2", "2x" and " 2" give 0. A
  // number one above INT64_MAX also gives 0 and is not clamped.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"g", 0}, {"g@", 0}, {"g@12", 12}, {"g@+12", 12}, {"g@-12", -12}, {"g@1@2", 2}, {"g@2x", 0}, {"g@+-2", 0},
      {"g@ 2", 0}, {"g@9223372036854775807", INT64_MAX}, {"g@9223372036854775808", 0},
  };
  for (const auto& [group, generation] : cases) EXPECT_EQ(client_group_generation(group), generation) << group;
}

}  // namespace
}  // namespace olvex::instance::modpack_update
