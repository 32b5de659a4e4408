// The update check's file choice, addresses and answer against the running version, and the
// check against a loopback release service.

#include <gtest/gtest.h>

#include "launcher_update/update_asset.hpp"
#include "launcher_update/update_check.hpp"
#include "support/http/async_runner.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/net/client.hpp"

namespace olvex::launcher_update {
namespace {

LauncherReleaseAsset asset(std::string name, std::string kind = "setup") {
  return {std::move(name), std::move(kind), {"https://github.test/x", "https://mirror.test/x"}, std::nullopt};
}

TEST(UpdateAssetTest, TheFirstFittingFileOfTheWantedKind) {
  const struct {
    std::vector<LauncherReleaseAsset> assets;
    const char* os;
    const char* arch;
    bool portable;
    const char* chosen;  // nullptr: none fits
  } cases[] = {
      {{asset("app_1.5.0_x64-setup.exe", "Setup")}, "windows", "x86_64", false, "app_1.5.0_x64-setup.exe"},
      {{asset("APP_1.5.0_X64-SETUP.EXE")}, "windows", "x86_64", false, "APP_1.5.0_X64-SETUP.EXE"},
      {{asset("app_1.5.0_x64-setup.msi")}, "windows", "x86_64", false, nullptr},
      {{asset("a/app_x64.exe"), asset("a\\app_x64.exe"), asset(".."), asset("C:app_x64.exe")}, "windows", "x86_64",
       false, nullptr},
      {{asset("app_x86_64.exe"), asset("app_i686.exe")}, "windows", "x86", false, "app_x86_64.exe"},
      {{asset("app_amd64.exe", "portable"), asset("app_x64.exe", "setup")}, "windows", "x86_64", false, "app_x64.exe"},
      {{asset("app_x64.exe", "setup"), asset("app_x64.exe", "installer")}, "windows", "x86_64", true, nullptr},
      {{asset("olvex-linux-aarch64", "portable"), asset("olvex-linux-arm64", "portable")}, "linux", "aarch64", true,
       "olvex-linux-aarch64"},
      {{asset("olvex-Darwin-arm64.dmg")}, "macos", "aarch64", false, "olvex-Darwin-arm64.dmg"},
      {{asset("olvex-freebsd-riscv64")}, "freebsd", "riscv64", false, "olvex-freebsd-riscv64"},
      {{asset("olvex-linux-x86_64")}, "", "", false, "olvex-linux-x86_64"},
      {{}, "linux", "x86_64", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto chosen = select_update_asset(c.assets, c.os, c.arch, c.portable);
    if (c.chosen == nullptr) {
      EXPECT_FALSE(chosen) << c.os << " " << c.arch << ": " << chosen->name;
    } else {
      ASSERT_TRUE(chosen) << c.chosen;
      EXPECT_EQ(chosen->name, c.chosen);
    }
  }
}

TEST(UpdateAssetTest, MirrorFirstGithubSecondOnlyOverHttps) {
  const struct {
    const char* github;
    const char* mirror;
    const char* primary;  // nullptr: no address
    const char* fallback;
  } cases[] = {
      {"https://g.test/a", "http://m.test/a", "https://g.test/a", ""},
      {"https://g.test/a", "https://m.test/a", "https://m.test/a", "https://g.test/a"},
      {"HTTPS://M.TEST/a", "https://m.test/a", "https://m.test/a", ""},
      {"", "https://m.test/a b", "https://m.test/a%20b", ""},
      {"ftp://g.test/a", "not a url", nullptr, ""},
      {"", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto addresses = update_addresses({c.github, c.mirror});
    if (c.primary == nullptr) {
      EXPECT_FALSE(addresses) << c.github;
      continue;
    }
    ASSERT_TRUE(addresses) << c.github;
    EXPECT_EQ(addresses->primary, c.primary);
    EXPECT_EQ(addresses->fallback, c.fallback);
  }
}

const PlatformFacts kLinuxPortable{"linux", "x86_64", true};

LauncherLatestRelease release(std::string tag) {
  return {std::move(tag), "notes", "2026-12-01", {asset("olvex-linux-x86_64", "portable")}};
}

TEST(UpdateCheckTest, OfferUpToDateOrNothingAgainstTheRunningVersion) {
  const struct {
    const char* running;
    const char* tag;
    const char* answered;  // the version of the answer
  } cases[] = {
      {"1.4.2", "v1.4.2", "up2date"},
      {"1.4.2", "1.5.0", "1.5.0"},
      {"1.4.2", "1.3.0", ""},
      {"1.4.2", " vv1.5.0 ", "1.5.0"},
      {"1.4.2", "V1.5.0", ""},
      {"1.5.0-beta.1", "1.5.0", "1.5.0"},
      {"1.5.0", "1.5.0+build.7", "1.5.0+build.7"},
      {"v1.4.2", "1.5.0", ""},
      {"1.4", "1.5.0", ""},
  };
  for (const auto& c : cases) {
    const VersionMetaInfo answer = offer_against(c.running, candidate_of(release(c.tag), kLinuxPortable));
    EXPECT_EQ(answer.version, c.answered) << c.running << " against " << c.tag;
    if (answer.version == c.tag || answer.version == "1.5.0") {
      EXPECT_EQ(answer, (VersionMetaInfo{answer.version, "olvex-linux-x86_64", "notes", "2026-12-01",
                                         "https://mirror.test/x", "https://github.test/x"}));
    } else {
      EXPECT_EQ(answer.file_name, "");
    }
  }
  // A chosen file without an https address ends the check; a later one is not tried.
  LauncherLatestRelease no_address = release("1.5.0");
  no_address.assets.front().downloads = {"http://g.test/x", ""};
  no_address.assets.push_back(asset("olvex-linux-x86_64-2", "portable"));
  EXPECT_FALSE(candidate_of(no_address, kLinuxPortable));
}

TEST(UpdateCheckTest, OnlyASixtyFourDigitDigestIsKept) {
  const std::string digest(64, 'A');
  const struct {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  } cases[] = {{digest, std::string(64, 'a')}, {std::string(63, 'a'), std::nullopt},
               {std::string(63, 'a') + "g", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    LauncherLatestRelease r = release("1.5.0");
    r.assets.front().sha256 = c.given;
    const auto candidate = candidate_of(r, kLinuxPortable);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->sha256, c.kept);
  }
}

TEST(UpdateCheckTest, EveryFaultOfTheServiceIsAFetchError) {
  using namespace test::http;
  TestServer server;
  test::ScopedEndpoints scoped([&](utils::addresses::Endpoints& table) { table.community_web = server.origin(); });
  AsyncRunner runner;
  auto client = tasks::net::HttpClient::build(runner.executor(), {});
  ASSERT_TRUE(client);
  const auto check = [&] { return runner.run(find_launcher_update(*client, kLinuxPortable)); };

  server.route("/api/launcher/latest", [](const RecordedRequest& request) {
    EXPECT_EQ(request.header("accept"), "application/json");
    return json_reply(R"({"tag":"v1.5.0","assets":[{"name":"olvex-linux-x86_64","kind":"portable",)"
                            R"("downloads":{"github":"https://github.test/x"}}]})");
  });
  auto found = check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->offer.version, "1.5.0");
  EXPECT_EQ((*found)->offer.download_url, "https://github.test/x");

  for (int status : {404, 500}) {
    server.route("/api/launcher/latest", [status](const RecordedRequest&) { return json_reply(R"({"tag":"1.5.0"})", status); });
    auto answer = check();
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error().message, "FETCH_ERROR");
  }
  server.route("/api/launcher/latest", [](const RecordedRequest&) { return json_reply("<html>"); });
  EXPECT_FALSE(check());
  // No file fits: no failure, nothing to offer.
  server.route("/api/launcher/latest", [](const RecordedRequest&) { return json_reply(R"({"tag":"1.5.0"})"); });
  auto nothing = check();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace olvex::launcher_update
