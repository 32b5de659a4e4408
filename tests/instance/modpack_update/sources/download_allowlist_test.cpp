// The download allowlist: a table of addresses with the answer each must get, which Node's
// built-in WHATWG `URL` (tests/peers/download_allowlist.mjs) must give too, so that the table
// itself is held to a second parser; then the pack walk over the files of an index.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/platform_entries.hpp"
#include "instance/modpack_update/sources/download_allowlist.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

struct AddressCase {
  std::string_view address;
  bool allowed;
};

const std::vector<AddressCase>& address_cases() {
  static const std::vector<AddressCase> cases = {
      // The four hosts, and what around them is not looked at.
      {"https://cdn.modrinth.com/data/AANobbMI/versions/4GyXKCLd/sodium.jar", true},
      {"https://github.com/owner/repo/releases/download/v1/a.jar", true},
      {"https://raw.githubusercontent.com/owner/repo/main/a.jar", true},
      {"https://gitlab.com/owner/repo/-/raw/main/a.jar", true},
      {"https://gitlab.com", true},
      {"https://github.com?x=1#frag", true},
      {"https://github.com/%zz/../a b", true},
      // Letter case of scheme and host.
      {"HTTPS://CDN.MODRINTH.COM/data/a.jar", true},
      {"hTtPs://Raw.GitHubUserContent.Com/a", true},
      // Ports, the default one, an empty one, and ones that do not parse.
      {"https://github.com:8443/a", true},
      {"https://github.com:443/a", true},
      {"https://github.com:0/a", true},
      {"https://github.com:/a", true},
      {"https://cdn.modrinth.com:65536/a", false},
      {"https://cdn.modrinth.com:-1/a", false},
      {"https://cdn.modrinth.com:8x/a", false},
      // User information belongs to the URL, not to the host.
      {"https://user:secret@raw.githubusercontent.com/a", true},
      {"https://@github.com/a", true},
      {"https://evil.example@github.com/a", true},
      {"https://github.com@evil.example/a", false},
      {"https://github.com:443@evil.example/a", false},
      {"https://a@b@github.com/a", true},
      // Subdomains, look-alikes and a trailing dot.
      {"https://api.github.com/a", false},
      {"https://www.gitlab.com/a", false},
      {"https://modrinth.com/a", false},
      {"https://cdn.modrinth.com.evil.example/a", false},
      {"https://evilgithub.com/a", false},
      {"https://github.com./a", false},
      {"https://githubusercontent.com/a", false},
      // Other schemes.
      {"http://cdn.modrinth.com/a", false},
      {"ftp://github.com/a", false},
      {"wss://github.com/a", false},
      {"file://github.com/a", false},
      {"blob:https://github.com/a", false},
      {"https+x://github.com/a", false},
      // Tabs, line breaks, spaces and controls around or inside.
      {"  https://github.com/a \n", true},
      {"\x01https://github.com/a\x1f", true},
      {"https://git\thub.com/a", true},
      {"ht\ntps://github.com/a", true},
      {"https://github.com\r\n/a", true},
      {"https:// github.com/a", false},
      {"https://git hub.com/a", false},
      // Backslashes count as slashes in a special URL, and end its host.
      {"https:\\\\github.com\\a", true},
      {"https:/\\github.com/a", true},
      {"https://github.com\\@evil.example/a", true},
      {"https:github.com/a", true},
      {"https:////github.com/a", true},
      // Percent-encoded hosts are decoded; what they decode to must still be a host.
      {"https://%67ithub.com/a", true},
      {"https://github%2Ecom/a", true},
      {"https://GITHUB%2eCOM/a", true},
      {"https://github.com%2F/a", false},
      {"https://github.com%40evil.example/a", false},
      {"https://github.com%/a", false},
      // Names outside ASCII are mapped as browsers map them.
      {"https://\xEF\xBD\x87\xEF\xBD\x89\xEF\xBD\x94\xEF\xBD\x88\xEF\xBD\x95\xEF\xBD\x82.com/a", true},
      {"https://GIT\xC2\xADHUB.COM/a", true},
      {"https://github\xEF\xBC\x8E" "com/a", true},
      {"https://%EF%BD%87ithub.com/a", true},
      {"https://github.com\xE3\x80\x82/a", false},
      {"https://g\xC3\xAEthub.com/a", false},
      {"https://%FFgithub.com/a", false},
      {"https://xn--github-.com/a", false},
      {"https://git\xE2\x80\x8Bhub.com/a", true},
      {"https://git\xE2\x80\x8Dhub.com/a", false},
      {"https://\xE2\x92\xBC\xE2\x92\xBE\xE2\x93\x89\xE2\x92\xBD\xE2\x93\x8A\xE2\x92\xB7.com/a", true},
      {"https://github.c\xE2\x84\xB4" "m/a", true},
      {"https://github\xE2\x80\xA4" "com/a", false},
      // IP hosts, written every way the parser reads them.
      {"https://140.82.121.3/a", false},
      {"https://0x8c.0x52.0x79.3/a", false},
      {"https://2354214659/a", false},
      {"https://0214.82.121.3/a", false},
      {"https://github.com.1/a", false},
      {"https://[::1]/a", false},
      {"https://[2606:50c0:8000::154]:443/a", false},
      {"https://[::ffff:140.82.121.3]/a", false},
      {"https://[github.com]/a", false},
      // Not absolute URLs at all.
      {"", false},
      {"cdn.modrinth.com/data/a.jar", false},
      {"//github.com/a", false},
      {"/a.jar", false},
      {"https://", false},
      {"https:///", false},
      {"https://:443/a", false},
      {"not a url", false},
  };
  return cases;
}

std::string shown(std::string_view address) { return json::to_compact_string(json::Value(address)); }

TEST(DownloadAllowlistTest, EachAddressGetsItsAnswer) {
  for (const AddressCase& c : address_cases()) {
    EXPECT_EQ(is_allowed_download(c.address), c.allowed) << shown(c.address);
  }
}

TEST(DownloadAllowlistTest, NodeUrlGivesTheSameAnswers) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  json::Value hosts = json::Value::array();
  for (std::string_view host : kDownloadAllowlistHosts) hosts.as_array().push_back(json::Value(host));
  json::Value addresses = json::Value::array();
  for (const AddressCase& c : address_cases()) addresses.as_array().push_back(json::Value(c.address));
  const test::TempDir dir;
  const auto corpus = dir.path() / "corpus.json";
  std::ofstream(corpus, std::ios::binary) << json::to_compact_string(
      json::Value::object({{"hosts", std::move(hosts)}, {"addresses", std::move(addresses)}}));
  const auto answer = test::run_node_json(test::peers_folder() / "download_allowlist.mjs", {corpus.string()});
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->is_array());
  ASSERT_EQ(answer->as_array().size(), address_cases().size());
  for (std::size_t i = 0; i < address_cases().size(); ++i) {
    const AddressCase& c = address_cases()[i];
    EXPECT_EQ(answer->as_array()[i].as_bool(), c.allowed) << shown(c.address);
  }
}

ModrinthFile file(std::vector<std::string> downloads, std::optional<std::string> client = std::nullopt) {
  ModrinthFile f;
  f.path = "mods/x.jar";
  f.downloads = std::move(downloads);
  if (client) f.env = ModrinthFileEnv{*client, "required"};
  return f;
}

TEST(DownloadAllowlistTest, FilesAreCountedOnceAndAddressesListedOnceInFirstOrder) {
  const std::string cdn = "https://cdn.modrinth.com/data/a.jar";
  const std::string mirror = "https://mirror.example/a.jar";
  const std::string other = "http://github.com/b.jar";
  const std::vector<ModrinthFile> files = {
      file({cdn}),
      file({cdn, mirror}, "required"),
      file({mirror, other}, "optional"),
      file({"https://skipped.example/c.jar"}, "unsupported"),
      file({}),
      file({"not a url", mirror}),
      file({"HTTPS://GITHUB.COM/d.jar"}),
  };
  const UnofficialDownloads answer = unofficial_downloads(files);
  EXPECT_EQ(answer.file_count, 3u);
  EXPECT_EQ(answer.addresses, (std::vector<std::string>{mirror, other, "not a url"}));
  EXPECT_EQ(codec::encode_compact(answer).value(),
            R"({"fileCount":3,"addresses":["https://mirror.example/a.jar","http://github.com/b.jar","not a url"]})");
  // Equal only byte for byte: a spelling that parses to the same URL is listed again.
  EXPECT_EQ(unofficial_downloads(std::vector<ModrinthFile>{file({mirror, "HTTPS://MIRROR.EXAMPLE/a.jar"})}).addresses.size(), 2u);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
