// Writing the export archive: order, one time, the partial file and its rename, the failure
// texts, and the same bytes whatever the number of threads.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Larger than the budget the tests give: the writer streams it between the others.
    std::string big(3u << 20, 'b');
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

  // A budget below the big file, one that holds a few files at a time, and the default.
  for (std::uint64_t budget : {std::uint64_t{2} << 20, std::uint64_t{100000}, kDefaultAheadBudget}) {
    for (unsigned threads : {2u, 4u, 16u}) {
      ASSERT_TRUE(write_modpack_archive(save_, plan_, kNow, threads, budget)) << threads;
      EXPECT_TRUE(file_bytes(save_) == serial) << threads << " threads, budget " << budget;
    }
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
           // Opens, but its first read fails.
           {"unreadable", {"overrides/mem", "/proc/self/mem"},
            "Failed to write /proc/self/mem: Input/output error (os error 5)"},
       }) {
    for (unsigned threads : {1u, 4u}) {
      std::ofstream(save_, std::ios::binary) << old;
      ModpackArchivePlan plan = plan_;
      plan.files.push_back(c.extra);
      auto written = write_modpack_archive(save_, plan, kNow, threads, std::uint64_t{2} << 20);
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
  // A save path (or partial file) that is no regular file is refused before anything is
  // written, and stays what it was: a rename over it would replace a device or a FIFO.
  const fs::path folder = dir_.path() / "taken.zip";
  fs::create_directories(folder / "inside");
  const fs::path fifo = dir_.path() / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path fifo_part = dir_.path() / "parted.zip";
  ASSERT_EQ(::mkfifo(partial_archive_path(fifo_part).c_str(), 0644), 0);
  struct Refusal {
    fs::path save;
    fs::path stays;  // the entry that must keep its kind
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {folder, folder, "Failed to create modpack archive: Is a directory (os error 21)"},
      {fifo, fifo, "Failed to create modpack archive: Invalid argument (os error 22)"},
      // Opened without blocking: no reader makes the open fail at once instead of waiting.
      {fifo_part, partial_archive_path(fifo_part),
       "Failed to create modpack archive: No such device or address (os error 6)"},
  };
  for (const Refusal& c : refusals) {
    const fs::file_type kind = fs::symlink_status(c.stays).type();
    written = write_modpack_archive(c.save, plan_, kNow, 1);
    ASSERT_FALSE(written) << c.save;
    EXPECT_EQ(written.error(), c.error) << c.save;
    EXPECT_EQ(fs::symlink_status(c.stays).type(), kind) << c.save;
  }
  EXPECT_FALSE(fs::exists(partial_archive_path(folder)));
  EXPECT_FALSE(fs::exists(partial_archive_path(fifo)));
  EXPECT_FALSE(fs::exists(fifo_part));
}

TEST_F(ModpackArchiveTest, ASecondExportToTheSamePathNeverWritesIntoTheFirstOnesFile) {
  // What a running export holds: its partial file, locked.
  const fs::path part = partial_archive_path(save_);
  std::ofstream(part, std::ios::binary) << "half of another export";
  std::ofstream(save_, std::ios::binary) << "previous";
  const int held = ::open(part.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto written = write_modpack_archive(save_, plan_, kNow, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to create modpack archive: Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(file_bytes(part), "half of another export");
  EXPECT_EQ(file_bytes(save_), "previous");
  ::close(held);
  // A partial file nobody holds (a crashed export's) is simply written over.
  ASSERT_TRUE(write_modpack_archive(save_, plan_, kNow, 1));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(test::inspect_zip(save_).readable);
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
