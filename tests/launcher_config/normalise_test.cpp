// The start-up normalisation: cache folder, background, game directories, basic information,
// discover sources, and the portable build's archive.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/backgrounds.hpp"
#include "launcher_config/basic_info.hpp"
#include "launcher_config/normalise.hpp"
#include "launcher_config/portable_archive.hpp"

namespace olvex::launcher_config {
namespace {

using testing::context_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Exercises the start-up repair of a loaded configuration against real folders below a temporary
// directory. Most tests build a NormaliseContext with context_in, adjust it, and pass it with a
// record to post_load_launcher_config, which rewrites the record in place and creates folders as a
// side effect; the test then checks both. Background choice, basic information, image listing and
// archive extraction are also called directly with small inputs. The archive test builds its own
// ZIP bytes with stored_zip and appends them to a pretend executable.
TEST(NormaliseTest, CacheFolderIsKeptWhenItCanBeCreatedElseTheDefaultOne) {
  TempDir tmp;
  NormaliseContext context = context_in(tmp.path());
  LauncherConfig config;
  // Neither level exists yet, so the check below also shows that missing parents are created.
  config.download.cache.directory = tmp / "mine" / "cache";
  ASSERT_TRUE(post_load_launcher_config(config, context));
  EXPECT_EQ(config.download.cache.directory, tmp / "mine" / "cache");
  EXPECT_TRUE(fs::is_directory(tmp / "mine" / "cache"));

  // A regular file in the parent's place makes creating the folder fail whatever rights the test
  // runs with, which a permission change would not do for root.
  write_text(tmp / "blocker", "a file where a folder should be");
  config.download.cache.directory = tmp / "blocker" / "cache";
  ASSERT_TRUE(post_load_launcher_config(config, context));
  EXPECT_EQ(config.download.cache.directory, tmp / "cache" / "Download");
  EXPECT_TRUE(fs::is_directory(tmp / "cache" / "Download"));

  // With no stored folder and no default to fall back on, nothing is left to choose. This case has
  // to surface as an error, and the text of the context's failure is passed through.
  config.download.cache.directory.clear();
  context.app_cache_dir = utils::fail(std::string("no cache folder"));
  const auto failed = post_load_launcher_config(config, context);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no cache folder");
}

TEST(NormaliseTest, BackgroundChoice) {
  using Images = utils::Result<std::vector<std::string>, std::string>;
  struct Case {
    const char* name;
    Background before;
    // What the image listing returns when asked: a list of names or an error text.
    Images images;
    Background after;
  };
  // The rows show two separate repairs. Random mode is turned off when there is no image to pick
  // or the listing fails, and a blank choice is then replaced by the built-in one; three spaces
  // count as blank. An existing choice such as "x.png" survives the switch-off. The third value
  // passes through unchanged in each row.
  const Case cases[] = {
      {"blank choice repaired", {"   ", false, true}, Images{}, {"%built-in:tyg1200", false, true}},
      {"custom choice kept", {"sunset.png", false, true}, Images{}, {"sunset.png", false, true}},
      {"random without images turns off", {"x.png", true, false}, Images{}, {"x.png", false, false}},
      {"random with failing listing turns off", {"", true, true}, utils::fail(std::string("denied")),
       {"%built-in:tyg1200", false, true}},
      {"random picks an image", {"", true, true}, Images(std::vector<std::string>{"a.png", "b.jpg"}),
       {"b.jpg", true, true}},
  };
  for (const Case& c : cases) {
    Background background = c.before;
    // The picker stands in for the random number and takes the last index: two images give 1,
    // hence "b.jpg". For zero it would wrap around to a huge index, so it relies on not being
    // called for an empty list.
    normalise_background(background, [&] { return c.images; }, [](std::size_t n) { return n - 1; });
    EXPECT_EQ(background, c.after) << c.name;
  }
}

TEST(NormaliseTest, EmptyGameDirectoryListGetsTheBuiltInEntries) {
  TempDir tmp;
  NormaliseContext context = context_in(tmp.path());
  LauncherConfig installed;
  ASSERT_TRUE(post_load_launcher_config(installed, context));
  EXPECT_EQ(installed.local_game_directories,
            (std::vector<GameDirectory>{{"APP_DATA_SUBDIR", tmp / "data" / ".minecraft"},
                                        {"OFFICIAL_DIR", tmp / "home" / ".minecraft"}}));

  context.portable = true;
  // The file need not exist: the game folder is derived from the path's parent alone, giving
  // bin/.minecraft.
  context.exe_path = tmp / "bin" / "no-such-executable";
  LauncherConfig portable;
  ASSERT_TRUE(post_load_launcher_config(portable, context));
  EXPECT_EQ(portable.local_game_directories,
            (std::vector<GameDirectory>{{"CURRENT_DIR", tmp / "bin" / ".minecraft"},
                                        {"OFFICIAL_DIR", tmp / "home" / ".minecraft"}}));
  // Filling in the list is not enough; the folder behind the entry is created too.
  EXPECT_TRUE(fs::is_directory(tmp / "bin" / ".minecraft"));
  EXPECT_TRUE(portable.basic_info.is_portable);
}

TEST(NormaliseTest, StoredEntriesAreKeptAndOnlyCurrentDirIsRepointed) {
  TempDir tmp;
  LauncherConfig config;
  // One entry of each kind: a built-in name whose folder follows the executable, a user's own
  // entry, and a built-in name with a stored folder that must stay.
  config.local_game_directories = {{"CURRENT_DIR", "/elsewhere"}, {"mine", tmp / "user-dir"},
                                   {"APP_DATA_SUBDIR", tmp / "app-sub"}};
  ASSERT_TRUE(post_load_launcher_config(config, context_in(tmp.path())));
  EXPECT_EQ(config.local_game_directories,
            (std::vector<GameDirectory>{{"CURRENT_DIR", tmp / "bin" / ".minecraft"}, {"mine", tmp / "user-dir"},
                                        {"APP_DATA_SUBDIR", tmp / "app-sub"}}));
  EXPECT_TRUE(fs::is_directory(tmp / "app-sub"));
  // A user's folder is left alone even when it is missing, whereas the built-in entry above gets
  // its folder created.
  EXPECT_FALSE(fs::exists(tmp / "user-dir"));
}

// Runs the block with the working folder set to `dir`: Windows folder text is one odd relative
// name on Linux, and whatever the normalisation creates for it lands in the test's folder.
class ScopedWorkingDir {
 public:
  // The old folder is saved in the initialiser, before the body changes it. The working folder
  // belongs to the whole process, so it has to be put back for the tests that follow.
  explicit ScopedWorkingDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedWorkingDir() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(NormaliseTest, WindowsProfileBuildsWindowsFolders) {
  TempDir tmp;
  // Declared after the TempDir so that it is destroyed first, which moves the process out of the
  // folder before the TempDir itself goes away.
  ScopedWorkingDir in_tmp(tmp.path());
  NormaliseContext context = context_in(tmp.path());
  // Backslashes are ordinary characters to std::filesystem on Linux. The expected texts can only
  // come out right if folders are joined by the rules of the profile and not by those of the host.
  context.profile = platform::windows_profile();
  context.app_data_dir = R"(C:\Users\kim\AppData\Roaming\org.kelm.olvex)";
  context.official_base = fs::path(R"(C:\Users\kim\AppData\Roaming)");
  LauncherConfig config;
  ASSERT_TRUE(post_load_launcher_config(config, context));
  EXPECT_EQ(config.local_game_directories,
            (std::vector<GameDirectory>{{"APP_DATA_SUBDIR", R"(C:\Users\kim\AppData\Roaming\org.kelm.olvex\.minecraft)"},
                                        {"OFFICIAL_DIR", R"(C:\Users\kim\AppData\Roaming\.minecraft)"}}));
  EXPECT_EQ(config.basic_info.platform, "windows");
  EXPECT_EQ(config.basic_info.arch, "x86_64");
  EXPECT_EQ(config.basic_info.os_type, "windows");

  // Without a known base folder the official directory falls back to that of the Default user.
  context.official_base.reset();
  EXPECT_EQ(official_game_dir(context), fs::path(R"(C:\Users\Default\AppData\Roaming\.minecraft)"));
}

TEST(NormaliseTest, DiscoverSourcesAndBasicInfoAreRebuilt) {
  TempDir tmp;
  NormaliseContext context = context_in(tmp.path());
  // The digest expected below is the SHA-256 of exactly these three bytes, so the file must not
  // gain a newline.
  write_text(context.exe_path, "abc");
  LauncherConfig config;
  // Stored sources and the stored version are stale on purpose: both must give way to the current
  // values.
  config.discover_source_endpoints = {{"https://a/rss", true}, {"https://b/rss", false}};
  config.basic_info.is_china_mainland_ip = true;
  config.basic_info.launcher_version = "9.9";
  ASSERT_TRUE(post_load_launcher_config(config, context));
  EXPECT_EQ(config.discover_source_endpoints, default_discover_sources());
  // The architecture is taken from the profile so that the test holds on any processor; the other
  // values are fixed.
  const BasicInfo expected{"1.2.3", "linux", std::string(platform::linux_profile().arch), "linux", "6.1.0",
                           "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false, true, false};
  EXPECT_EQ(config.basic_info, expected);
}

TEST(BasicInfoTest, VersionFallbackAndUnreadableExecutable) {
  // An empty version and "0.0.0" both count as no version and lead to the same fallback.
  for (const char* unversioned : {"", "0.0.0"}) {
    BasicInfoSources sources{platform::linux_profile(), unversioned, "Unknown", "/no/such/exe", false, std::nullopt};
    const BasicInfo info = collect_basic_info(sources);
    EXPECT_EQ(info.launcher_version, "0.5.4");
    // An executable that cannot be read leaves the digest empty and does not fail the collection.
    EXPECT_EQ(info.exe_sha256, "");
    EXPECT_EQ(info.platform_version, "Unknown");
  }
}

TEST(BasicInfoTest, ExecutablePathAvailability) {
  struct Case {
    const char* path;
    bool available;
  };
  const auto windows = platform::windows_profile();
  const std::optional<fs::path> temp = fs::path(R"(C:\Users\kim\AppData\Local\Temp)");
  // Folder names are compared whole and regardless of case for names like "temp": D:\TEMP is
  // refused although it lies outside the given temporary folder, while CacheData passes because it
  // merely begins with "Cache". The file name is not held against the path, so D:\temp.exe passes.
  for (const Case c : {Case{R"(C:\Games\Olvex\olvex.exe)", true},
                       Case{R"(C:\Users\kim\AppData\Local\Temp\olvex.exe)", false},
                       Case{R"(D:\TEMP\olvex.exe)", false}, Case{R"(D:\x\Cache\olvex.exe)", false},
                       Case{R"(D:\x\.cache\olvex.exe)", false}, Case{R"(D:\x\caches\olvex.exe)", false},
                       Case{R"(D:\x\CacheData\olvex.exe)", true}, Case{R"(D:\temp.exe)", true},
                       Case{R"(C:\$Recycle.Bin\S-1\olvex.exe)", false}, Case{R"(C:\$RECYCLE.BIN\S-1\olvex.exe)", true},
                       Case{R"(C:\x\INetCache\olvex.exe)", false},
                       Case{R"(C:\x\Temporary Internet Files\olvex.exe)", false}}) {
    EXPECT_EQ(is_exe_path_available(c.path, windows, temp), c.available) << c.path;
  }
  const auto linux_profile = platform::linux_profile();
  EXPECT_FALSE(is_exe_path_available("/tmp/x/olvex", linux_profile, fs::path("/tmp")));
  // No temporary folder is given here, so the refusal rests on the name .cache alone.
  EXPECT_FALSE(is_exe_path_available("/home/kim/.cache/olvex", linux_profile, std::nullopt));
  EXPECT_TRUE(is_exe_path_available("/opt/olvex/olvex", linux_profile, fs::path("/tmp")));
}

TEST(BackgroundListTest, ListsImagesByExtensionInAnyCase) {
  TempDir tmp;
  EXPECT_EQ(*list_custom_backgrounds(tmp.path()), std::vector<std::string>{}) << "no folder is an empty list";
  const fs::path folder = tmp / "UserContent" / "Backgrounds";
  // The last extension decides: "photo.txt.jpg" is listed and "photo.jpg.txt" is not. A bare
  // ".png" is a file name without an extension to std::filesystem, so it is left out as well.
  for (const char* name : {"a.PNG", "b.webp", "c.txt", ".png", "d", "e.jpeg", "photo.jpg.txt", "photo.txt.jpg"}) {
    write_text(folder / name, "x");
  }
  // The listing goes by name only, so a folder with an image extension appears in the result.
  fs::create_directories(folder / "dir.png");
  auto listed = *list_custom_backgrounds(tmp.path());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.PNG", "b.webp", "dir.png", "e.jpeg", "photo.txt.jpg"}));

  TempDir other;
  // A missing folder is normal and gives an empty list, but a file in its place is an error.
  write_text(other / "UserContent" / "Backgrounds", "a file, not a folder");
  EXPECT_FALSE(list_custom_backgrounds(other.path()));
}

// A ZIP archive of stored entries, built by hand.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Appends the low bytes of the value, least significant first: 0x04034b50 in four bytes becomes
  // 50 4B 03 04, which starts with "PK".
  const auto le = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string local;
  std::string central;
  for (const auto& [name, data] : entries) {
    // Taken before the header is appended, since the central record must point at the start of
    // this entry's local header.
    const auto offset = static_cast<std::uint32_t>(local.size());
    le(local, 0x04034b50, 4);
    le(local, 20, 2);
    // The flags are zero, so names are not marked as UTF-8 and a reader takes them as code page
    // 437. The accented name in the test below depends on this.
    le(local, 0, 2);
    // Method zero means stored, which is why the same size is written twice below.
    le(local, 0, 2);
    le(local, 0, 4);
    le(local, 0, 4);  // crc, not checked by the extraction
    le(local, static_cast<std::uint32_t>(data.size()), 4);
    le(local, static_cast<std::uint32_t>(data.size()), 4);
    le(local, static_cast<std::uint32_t>(name.size()), 2);
    le(local, 0, 2);
    local += name + data;
    le(central, 0x02014b50, 4);
    le(central, 20, 2);
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, static_cast<std::uint32_t>(data.size()), 4);
    le(central, static_cast<std::uint32_t>(data.size()), 4);
    le(central, static_cast<std::uint32_t>(name.size()), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    // Counted from the start of the archive, not of the file it is later appended to.
    le(central, offset, 4);
    central += name;
  }
  // The central directory follows the local entries directly, so the size of the local part is
  // also its offset in the end record.
  std::string zip = local + central;
  le(zip, 0x06054b50, 4);
  le(zip, 0, 4);
  le(zip, static_cast<std::uint32_t>(entries.size()), 2);
  le(zip, static_cast<std::uint32_t>(entries.size()), 2);
  le(zip, static_cast<std::uint32_t>(central.size()), 4);
  le(zip, static_cast<std::uint32_t>(local.size()), 4);
  le(zip, 0, 2);
  return zip;
}

TEST(PortableArchiveTest, ExtractsTheAppendedArchiveInsideTheDataFolder) {
  TempDir tmp;
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // ELF is one.
  const std::string program = "\x7f" "ELF pretend program bytes";
  const std::string zip = stored_zip({{"themes/", ""},
                                      {"themes/dark.css", "body{}"},
                                      {"../../escape.txt", "kept inside"},
                                      {"C:\\abs\\win.txt", "drive dropped"},
                                      {std::string("caf\x82.txt"), "cp437 name"}});
  // The file ends in a 12-byte trailer: the marker, then the archive's offset and its size as
  // little-endian 32-bit numbers. The program is 26 bytes long here, so the offset is written as
  // 1A 00 00 00.
  std::string exe = program + zip + "PORT";
  const auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) exe.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(static_cast<std::uint32_t>(program.size()));
  le32(static_cast<std::uint32_t>(zip.size()));
  write_text(tmp / "olvex", exe);
  const fs::path data = tmp / "data";
  EXPECT_TRUE(extract_portable_archive(tmp / "olvex", data));
  EXPECT_EQ(read_text(data / "themes" / "dark.css"), "body{}");
  // Parent steps are dropped from the name, so the entry lands in the data folder itself.
  EXPECT_EQ(read_text(data / "escape.txt"), "kept inside");
  // Backslashes separate folders in entry names on any host, and the drive part is removed.
  EXPECT_EQ(read_text(data / "abs" / "win.txt"), "drive dropped");
  // Byte 0x82 is é in code page 437 and has to arrive as UTF-8.
  EXPECT_EQ(read_text(data / "café.txt"), "cp437 name");
  EXPECT_FALSE(fs::exists(tmp / "escape.txt"));

  write_text(tmp / "plain", program);
  EXPECT_FALSE(extract_portable_archive(tmp / "plain", tmp / "data2"));
  // Without a trailer nothing is touched; not even the target folder is created.
  EXPECT_FALSE(fs::exists(tmp / "data2"));
}

}  // namespace
}  // namespace olvex::launcher_config
