// The injector agent kept current from the release metadata of both download sources, served
// over TLS by loopback fakes.

#include <gtest/gtest.h>

#include <csignal>
#include <zlib.h>

#include "account/injector_jar.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/shell_test_app.hpp"
#include "support/digest.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::Reply;
using test::http::status_reply;

void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, unsigned long v) {
  put16(out, static_cast<unsigned>(v & 0xFFFF));
  put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// A stored (uncompressed) archive of one manifest entry.
std::string injector_jar_with_manifest(const std::string& manifest) {
  const std::string name = "META-INF/MANIFEST.MF";
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(manifest.data()), static_cast<uInt>(manifest.size()));
  std::string out;
  put32(out, 0x04034b50);
  put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, crc); put32(out, manifest.size()); put32(out, manifest.size());
  put16(out, static_cast<unsigned>(name.size())); put16(out, 0);
  out += name;
  out += manifest;
  const std::size_t directory = out.size();
  put32(out, 0x02014b50);
  put16(out, 0x031E); put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, crc); put32(out, manifest.size()); put32(out, manifest.size());
  put16(out, static_cast<unsigned>(name.size())); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, 0100644ul << 16); put32(out, 0);
  out += name;
  const std::size_t directory_size = out.size() - directory;
  put32(out, 0x06054b50);
  put16(out, 0); put16(out, 0); put16(out, 1); put16(out, 1);
  put32(out, directory_size); put32(out, directory); put16(out, 0);
  return out;
}

class InjectorJarTest : public ::testing::Test {
 protected:
  InjectorJarTest()
      : official_(options()), mirror_(options()), app_(shell_.build()) {
    // The TLS fake writes with SSL_write; a client that has stopped reading must not end the
    // test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ca_.write_certificate(shell_.home.path() / "ca.pem");
    utils::addresses::Endpoints table;
    table.authlib_injector = "https://injector.test";
    table.bmclapi = "https://mirror.test";
    utils::addresses::override_endpoints(table);
    tasks::net::ClientOptions client;
    client.routing = tasks::net::Routing{
        {"injector.test:443:127.0.0.1:" + std::to_string(official_.port()),
         "mirror.test:443:127.0.0.1:" + std::to_string(mirror_.port())},
        shell_.home.path() / "ca.pem"};
    auto app = app_.handle();
    app.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(client)).value());
    app.managed().emplace<launcher_config::ManagedLauncherConfig>();
    // Official first.
    app.state<launcher_config::ManagedLauncherConfig>().lock().value()->download.source.strategy = "official";
    official_.route("/jar/new.jar", status_reply(200, {}, new_jar_));
  }
  ~InjectorJarTest() override { utils::addresses::override_endpoints({}); }

  test::http::TestServer::Options options() {
    test::http::TestServer::Options o;
    o.ca = &ca_;
    o.names = {"injector.test", "mirror.test"};
    return o;
  }
  std::string latest(const std::string& version, const std::optional<std::string>& sha,
                     const std::string& url = "https://injector.test/jar/new.jar") const {
    std::string body = R"({"version":")" + version + R"(","download_url":")" + url + "\"";
    if (sha) body += R"(,"checksums":{"sha256":")" + *sha + R"("})";
    return body + "}";
  }
  fs::path jar() const { return get_authlib_injector_jar_path(app_.handle()).value(); }
  std::string ensure() {
    auto done = shell_.runtime->block_on(ensure_authlib_injector_jar(app_.handle()));
    EXPECT_TRUE(done);
    return *done ? std::string("(success)") : done->error().message;
  }

  test::http::TestCertificateAuthority ca_;
  test::http::TestServer official_;
  test::http::TestServer mirror_;
  shell::test::TestShell shell_;
  shell::App app_;
  const std::string new_jar_ = injector_jar_with_manifest("Manifest-Version: 1.0\r\nImplementation-Version: 1.2.5\r\n");
};

TEST(InjectorManifest, TheVersionLineIsReadUpToASecondColon) {
  struct Case {
    const char* manifest;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"Manifest-Version: 1.0\nImplementation-Version: 1.2.5\n", "1.2.5"},
      {"Implementation-Version:1.2.5\r\n", "1.2.5"},
      {"Implementation-Version:  1.2.5 : extra\n", "1.2.5"},
      {"X: 1\n Implementation-Version: 9\n", std::nullopt},
      {"Implementation-Version: 1\nImplementation-Version: 2\n", "1"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(manifest_implementation_version(c.manifest), c.version) << c.manifest;
}

TEST_F(InjectorJarTest, AMissingOrOutdatedJarIsDownloadedVerifiedAndKept) {
  official_.route("/artifact/latest.json", status_reply(404));
  mirror_.route("/mirrors/authlib-injector/artifact/latest.json", json_reply(latest("1.2.5", test::sha256_hex(new_jar_))));
  EXPECT_EQ(ensure(), "(success)") << "the mirror answers after the official 404";
  EXPECT_EQ(testing::read_text(jar()), new_jar_);
  EXPECT_EQ(testing::read_text(jar().string() + ".sha256"), test::sha256_hex(new_jar_) + "\n");
  EXPECT_EQ(official_.request_count("/jar/new.jar"), 1u);

  EXPECT_EQ(ensure(), "(success)");
  EXPECT_EQ(official_.request_count("/jar/new.jar"), 1u) << "the same version is not fetched again";

  // A newer local version counts as different; a file that is no archive is replaced.
  for (const std::string& local : {injector_jar_with_manifest("Implementation-Version: 9.0\n"), std::string("junk")}) {
    testing::write_text(jar(), local);
    EXPECT_EQ(ensure(), "(success)");
    EXPECT_EQ(testing::read_text(jar()), new_jar_);
  }
}

TEST_F(InjectorJarTest, ABadReleaseLeavesTheOldJarInPlace) {
  const std::string old_jar = injector_jar_with_manifest("Implementation-Version: 1.0\n");
  official_.route("/jar/broken.jar", status_reply(500, {}, "oops"));
  official_.route("/jar/plain.jar", status_reply(200, {}, new_jar_));
  struct Case {
    std::string name;
    std::string latest;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no checksum", latest("1.2.5", std::nullopt), "PARSE_ERROR"},
      {"no download address", R"({"version":"1.0","checksums":{"sha256":"00"}})", "PARSE_ERROR"},
      {"digest mismatch", latest("1.2.5", std::string(64, 'a')), "NETWORK_ERROR"},
      {"server error", latest("1.2.5", test::sha256_hex(new_jar_), "https://injector.test/jar/broken.jar"), "NETWORK_ERROR"},
      {"plain http download", latest("1.2.5", test::sha256_hex(new_jar_), official_.url("/jar/plain.jar")), "NETWORK_ERROR"},
      {"not json", "<html>", "PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    testing::write_text(jar(), old_jar);
    official_.route("/artifact/latest.json", json_reply(c.latest));
    EXPECT_EQ(ensure(), c.error) << c.name;
    EXPECT_EQ(testing::read_text(jar()), old_jar) << c.name;
  }
  EXPECT_EQ(mirror_.requests().size(), 0u) << "a 2xx answer of the first source ends the search";
}

TEST_F(InjectorJarTest, WithoutAnAnsweringSourceAVerifiedJarCountsAsCurrent) {
  official_.stop();
  EXPECT_EQ(ensure(), "NETWORK_ERROR") << "no jar yet; the mirror is not tried";
  EXPECT_EQ(mirror_.requests().size(), 0u);
  testing::write_text(jar(), new_jar_);
  testing::write_text(jar().string() + ".sha256", test::sha256_hex(new_jar_) + "\n");
  EXPECT_EQ(ensure(), "(success)");
  testing::write_text(jar(), new_jar_ + "changed");
  EXPECT_EQ(ensure(), "NETWORK_ERROR") << "a jar that no longer matches its digest";
}

TEST_F(InjectorJarTest, NoSourceWithTheReleaseIsNoDownloadApi) {
  official_.route("/artifact/latest.json", status_reply(404));
  mirror_.route("/mirrors/authlib-injector/artifact/latest.json", status_reply(503));
  EXPECT_EQ(ensure(), "NO_DOWNLOAD_API");
  EXPECT_FALSE(fs::exists(jar()));
}

}  // namespace
}  // namespace olvex::account
