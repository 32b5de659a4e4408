// The publish tree against a channel that accepts the line request and then goes silent, before
// its head or in the middle of its body: the command ends, once the client's read limit has
// passed, with the client's text of that failure as its error instead of waiting on. The campus client here has a read limit of a fraction of a
// second in place of the launcher's 30 seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/commands/publish_tree.hpp"
#include "instance/modpack_publish/commands/publish_instance_fixture.hpp"

namespace olvex::instance::modpack_publish::commands {
namespace publish_tree_stall_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::http::Reply;

constexpr const char* kLine = "/api/modpacks/projects/pack/lines/1.20.1/fabric";

class PublishTreeStallTest : public testing::PublishInstanceTest {
 protected:
  PublishTreeStallTest() : PublishInstanceTest("olvex-publish-stall") {
    std::ofstream(dir_ / "config" / "a.toml", std::ios::binary) << "a = 1\n";
    handle().state<tasks::net::CampusClient>().client = client(true, 300ms);
  }
};

TEST_F(PublishTreeStallTest, ASilentChannelEndsWithTheClientsTimeOut) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  const std::string url = community_url(kLine);
  const std::vector<Case> cases{
      {"accepted, never answered", Reply{.body = R"({"id":12,"manifest":{}})", .head_delay = 60s},
       "error sending request for url (" + url + ")"},
      {"silent in the middle of the body", Reply{.body = R"({"id":12,"manifest":{}})", .stall_after = 5},
       "request or response body error for url (" + url + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    community.route(kLine, c.reply);
    const auto started = std::chrono::steady_clock::now();
    auto answer = run(prepare_campus_modpack_publish_tree(handle(), "instance-1", std::string("pack")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.error);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
  }
  EXPECT_EQ(community.request_count(kLine), 2u);
  // Nothing was written while the tree waited.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(fs::relative(entry.path(), dir_).generic_string());
  EXPECT_EQ(names, (std::vector<std::string>{"config", "config/a.toml"}));
}

}  // namespace publish_tree_stall_test
}  // namespace olvex::instance::modpack_publish::commands
