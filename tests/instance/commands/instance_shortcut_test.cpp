// Launch shortcuts and custom icons: the shortcut's name, its file on each profile (desktop
// entry on Linux, Internet Shortcut with "icon.ico" on Windows), the icon made from the
// instance's picture or the default one, and the custom icon copy.

#include "instance/commands/instance_shortcut.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "instance/helpers/shortcut_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/image/ico_encode.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/image/resize.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
namespace image = utils::image;

// Checks what create_launch_desktop_shortcut and add_custom_instance_icon write into a small
// install tree under a temp folder. ShortcutTest fills a ShortcutSystem with a profile, a desktop
// folder, app directories and page assets, and puts one instance with this id into the map; a test
// replaces the parts it needs before the call. The shortcut goes to Desktop, an icon made from a
// picture goes to the instance's version folder, and the default icon goes to the data folder.
// Made icons are decoded and checked by pixel, plain copies by their bytes.
constexpr const char* kId = "6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b";

// The repository's tests folder, found from the test data beside it.
fs::path tests_folder() { return test::data_path("instance").parent_path().parent_path(); }

// Only answers paths and creates nothing. SetUp makes "resources" but not "data", so the code
// under test has to create the data folder itself.
class Folders final : public utils::AppDirectories {
 public:
  explicit Folders(fs::path root) : root_(std::move(root)) {}
  utils::Result<fs::path, std::string> app_data_dir() const override { return root_ / "data"; }
  utils::Result<fs::path, std::string> app_cache_dir() const override { return root_ / "cache"; }
  utils::Result<fs::path, std::string> resource_dir() const override { return root_ / "resources"; }

 private:
  fs::path root_;
};

// Encodes a picture of a single RGBA colour: 64x16 gives 1024 pixels, or 4096 bytes before
// encoding. One plain colour lets a test tell the picture from the badge after scaling.
std::string png_of(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  auto png = image::encode_png_texture(rgba, width, height);
  EXPECT_TRUE(png);
  return std::string(png->begin(), png->end());
}

image::TextureImage decode_file(const fs::path& path) {
  auto bytes = utils::read_file(path);
  EXPECT_TRUE(bytes) << path;
  // The span only points into bytes, which therefore has to stay alive until the decoder returns.
  auto decoded = image::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  EXPECT_TRUE(decoded) << path;
  // An empty picture is returned after a failed decode, so the caller has a value to hold while
  // the failure is already recorded.
  return decoded ? *decoded : image::TextureImage();
}

std::array<std::uint8_t, 4> pixel(const image::TextureImage& picture, std::uint32_t x, std::uint32_t y) {
  // Pixels lie row by row, four bytes each: (127, 10) in a picture 128 wide starts at (10 * 128 +
  // 127) * 4 = 5628. The cast makes the multiplication run in size_t.
  const auto p = picture.pixels().subspan((static_cast<std::size_t>(y) * picture.width() + x) * 4, 4);
  return {p[0], p[1], p[2], p[3]};
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path assets = tests_folder().parent_path() / "assets" / "icons";
    fs::create_directories(dir_ / "resources" / "assets");
    // The icons are copied, not used in place, because a test deletes one of them.
    fs::copy(assets, dir_ / "resources" / "assets" / "icons", fs::copy_options::recursive);
    fs::create_directories(dir_ / "Desktop");
    version_ = dir_ / "games" / "versions" / "fabric";
    fs::create_directories(version_);
    // Has to follow the setting of version_, which add() copies into the instance.
    add("Survival with friends");
    system_.profile = platform::linux_profile();
    system_.desktop_folder = [this]() -> std::optional<fs::path> { return dir_ / "Desktop"; };
    system_.directories = &folders_;
    system_.portable = false;
    system_.executable = "/opt/olvex/olvex";
    // Stands for the page's own files: one real picture, one file that is no picture, and nothing
    // for other paths.
    system_.page_asset = [](std::string_view path) -> std::optional<std::string> {
      if (path == "/images/icons/Wide.png") return png_of(64, 16, {255, 0, 0, 255});
      if (path == "/index.html") return std::string("<html></html>");
      return std::nullopt;
    };
  }

  void add(const std::string& display_name) {
    Instance instance;
    instance.id = kId;
    instance.name = "fabric";
    instance.display_name = display_name;
    instance.version_path = version_;
    // The entry is assigned under the map's lock, so a second call replaces the instance instead
    // of adding one.
    auto locked = instances_.lock();
    (**locked)[kId] = instance;
  }

  test::TempDir dir_;
  fs::path version_;
  // Members are built in the order they are declared, so dir_ must stay above this line. system_
  // holds a pointer to folders_ and is declared after it, so it is destroyed first.
  Folders folders_{dir_.path()};
  ManagedInstanceMap instances_;
  ShortcutSystem system_;
};

TEST(ShortcutFileLabel, MakesTheLabelASafeFileName) {
  struct Case {
    std::string display_name;
    std::string expected;
  };
  std::string long_name;
  // Each letter is two bytes, 600 in all; the expected 254 bytes are 127 whole letters, so the cut
  // must not split one.
  for (int i = 0; i < 300; ++i) long_name += "\xc3\xa9";
  // Reserved characters and control characters are dropped, though 0x7f stays. Trailing dots and
  // blanks go while leading blanks are kept. A Windows device name in upper or lower case, with or
  // without an ending, gives way to the instance's name, and so does a label with nothing usable
  // left.
  const std::vector<Case> cases = {
      {"a/b:c?d", "abcd"},
      {"CON", "fabric"},
      {"con.txt", "fabric"},
      {"Lpt3.anything", "fabric"},
      {"   ", "fabric"},
      {"...", "fabric"},
      {"", "fabric"},
      {"  lead trail. . ", "  lead trail"},
      {"tab\there\x7f", "tabhere\x7f"},
      {"c1\xc2\x85x", "c1x"},
      {"<\"|*>", "fabric"},
      {long_name, long_name.substr(0, 254)},
  };
  for (const Case& c : cases) {
    Instance instance;
    instance.name = "fabric";
    instance.display_name = c.display_name;
    EXPECT_EQ(helpers::shortcut_file_label(instance), c.expected) << c.display_name;
  }
  EXPECT_EQ(helpers::launch_link(kId), std::string("olvex://launch?id=") + kId);
  // The plus sign is escaped as well, since many query parsers read a bare "+" as a blank.
  EXPECT_EQ(helpers::launch_link("a b+c"), "olvex://launch?id=a%20b%2Bc");
}

TEST_F(ShortcutTest, LinuxShortcutIsAnExecutableDesktopEntryWithTheMadeIcon) {
  ASSERT_TRUE(create_launch_desktop_shortcut(instances_, kId, "/images/icons/Wide.png", system_));
  const fs::path entry = dir_ / "Desktop" / "Survival with friends.desktop";
  const std::string text = *utils::read_file(entry);
  // The whole text is compared, so the order of the keys, the quotes around both Exec arguments
  // and the last line break all count.
  EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Survival with friends\n"
                  "Exec=\"/opt/olvex/olvex\" \"olvex://launch?id=" + std::string(kId) + "\"\n"
                  "Icon=" + (version_ / "icon.png").string() + "\nTerminal=false\n");
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions. The execute bits are needed
  // because desktops may refuse to start an entry without them.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The wide picture is stretched to 128x128 and the badge covers the corner from (80, 80).
  const image::TextureImage icon = decode_file(version_ / "icon.png");
  ASSERT_EQ(icon.width(), 128u);
  ASSERT_EQ(icon.height(), 128u);
  // Red at (10, 10) shows the stretch: with its proportions kept, 64x16 would become 128x32, and
  // centred it would cover only rows 48 to 79.
  EXPECT_EQ(pixel(icon, 10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(icon, 127, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // This point lies inside the badge's corner, so it must no longer be the picture's red.
  EXPECT_NE(pixel(icon, 101, 101), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_FALSE(fs::exists(version_ / "icon.ico"));

  // Made again: both files are replaced without error.
  ASSERT_TRUE(create_launch_desktop_shortcut(instances_, kId, "/images/icons/Wide.png", system_));
  // The second run writes to the same name; no "copy" name is looked for as with resources.
  EXPECT_EQ(*utils::read_file(entry), text);
}

TEST_F(ShortcutTest, WithoutAPictureTheDefaultIconIsCopiedToTheDataFolder) {
  // No custom icon, a text file as the custom icon, an asset that is no picture, no asset.
  for (const char* source : {"custom", "custom-text", "/index.html", "/images/none.png"}) {
    SCOPED_TRACE(source);
    std::string icon_src = source;
    if (icon_src == "custom-text") {
      // Any file is accepted as a custom icon, and only decoding it later shows that it is no
      // picture. The bare "custom" case has to come first, as this call leaves an icon file behind
      // for the rest of the loop.
      ASSERT_TRUE(add_custom_instance_icon(instances_, kId, tests_folder() / "CMakeLists.txt"));
      icon_src = "custom";
    }
    ASSERT_TRUE(create_launch_desktop_shortcut(instances_, kId, icon_src, system_));
    const std::string text = *utils::read_file(dir_ / "Desktop" / "Survival with friends.desktop");
    EXPECT_NE(text.find("Icon=" + (dir_ / "data" / "icon.png").string() + "\n"), std::string::npos);
    // The default icon is copied unchanged, with no scaling and no badge.
    EXPECT_EQ(*utils::read_file(dir_ / "data" / "icon.png"),
              *utils::read_file(dir_ / "resources" / "assets" / "icons" / "icon.png"));
    EXPECT_FALSE(fs::exists(version_ / "icon.png"));
  }
}

TEST_F(ShortcutTest, WindowsProfileWritesAnInternetShortcutWithAnIcoIcon) {
  // The profile alone selects the file format, so the Windows form can be tested on another
  // system.
  system_.profile = platform::windows_profile();
  // The lambda is called on the spot: it writes the picture and hands its path to the command.
  ASSERT_TRUE(add_custom_instance_icon(instances_, kId, [&] {
    const fs::path picture = dir_ / "picked.png";
    EXPECT_TRUE(utils::write_file_atomically(picture, png_of(10, 20, {0, 0, 255, 255})));
    return picture;
  }()));
  ASSERT_TRUE(create_launch_desktop_shortcut(instances_, kId, "custom", system_));
  const std::string text = *utils::read_file(dir_ / "Desktop" / "Survival with friends.url");
  EXPECT_EQ(text, "[InternetShortcut]\nURL=olvex://launch?id=" + std::string(kId) + "\nIconFile=" +
                      (version_ / "icon.ico").string() + "\nIconIndex=0\n");
  // Lines end in a bare line feed, also under the Windows profile.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string ico = *utils::read_file(version_ / "icon.ico");
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(ico.data()), ico.size());
  // The format is read from the contents, so a PNG that merely had the .ico name would fail.
  EXPECT_EQ(image::detect_image_format(data), image::ImageFormat::Ico);
  const image::TextureImage icon = decode_file(version_ / "icon.ico");
  EXPECT_EQ(icon.width(), 128u);
  // (5, 5) is well away from the badge, so the picture's blue must survive the scaling and the
  // encoding.
  EXPECT_EQ(pixel(icon, 5, 5), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

  // Without a picture the default icon is the launcher's .ico.
  ASSERT_TRUE(create_launch_desktop_shortcut(instances_, kId, "/images/none.png", system_));
  // The custom icon still exists, but the icon source of this call decides, so the rewritten
  // shortcut points to the data folder.
  EXPECT_NE(utils::read_file(dir_ / "Desktop" / "Survival with friends.url")->find("IconFile=" +
                                                                                  (dir_ / "data" / "icon.ico").string()),
            std::string::npos);
}

TEST_F(ShortcutTest, FailuresAndTheirCodes) {
  EXPECT_EQ(create_launch_desktop_shortcut(instances_, "unknown", "custom", system_).error().message,
            "INSTANCE_NOT_FOUND_BY_ID");
  // No Desktop folder: no shortcut, but an icon made before stays.
  system_.desktop_folder = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(create_launch_desktop_shortcut(instances_, kId, "/images/icons/Wide.png", system_).error().message,
            "SHORTCUT_CREATION_FAILED");
  // The icon is made before the desktop folder is asked for, and the later failure does not remove
  // it.
  EXPECT_TRUE(fs::exists(version_ / "icon.png"));
  // A missing default icon.
  system_.desktop_folder = [this]() -> std::optional<fs::path> { return dir_ / "Desktop"; };
  // The picture asset is absent in the next call, so the default icon is needed, and now it is
  // gone too.
  fs::remove(dir_ / "resources" / "assets" / "icons" / "icon.png");
  EXPECT_EQ(create_launch_desktop_shortcut(instances_, kId, "/images/none.png", system_).error().message,
            "SHORTCUT_CREATION_FAILED");
  // The entry is written last: a failure over the icon leaves no shortcut pointing to nothing.
  EXPECT_TRUE(fs::is_empty(dir_ / "Desktop"));

  EXPECT_EQ(add_custom_instance_icon(instances_, "unknown", dir_ / "x").error().message, "INSTANCE_NOT_FOUND_BY_ID");
  // A folder is refused just like a missing path; the source has to be a file.
  EXPECT_EQ(add_custom_instance_icon(instances_, kId, dir_ / "Desktop").error().message, "FILE_NOT_FOUND_ERROR");
  EXPECT_EQ(add_custom_instance_icon(instances_, kId, dir_ / "missing").error().message, "FILE_NOT_FOUND_ERROR");

  // A map that a failed holder left poisoned.
  (*instances_.lock()).poison();
  // The two commands report a poisoned map differently: this one answers as if the instance were
  // unknown, the other passes on the lock's own message.
  EXPECT_EQ(create_launch_desktop_shortcut(instances_, kId, "custom", system_).error().message,
            "INSTANCE_NOT_FOUND_BY_ID");
  // "x" does not exist either, so this also shows that the map is consulted before the source
  // file.
  EXPECT_EQ(add_custom_instance_icon(instances_, kId, dir_ / "x").error().message,
            "poisoned lock: another task failed inside");
}

TEST_F(ShortcutTest, TheCustomIconIsAByteCopyThatReplacesTheOldOneWhole) {
  // The length 12 is needed because the text begins with a NUL byte, which would end a C string at
  // once.
  ASSERT_TRUE(utils::write_file_atomically(dir_ / "one.bin", std::string("\x00\x01 any bytes", 12)));
  ASSERT_TRUE(utils::write_file_atomically(dir_ / "two.bin", std::string(300000, 't')));
  ASSERT_TRUE(add_custom_instance_icon(instances_, kId, dir_ / "one.bin"));
  // The copy is named plain "icon", whatever the source was called or contains.
  EXPECT_EQ(*utils::read_file(version_ / "icon"), std::string("\x00\x01 any bytes", 12));
  // A run that fails nowhere counts the steps; the loop then breaks each one in turn.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(add_custom_instance_icon(instances_, kId, dir_ / "two.bin", counting));
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    // Puts the small file back, so each round starts from the same old icon.
    ASSERT_TRUE(add_custom_instance_icon(instances_, kId, dir_ / "one.bin"));
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Fail);
    // Every failing step must be reported here, whereas the resource copy may still succeed after
    // one.
    EXPECT_FALSE(add_custom_instance_icon(instances_, kId, dir_ / "two.bin", ops)) << step;
    EXPECT_EQ(*utils::read_file(version_ / "icon"), std::string("\x00\x01 any bytes", 12)) << step;
  }
}

}  // namespace
}  // namespace olvex::instance::commands
