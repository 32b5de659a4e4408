#include "platform/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kType = "x-scheme-handler/olvex";
constexpr const char* kOurs = "Olvex.desktop";

TEST(MimeDefaultsTest, SetsOnlyAnUnsetDefaultAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string current;
    std::string expected;  // the same as current when nothing changes
    bool held_by_other;
  };
  const Case cases[] = {
      {"no file", "", "[Default Applications]\nx-scheme-handler/olvex=Olvex.desktop;\n", false},
      {"other groups only, the last line unended",
       "[Added Associations]\ntext/plain=gedit.desktop;",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/olvex=Olvex.desktop;\n",
       false},
      {"a defaults group: after its keys, before the next group",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/https=firefox.desktop;\n\n"
       "[Added Associations]\nx-scheme-handler/olvex=other.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/https=firefox.desktop;\n"
       "x-scheme-handler/olvex=Olvex.desktop;\n\n"
       "[Added Associations]\nx-scheme-handler/olvex=other.desktop;\n",
       false},
      {"set to nothing", "[Default Applications]\nx-scheme-handler/olvex=\ntext/html=a.desktop\n",
       "[Default Applications]\nx-scheme-handler/olvex=Olvex.desktop;\ntext/html=a.desktop\n", false},
      {"already ours", "[Default Applications]\nx-scheme-handler/olvex = Olvex.desktop;other.desktop\n",
       "[Default Applications]\nx-scheme-handler/olvex = Olvex.desktop;other.desktop\n", false},
      {"another program's", "[Default Applications]\nx-scheme-handler/olvex=other.desktop;Olvex.desktop;\n",
       "[Default Applications]\nx-scheme-handler/olvex=other.desktop;Olvex.desktop;\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MimeDefaults out = with_default_handlers(c.current, {kType}, kOurs);
    EXPECT_EQ(out.text, c.expected);
    EXPECT_EQ(out.changed, c.expected != c.current);
    EXPECT_EQ(out.held_by_others, c.held_by_other ? std::vector<std::string>{kType} : std::vector<std::string>{});
  }
}

TEST(SchemeHandlerEntryTest, RunsTheExecutableWithTheLinkAndStaysOutOfMenus) {
  SchemeHandlerEntry entry{"Olvex", "Olvex", "/opt/my games/olvex$1", "/opt/my games/assets/icons/icon.png", {"olvex"}};
  EXPECT_EQ(scheme_handler_entry_text(entry),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Olvex\n"
            "Exec=\"/opt/my games/olvex\\\\$1\" %u\nIcon=/opt/my games/assets/icons/icon.png\nTerminal=false\n"
            "NoDisplay=true\nMimeType=x-scheme-handler/olvex;\n");
  // Without a reserved character the path goes unquoted, so that xdg-open's own reader runs it.
  entry.executable = "/opt/olvex-100%/olvex";
  entry.icon.clear();
  EXPECT_NE(scheme_handler_entry_text(entry).find("\nExec=/opt/olvex-100%%/olvex %u\nTerminal=false\n"), std::string::npos)
      << scheme_handler_entry_text(entry);
}

struct FileState {
  std::string bytes;
  struct timespec modified{};
};

FileState state_of(const fs::path& path) {
  FileState state;
  if (auto bytes = utils::read_file(path)) state.bytes = *bytes;
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0) state.modified = info.st_mtim;
  return state;
}

// xdg-utils reads the files as a desktop does.
TEST(SchemeHandlerRegistrationTest, XdgMimeAnswersOurEntryAndASecondRegistrationChangesNoByte) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path config = dir / "config";
  fs::create_directories(config);
  { std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/html=firefox.desktop\n"; }
  // xdg-mime answers a default only when its entry is installed.
  fs::create_directories(data / "applications");
  for (const char* other : {"firefox", "other"}) {
    std::ofstream(data / "applications" / (std::string(other) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << other << "\nExec=/bin/true %u\n";
  }
  const SchemeHandlerEntry entry{"Olvex", "Olvex", "/opt/olvex/olvex", "", {"olvex"}};

  auto first = register_scheme_handler(data, config, entry);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->entry_written);
  EXPECT_TRUE(first->defaults_written);
  const std::string query = "env -u XDG_CURRENT_DESKTOP XDG_DATA_HOME=" + data.string() +
                            " XDG_CONFIG_HOME=" + config.string() + " xdg-mime query default x-scheme-handler/olvex";
  EXPECT_EQ(test::command_output(query), "Olvex.desktop\n");
  EXPECT_EQ(test::command_output("env -u XDG_CURRENT_DESKTOP XDG_DATA_HOME=" + data.string() + " XDG_CONFIG_HOME=" +
                                 config.string() + " xdg-mime query default text/html"),
            "firefox.desktop\n");

  const FileState entry_before = state_of(data / "applications" / "Olvex.desktop");
  const FileState list_before = state_of(config / "mimeapps.list");
  auto second = register_scheme_handler(data, config, entry);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->entry_written);
  EXPECT_FALSE(second->defaults_written);
  for (const auto& [before, path] : {std::pair{entry_before, data / "applications" / "Olvex.desktop"},
                                     std::pair{list_before, config / "mimeapps.list"}}) {
    const FileState after = state_of(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
  }

  // Another program took the scheme meanwhile: it keeps it.
  { std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/olvex=other.desktop;\n"; }
  auto third = register_scheme_handler(data, config, entry);
  ASSERT_TRUE(third) << third.error();
  EXPECT_FALSE(third->defaults_written);
  EXPECT_EQ(third->held_by_others, std::vector<std::string>{"x-scheme-handler/olvex"});
  EXPECT_EQ(test::command_output(query), "other.desktop\n");
}

// Dotfile managers keep the list as a link: the file behind it gets the default, the link stays.
TEST(SchemeHandlerRegistrationTest, AListKeptAsALinkStaysALinkAndItsFileGetsTheDefault) {
  const std::string kept = "[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop\n";
  const std::string registered =
      "[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop\n"
      "x-scheme-handler/olvex=Olvex.desktop;\n";
  struct Case {
    const char* name;
    // The list's link, and a second one between it and the file ("" for none); relative or not.
    std::string link;
    std::string second;
    bool file_exists;
  };
  const std::vector<Case> cases = {
      {"a relative link", "../dotfiles/mimeapps.list", "", true},
      {"an absolute link to a link", "@/dotfiles/hop", "mimeapps.list", true},
      {"a link to a file not made yet", "../dotfiles/mimeapps.list", "", false},
  };
  const SchemeHandlerEntry entry{"Olvex", "Olvex", "/opt/olvex/olvex", "", {"olvex"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path config = dir / "config";
    const fs::path dotfiles = dir / "dotfiles";
    fs::create_directories(config);
    fs::create_directories(dotfiles);
    auto at = [&dir](const std::string& link) { return link.starts_with('@') ? (dir.path() / link.substr(2)).string() : link; };
    fs::create_symlink(at(c.link), config / "mimeapps.list");
    if (!c.second.empty()) fs::create_symlink(c.second, dotfiles / "hop");
    if (c.file_exists) std::ofstream(dotfiles / "mimeapps.list") << kept;

    auto done = register_scheme_handler(dir / "data", config, entry);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->defaults_written);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config / "mimeapps.list")));
    EXPECT_EQ(fs::read_symlink(config / "mimeapps.list").string(), at(c.link));
    if (!c.second.empty()) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dotfiles / "hop")));
    }
    EXPECT_EQ(utils::read_file(dotfiles / "mimeapps.list").value(),
              c.file_exists ? registered : "[Default Applications]\nx-scheme-handler/olvex=Olvex.desktop;\n");
  }

  // A link into a folder that does not exist makes no folder and writes nothing.
  test::TempDir dir;
  fs::create_directories(dir / "config");
  fs::create_symlink("../gone/mimeapps.list", dir / "config" / "mimeapps.list");
  EXPECT_FALSE(register_scheme_handler(dir / "data", dir / "config", entry));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "config" / "mimeapps.list")));
}

}  // namespace
}  // namespace olvex::platform
