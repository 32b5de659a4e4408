// The publish file diff in process, where the base copy's store can be made to meet a full disk:
// the previous content is downloaded, its store fails with ENOSPC, and the call answers that the
// previous release is unavailable with neither its temporary folder nor a part of a base copy
// left behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/commands/publish_file_diff.hpp"
#include "instance/modpack_publish/commands/publish_instance_fixture.hpp"
#include "support/digest.hpp"
#include "support/hooked_file_ops.hpp"
#include "utils/zip/crc32.hpp"

namespace olvex::instance::modpack_publish::commands {
namespace publish_file_diff_test {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::static_file;

class PublishFileDiffTest : public testing::PublishInstanceTest {
 protected:
  PublishFileDiffTest() : PublishInstanceTest("olvex-publish-diff") {}

  void publish(const std::string& path, const std::string& content) {
    const std::string sha1 = test::sha1_hex(content);
    community.route("/api/modpacks/versions/7",
                    json_reply(R"({"id":7,"version_number":"0.7","game_version":"1.20.1","loader_type":"fabric",)"
                               R"("loader_version":"0.14.21","manifest":{"format":"olvex.modpack/3","files":[{"path":")" +
                               path + R"(","size":)" + std::to_string(content.size()) + R"(,"sha1":")" + sha1 +
                               R"(","source":{"kind":"pack"}}]}})"));
    const std::uint32_t crc = utils::zip::crc32_update(0, content.data(), content.size());
    community.route("/api/modpacks/versions/7/locate",
                    json_reply(R"({"packs":[{"id":7,"url":")" + storage_url("/p7") +
                               R"(","method":"GET","headers":{}}],"entries":{")" + sha1 +
                               R"(":{"pack":7,"data_offset":0,"compress_type":0,"compressed_size":)" +
                               std::to_string(content.size()) + R"(,"size":)" + std::to_string(content.size()) +
                               R"(,"crc32":)" + std::to_string(crc) + "}}}"));
    storage.route("/p7", static_file(content));
  }
};

TEST_F(PublishFileDiffTest, AFullDiskAtTheStoreLeavesNothingBehind) {
  const std::string previous = "a = 1\nb = 2\n";
  std::ofstream(dir_ / "config/a.toml", std::ios::binary) << "a = 1\nb = 3\n";
  publish("config/a.toml", previous);
  std::size_t refused = 0;
  test::HookedFileOps full_disk([&](const test::FileStep& step) -> std::optional<int> {
    if (step.kind != test::FileStep::Kind::CreateFile || step.path.parent_path().filename() != "base") return std::nullopt;
    ++refused;
    return ENOSPC;
  });
  const PublishDiffRequest request{"instance-1", "config/a.toml", test::sha1_hex(previous), "7", "pack"};
  auto answer = run(diff_campus_modpack_publish_file(handle(), request, full_disk));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE");
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(storage.request_count("/p7"), 1u);
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / ".olvex-update")) {
    const std::string name = fs::relative(entry.path(), dir_ / ".olvex-update").generic_string();
    EXPECT_TRUE(name == "base" || name == "remote" || name.starts_with("remote/")) << name;
  }

  // With room again the same call stores the copy and answers the hunks.
  auto stored = run(diff_campus_modpack_publish_file(handle(), request));
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_TRUE(stored->hunks);
  EXPECT_EQ(stored->hunks->size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / ".olvex-update/base" / test::sha1_hex(previous)));
}

}  // namespace publish_file_diff_test
}  // namespace olvex::instance::modpack_publish::commands
