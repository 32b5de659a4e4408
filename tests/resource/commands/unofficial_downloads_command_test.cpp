// The unofficial downloads of a Modrinth pack on disk: the fixture pack, edited file by file to
// hold each kind of address, packed at test time; and everything that is not such a pack
// answering no files and no addresses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resource/commands/unofficial_downloads_command.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFixtureIndex = "modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json";
constexpr const char* kEmptyAnswer = R"({"fileCount":0,"addresses":[]})";

// The fixture's index with the downloads of its first files replaced, and the client
// environment of each set as given ("-" removes "env").
std::string edited_index(const std::vector<std::pair<std::vector<std::string>, std::string>>& edits) {
  auto index = json::parse(test::read_data_file(kFixtureIndex));
  EXPECT_TRUE(index);
  json::Value::Array& files = index->find("files")->as_array();
  EXPECT_GE(files.size(), edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const auto& [downloads, client] = edits[i];
    json::Value list = json::Value::array();
    for (const std::string& address : downloads) list.as_array().push_back(json::Value(address));
    *files[i].find("downloads") = std::move(list);
    if (client == "-") {
      files[i].as_object().erase("env");
    } else if (!client.empty()) {
      *files[i].find("env")->find("client") = json::Value(client);
    }
  }
  return json::to_compact_string(*index);
}

class UnofficialDownloadsCommandTest : public ::testing::Test {
 protected:
  std::string listed(const fs::path& path) {
    auto joined = shell_.runtime->spawn(list_local_modpack_unofficial_downloads(path)).wait();
    if (!joined) return "task failed";
    if (!*joined) return "error: " + joined->error();
    return codec::encode_compact(**joined).value();
  }

  test::TempDir dir_;
  shell::test::TestShell shell_;
};

TEST_F(UnofficialDownloadsCommandTest, APackOnTheCdnAloneHasNone) {
  const fs::path pack = test::write_zip(dir_.path() / "pack.mrpack",
                                        {{"modrinth.index.json", test::read_data_file(kFixtureIndex)},
                                         {"overrides/config/a.toml", "a = 1\n"}});
  EXPECT_EQ(listed(pack), kEmptyAnswer);
}

TEST_F(UnofficialDownloadsCommandTest, FilesAndAddressesInIndexOrder) {
  const std::string cdn = "https://cdn.modrinth.com/data/a.jar";
  const std::string mirror = "https://mirror.example/a.jar";
  const std::string index = edited_index({
      {{cdn, mirror}, ""},                                        // one allowed, one not: counted once
      {{"https://files.example/shared.jar"}, ""},                 // shared by two files: listed once
      {{"https://files.example/shared.jar"}, "optional"},
      {{"http://cdn.modrinth.com/data/b.jar"}, ""},               // "http" on an allowlist host
      {{"https://skipped.example/c.jar"}, "unsupported"},         // not used by the client
      {{"https://no-env.example/d.jar"}, "-"},                    // no "env": checked
      {{"HTTPS://GITHUB.COM:8443/e.jar", "https://RAW.githubusercontent.com/f"}, "required"},
      {{"https://api.github.com/g.jar"}, ""},                     // a subdomain
      {{"not a url"}, ""},                                        // listed as written
      {{}, ""},                                                   // no addresses
  });
  const fs::path pack = test::write_zip(dir_.path() / "pack.mrpack", {{"modrinth.index.json", index}});
  EXPECT_EQ(listed(pack),
            R"({"fileCount":7,"addresses":["https://mirror.example/a.jar","https://files.example/shared.jar",)"
            R"("http://cdn.modrinth.com/data/b.jar","https://no-env.example/d.jar","https://api.github.com/g.jar",)"
            R"("not a url"]})");
}

TEST_F(UnofficialDownloadsCommandTest, AnythingButAReadableModrinthPackHasNone) {
  const fs::path d = dir_.path();
  const std::string unofficial = edited_index({{{"https://mirror.example/a.jar"}, ""}});
  test::write_zip(d / "curseforge.zip", {{"manifest.json", test::read_data_file("modpacks/the-client-mods-1.18.1-2.0.0-fabric.manifest.json")}});
  test::write_zip(d / "nested.zip", {{"pack/modrinth.index.json", unofficial}});
  test::write_zip(d / "upper.zip", {{"Modrinth.Index.json", unofficial}});
  test::write_zip(d / "broken.mrpack", {{"modrinth.index.json", unofficial.substr(0, unofficial.size() / 2)}});
  test::write_zip(d / "array.mrpack", {{"modrinth.index.json", "[]"}});
  {
    std::ofstream text(d / "notes.txt");
    text << "https://mirror.example/a.jar\n";
  }
  fs::create_directories(d / "folder.mrpack");
  for (const char* name : {"curseforge.zip", "nested.zip", "upper.zip", "broken.mrpack", "array.mrpack", "notes.txt",
                           "folder.mrpack", "missing.mrpack"}) {
    EXPECT_EQ(listed(d / name), kEmptyAnswer) << name;
  }
  // The same index at the archive's root is read.
  test::write_zip(d / "good.mrpack", {{"modrinth.index.json", unofficial}});
  EXPECT_EQ(listed(d / "good.mrpack"), R"({"fileCount":1,"addresses":["https://mirror.example/a.jar"]})");
}

}  // namespace
}  // namespace olvex::resource::commands
