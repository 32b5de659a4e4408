// A download scheduled by a page runs through the running launcher's task monitor and download
// engine: a loopback TLS fake serves the file, the launcher trusts it through OLVEX_CA_FILE.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/digest.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// Serves a generated file under a made-up host name, asks the launcher to download it and follows
// the task group's events until it completes. The server, its certificate on disk and the routing
// entry must be ready before the launcher starts, as they reach it through the environment. At the
// end the file on disk is compared with the bytes served.
TEST(DownloadThroughHostTest, APageDownloadEndsCompletedWithTheRightBytesInPlace) {
  TestCertificateAuthority ca;
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {"files.example.org"}});
  const std::string body = pattern_bytes(3'000'000);
  server.route("/blob.bin", static_file(body));

  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path ca_dir = fs::temp_directory_path() / ("olvex-download-ca-" + std::to_string(::getpid()));
  fs::create_directories(ca_dir);
  const fs::path ca_file = ca.write_certificate(ca_dir / "ca.pem");
  test::HostDriver::Options options;
  options.background_tasks = true;  // the task monitor loop is one of them
  // An entry reads host:port:target:port, so the URL's default HTTPS port 443 leads to whatever
  // free port the server was given.
  options.env = {{"OLVEX_CONNECT_TO", "files.example.org:443:127.0.0.1:" + std::to_string(server.port()) +
                                          ",::127.0.0.1:1"},
                 {"OLVEX_CA_FILE", ca_file.string()}};
  test::HostDriver host(options);

  const fs::path dest = fs::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex" / "Download" / "blob.bin";
  auto args = json::parse(R"({"taskGroup":"t","withTimestamp":false,"params":[{"taskType":"download",)"
                          R"("src":"https://files.example.org/blob.bin","dest":")" +
                          dest.string() + R"(","sha1":")" + test::sha1_hex(body) + R"("}]})");
  ASSERT_TRUE(args);
  auto scheduled = host.call("schedule_progressive_task_group", *args);
  ASSERT_TRUE(scheduled.ok) << json::to_compact_string(scheduled.value) << host.err_text();

  bool completed = false;
  // The loop also ends when no further event comes; completed tells that case from success.
  while (auto event = host.wait_event("task:group-update")) {
    const json::Value* payload = event->find("payload");
    ASSERT_NE(payload, nullptr);
    const std::string what = payload->find("event")->as_string();
    if (what == "Completed") {
      completed = true;
      break;
    }
    ASSERT_NE(what, "Failed") << json::to_compact_string(*event);
  }
  ASSERT_TRUE(completed) << host.err_text();
  auto written = utils::read_file(dest);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, body);
  // concat changes the path it is called on, so a copy is made and dest keeps its name. The name
  // looked for is blob.bin.part.
  EXPECT_FALSE(fs::exists(fs::path(dest).concat(".part")));

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  fs::remove_all(ca_dir);
}

}  // namespace
}  // namespace olvex::lib
