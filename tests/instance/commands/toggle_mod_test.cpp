/*
 * Checks that mods are switched on and off by renaming their files with a ".disabled" suffix, and
 * that no rename ever replaces an existing file. The cases run on real files in temporary folders
 * and compare names together with contents, so a lost or overwritten mod shows up. The last test
 * goes one level lower and hands the rename helper a set of file operations that cannot do a
 * no-replace rename, to force its other path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/commands/local_mod_commands.hpp"
#include "instance/helpers/mods/no_replace_rename.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on.
void write_mod(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Joins name and content, as in "x.jar=bytes", so that one comparison covers both.
std::vector<std::string> mod_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& [name, content] : test::tree_listing(dir)) out.push_back(name + "=" + content);
  return out;
}

TEST(ToggleModTest, RenamesByTheDisabledSuffix) {
  struct Case {
    std::string file;
    bool enable;
    std::string after;
  };
  // Enabling strips every trailing ".disabled" and succeeds without a change when there is none;
  // disabling appends one more even if the file already has it. The suffix is matched by exact
  // case, the extension need not be .jar, and a name that is not valid UTF-8 has to survive
  // unchanged.
  const std::vector<Case> cases = {
      {"x.jar.disabled", true, "x.jar"},
      {"x.jar.disabled.disabled", true, "x.jar"},
      {"x.jar", true, "x.jar"},
      {"x.jar", false, "x.jar.disabled"},
      {"x.jar.disabled", false, "x.jar.disabled.disabled"},
      {"x.jar.DISABLED", true, "x.jar.DISABLED"},
      {"x.txt", false, "x.txt.disabled"},
      {"\xFF.jar.disabled", true, "\xFF.jar"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    write_mod(dir.path() / c.file, "bytes");
    const auto result = toggle_mod_by_extension(dir.path() / c.file, c.enable);
    ASSERT_TRUE(result) << c.file << ": " << result.error().message;
    EXPECT_EQ(mod_files(dir.path()), std::vector<std::string>{c.after + "=bytes"}) << c.file;
  }
}

TEST(ToggleModTest, MissingPathsAndFoldersAreNotFound) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "x.jar");
  // A folder with a mod's name, an absent file and an absent parent folder all give the same
  // error.
  for (const fs::path& path : {dir.path() / "x.jar", dir.path() / "nope.jar", dir.path() / "nope" / "a.jar"}) {
    const auto result = toggle_mod_by_extension(path, false);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message, "FILE_NOT_FOUND_ERROR");
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "x.jar"));
}

TEST(ToggleModTest, ACollisionEitherWayKeepsBothFiles) {
  test::TempDir dir;
  write_mod(dir.path() / "x.jar", "enabled");
  write_mod(dir.path() / "x.jar.disabled", "disabled");
  // Each call aims at the name the other file holds, so both directions must fail with EEXIST.
  for (const auto& [file, enable] : {std::pair{"x.jar.disabled", true}, std::pair{"x.jar", false}}) {
    const auto result = toggle_mod_by_extension(dir.path() / file, enable);
    ASSERT_FALSE(result) << file;
    EXPECT_EQ(result.error().message, "File exists (os error 17)");
  }
  EXPECT_EQ(mod_files(dir.path()), (std::vector<std::string>{"x.jar=enabled", "x.jar.disabled=disabled"}));
}

TEST(ToggleModTest, ConcurrentTogglesNeverLoseAFile) {
  test::TempDir dir;
  constexpr int kFiles = 8;
  // Each file's content is its own index, which lets the final check tell whether a file ended up
  // under another one's name.
  for (int i = 0; i < kFiles; ++i) write_mod(dir.path() / ("m" + std::to_string(i) + ".jar"), std::to_string(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&dir, t] {
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < kFiles; ++i) {
          // Threads of different parity work against each other: in round 0 thread 0 disables
          // m0.jar while thread 1 enables m0.jar.disabled. Results are dropped because a call may
          // well find that its file has already been renamed.
          const fs::path base = dir.path() / ("m" + std::to_string(i) + ".jar");
          (void)toggle_mod_by_extension((round + t) % 2 == 0 ? base : fs::path(base.string() + ".disabled"),
                                        (round + t) % 2 == 1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto after = test::tree_listing(dir.path());
  ASSERT_EQ(after.size(), static_cast<std::size_t>(kFiles));
  // For "m3.jar" or "m3.jar.disabled" the text between the "m" and the first dot is "3", which
  // must equal the content.
  for (const auto& [name, content] : after) EXPECT_EQ(name.substr(1, name.find('.') - 1), content) << name;
}

TEST(NoReplaceRenameTest, FallsBackToLinkAndUnlinkWhereTheFileSystemCannot) {
  // A FileOps whose no-replace rename is unsupported, as on some network file systems.
  struct Unsupported final : utils::FileOps {
    // Everything except rename_at is forwarded to the system, so the fallback acts on real files.
    utils::Result<int, utils::IoError> create_new(const fs::path& p, mode_t m) override {
      return utils::system_file_ops().create_new(p, m);
    }
    utils::Result<void, utils::IoError> set_mode(int fd, mode_t m) override { return utils::system_file_ops().set_mode(fd, m); }
    utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view b) override {
      return utils::system_file_ops().write(fd, b);
    }
    utils::Result<void, utils::IoError> sync(int fd) override { return utils::system_file_ops().sync(fd); }
    utils::Result<void, utils::IoError> close(int fd) override { return utils::system_file_ops().close(fd); }
    utils::Result<void, utils::IoError> rename(const fs::path& a, const fs::path& b) override {
      return utils::system_file_ops().rename(a, b);
    }
    utils::Result<void, utils::IoError> remove(const fs::path& p) override { return utils::system_file_ops().remove(p); }
    utils::Result<void, utils::IoError> create_directory(const fs::path& p) override {
      return utils::system_file_ops().create_directory(p);
    }
    utils::Result<void, utils::IoError> sync_directory(const fs::path& p) override {
      return utils::system_file_ops().sync_directory(p);
    }
    utils::Result<void, utils::IoError> rename_at(int, const std::string&, int, const std::string&, bool) override {
      // EINVAL is the answer that makes rename_no_replace turn to its fallback.
      return utils::fail(utils::IoError::from_errno(EINVAL));
    }
  } unsupported;
  test::TempDir dir;
  write_mod(dir.path() / "a", "a");
  write_mod(dir.path() / "b", "b");
  // The fallback has to refuse an occupied target too. Making a hard link fails when the name
  // exists, where a plain rename would overwrite "b".
  const auto collided = helpers::mods::rename_no_replace(dir.path() / "a", dir.path() / "b", unsupported);
  ASSERT_FALSE(collided);
  EXPECT_EQ(collided.error().to_string(), "File exists (os error 17)");
  ASSERT_TRUE(helpers::mods::rename_no_replace(dir.path() / "a", dir.path() / "c", unsupported));
  EXPECT_EQ(mod_files(dir.path()), (std::vector<std::string>{"b=b", "c=a"}));
}

}  // namespace
}  // namespace olvex::instance::commands
