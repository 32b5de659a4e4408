// Writing the export archive: order, one time, the partial file and its rename, the failure
// texts, and the same bytes whatever the number of threads.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/modpack_archive.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_inspect.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1714979290;  // 2024-05-06 07:08:10 UTC

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ModpackArchiveTest : public ::testing::Test {
 protected:
  ModpackArchiveTest() {
    fs::create_directories(source_ / "mods");
    fs::create_directories(source_ / "folder");
    for (int i = 0; i < 12; ++i) {
      std::string content;
      for (int j = 0; j < 2000 * (i + 1); ++j) content += std::to_string(i * j) + ",";
      const std::string name = "mods/m" + std::to_string(i) + ".jar";
      std::ofstream(source_ / name, std::ios::binary) << content;
      contents_.push_back(content);
      plan_.files.push_back({"overrides/" + name, source_ / name});
    }
    // Larger than what is deflated ahead: the writer streams it between the others.
    std::string big(9u << 20, 'b');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i % 251);
    std::ofstream(source_ / "big.bin", std::ios::binary) << big;
    contents_.insert(contents_.begin() + 5, big);
    plan_.files.insert(plan_.files.begin() + 5, FileEntry{"overrides/big.bin", source_ / "big.bin"});
    plan_.memory = {{"modrinth.index.json", "{}"}, {".packignore", ""}};
  }
  test::TempDir dir_{"olvex-modpack-archive"};
  fs::path source_ = dir_.path() / "instance";
  fs::path save_ = dir_.path() / "out.zip";
  ModpackArchivePlan plan_;
  std::vector<std::string> contents_;
};

TEST_F(ModpackArchiveTest, EntriesInOrderWithOneTimeAndTheSameBytesOnAnyThreadCount) {
  ASSERT_TRUE(write_modpack_archive(save_, plan_, kNow, 1));
  const std::string serial = file_bytes(save_);
  EXPECT_FALSE(fs::exists(partial_archive_path(save_)));
  const test::InspectedZip zip = test::inspect_zip(save_);
  ASSERT_TRUE(zip.readable) << zip.raw;
  EXPECT_EQ(zip.bad_entry, std::nullopt);
  EXPECT_EQ(zip.dates, std::vector<std::string>{"[2024, 5, 6, 7, 8, 10]"});
  EXPECT_TRUE(zip.dirs.empty());
  EXPECT_EQ(zip.methods, std::vector<std::uint64_t>{8});
  ASSERT_EQ(zip.entries.size(), 2 + plan_.files.size());
  EXPECT_EQ(zip.entries[0].name, "modrinth.index.json");
  EXPECT_EQ(zip.entries[1].name, ".packignore");
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    EXPECT_EQ(zip.entries[2 + i].name, plan_.files[i].name);
    EXPECT_EQ(zip.entries[2 + i].sha1, test::sha1_hex(contents_[i])) << plan_.files[i].name;
  }
  EXPECT_EQ(test::unzip_test_failures(save_), "");

  for (unsigned threads : {2u, 4u, 16u}) {
    ASSERT_TRUE(write_modpack_archive(save_, plan_, kNow, threads)) << threads;
    EXPECT_TRUE(file_bytes(save_) == serial) << threads;
  }
}

TEST_F(ModpackArchiveTest, FailuresKeepTheOldFileAndLeaveNoPartialOne) {
  const std::string old = "an older export";
  struct Case {
    const char* label;
    FileEntry extra;  // appended after the good files
    std::string error;
  };
  const FileEntry& first = plan_.files.front();
  for (const Case& c : std::vector<Case>{
           {"duplicate", first, "Failed to create archive entry: duplicate entry name: " + first.name},
           {"folder", {"overrides/folder", source_ / "folder"},
            "Failed to open " + (source_ / "folder").string() + ": Is a directory (os error 21)"},
           {"missing", {"overrides/gone", source_ / "gone"},
            "Failed to open " + (source_ / "gone").string() + ": No such file or directory (os error 2)"},
       }) {
    for (unsigned threads : {1u, 4u}) {
      std::ofstream(save_, std::ios::binary) << old;
      ModpackArchivePlan plan = plan_;
      plan.files.push_back(c.extra);
      auto written = write_modpack_archive(save_, plan, kNow, threads);
      ASSERT_FALSE(written) << c.label;
      EXPECT_EQ(written.error(), c.error) << c.label << " with " << threads;
      EXPECT_EQ(file_bytes(save_), old) << c.label;
      EXPECT_FALSE(fs::exists(partial_archive_path(save_))) << c.label;
    }
  }
  ModpackArchivePlan duplicate_memory = plan_;
  duplicate_memory.memory.push_back({".packignore", ""});
  auto written = write_modpack_archive(save_, duplicate_memory, kNow, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to create archive entry: duplicate entry name: .packignore");

  written = write_modpack_archive(dir_.path() / "no/such/out.zip", plan_, kNow, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to create modpack archive: No such file or directory (os error 2)");
  // A save path that is a folder: everything is written, only the last step fails.
  fs::create_directories(dir_.path() / "taken.zip/inside");
  written = write_modpack_archive(dir_.path() / "taken.zip", plan_, kNow, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().rfind("Failed to finalize modpack archive: ", 0), 0u) << written.error();
  EXPECT_FALSE(fs::exists(partial_archive_path(dir_.path() / "taken.zip")));
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
