// The one download an offer becomes.

#include <gtest/gtest.h>

#include "launcher_update/update_download.hpp"
#include "tasks/net/download_param.hpp"

namespace olvex::launcher_update {
namespace {

VersionMetaInfo offer(std::string file_name, std::string url, std::string fallback = "") {
  return {"1.5.0", std::move(file_name), "notes", "2026-12-01", std::move(url), std::move(fallback)};
}

TEST(UpdateDownloadTest, OneResumableDownloadIntoTheCacheFolder) {
  const std::filesystem::path cache = "/cache/Download";
  auto param = update_download_param(offer("a b.exe", "HTTPS://Mirror.Test/a", "https://github.test/a"), cache);
  ASSERT_TRUE(param) << param.error().message;
  EXPECT_EQ(param->src.text(), "https://mirror.test/a");
  EXPECT_EQ(param->dest, cache / "a b.exe");
  EXPECT_EQ(param->filename, "a b.exe");
  EXPECT_FALSE(param->sha1);
  EXPECT_FALSE(param->custom_headers);
  EXPECT_EQ(param->transfer_options.retry_policy, tasks::net::DownloadRetryPolicy::resumable(2));
  ASSERT_EQ(param->transfer_options.fallback_sources.size(), 1u);
  EXPECT_EQ(param->transfer_options.fallback_sources[0].text(), "https://github.test/a");

  // A second address that is the first once normalised, not https, or no URL is dropped.
  for (const char* fallback : {"https://MIRROR.test/a", "HTTPS://mirror.test/a", "http://github.test/a", "not a url", ""}) {
    auto one = update_download_param(offer("a.exe", "https://mirror.test/a", fallback), cache);
    ASSERT_TRUE(one) << fallback;
    EXPECT_TRUE(one->transfer_options.fallback_sources.empty()) << fallback;
  }
  for (const auto& [file_name, url] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", "https://m.test/a"}, {".", "https://m.test/a"}, {"..", "https://m.test/a"},
           {"C:a.exe", "https://m.test/a"}, {"d/a.exe", "https://m.test/a"}, {"d\\a.exe", "https://m.test/a"},
           {"a.exe", "http://m.test/a"}, {"a.exe", ""}, {"a.exe", "m.test/a"}}) {
    auto refused = update_download_param(offer(file_name, url), cache);
    ASSERT_FALSE(refused) << file_name << " " << url;
    EXPECT_EQ(refused.error().message, "FETCH_ERROR");
  }
}

}  // namespace
}  // namespace olvex::launcher_update
