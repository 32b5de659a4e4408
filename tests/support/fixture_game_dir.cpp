/*
 * Builds the game directory and launcher configuration on disk that tests start from.
 * make_fixture_game_dir copies the checked-in tree, then writes a client jar for each entry of
 * kFixtureInstances, since the copy must have laid out the folders first.
 * strip_campus_instance_to_pending works on such a finished directory and edits one instance in
 * place. Problems are reported through gtest, so these functions belong inside a running test.
 */
#include "support/fixture_game_dir.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::test {

namespace fs = std::filesystem;

// An ASSERT here returns from this function only: the test is marked failed, but the caller goes
// on, so make_fixture_game_dir still tries the remaining jars.
void write_fixture_client_jar(const fs::path& path, std::string_view game_version) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "cannot create " << path;
  const std::string version_json = json::to_compact_string(json::Value::object(
      {{"id", json::Value(std::string(game_version))}, {"name", json::Value(std::string(game_version))}}));
  // The source copies nothing: the text must live until the archive is closed.
  zip_source_t* source = zip_source_buffer(archive, version_json.data(), version_json.size(), 0);
  ASSERT_GE(zip_file_add(archive, "version.json", source, ZIP_FL_OVERWRITE), 0);
  // libzip reads the source and writes the file during the close, so a write error shows up here
  // and not when the entry is added.
  ASSERT_EQ(zip_close(archive), 0);
}

fs::path fixture_version_path(const fs::path& game_dir, const FixtureInstance& instance) {
  return game_dir / "versions" / std::string(instance.folder);
}

fs::path make_fixture_game_dir(const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(dest, ec);
  fs::copy(data_path("game_dir/versions"), dest / "versions", fs::copy_options::recursive, ec);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to answer
  // a path.
  EXPECT_FALSE(ec) << "cannot copy the fixture game directory to " << dest << ": " << ec.message();
  for (const FixtureInstance& instance : kFixtureInstances) {
    const fs::path folder = fixture_version_path(dest, instance);
    // The jar takes its folder's name, not the game version: kFixtureMultiMc gives
    // versions/mmc-pack/mmc-pack.jar, whose version.json names 1.16.5.
    write_fixture_client_jar(folder / (std::string(instance.folder) + ".jar"), instance.game_version);
  }
  return dest;
}

fs::path strip_campus_instance_to_pending(const fs::path& game_dir) {
  const fs::path folder = fixture_version_path(game_dir, kFixtureCampusPending);
  const std::string name(kFixtureCampusPending.folder);
  std::error_code ec;
  fs::remove(folder / (name + ".json"), ec);
  fs::remove(folder / (name + ".jar"), ec);
  std::ifstream in(folder / "olvexcfg.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto record = json::parse(text);
  // Points into `record`, so assigning through it changes the document that is written back below;
  // the record's other members, its id among them, stay as they were read.
  json::Value* origin = record && record->is_object() ? record->find("origin") : nullptr;
  EXPECT_NE(origin, nullptr) << "no origin member in " << folder / "olvexcfg.json";
  if (origin == nullptr) return folder;
  *origin = json::Value::object({{"platform", json::Value("campus")},
                                             {"projectId", json::Value("kelm-survival")},
                                             {"versionId", json::Value("v-2026-12")},
                                             {"gameVersion", json::Value("1.20.1")},
                                             {"loaderType", json::Value("Unknown")}});
  std::ofstream(folder / "olvexcfg.json", std::ios::binary | std::ios::trunc) << json::to_compact_string(*record);
  return folder;
}

// One pair {"Fixture", "/tmp/g"} becomes
// {"localGameDirectories":[{"name":"Fixture","dir":"/tmp/g"}]}; no pairs give an empty array. A
// configuration already there is replaced whole, not merged.
void write_launcher_config(const fs::path& data_home, const std::vector<std::pair<std::string, fs::path>>& game_dirs) {
  std::vector<json::Value> dirs;
  for (const auto& [name, dir] : game_dirs) {
    dirs.push_back(json::Value::object({{"name", json::Value(name)}, {"dir", json::Value(dir.string())}}));
  }
  const json::Value config = json::Value::object({{"localGameDirectories", json::Value(json::Value::Array(std::move(dirs)))}});
  const fs::path file = data_home / "Olvex" / "olvex.conf.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << json::to_compact_string(config);
}

}  // namespace olvex::test
