// The one-folder listings: which entries each one yields, the exact error texts callers pass
// on, and the jar picture reader's refusals that leave the archive usable.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "instance/helpers/listing/directory_listing.hpp"
#include "support/temp_dir.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::instance::helpers::listing {
namespace {

namespace fs = std::filesystem;

// Parent folders are made as needed and an existing file is truncated. The stream is a temporary,
// so the file is closed by the end of the statement and its bytes can be read by the next call.
void touch(const fs::path& path, std::string_view content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Reduces a listing to sorted file names, because a directory is enumerated in no fixed order. The
// sort is by byte, so "Fabric-API-0.1.jar" comes before "quilted-fabric-api-7.jar".
std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const fs::path& path : listing.value()) out.push_back(path.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DirectoryListingTest, MissingFolderAndFolderThatCannotBeOpened) {
  test::TempDir tmp;
  // Matches every ordinary name, so each failure below comes from the folder and not from the
  // expression.
  const re2::RE2 any(".*");
  auto missing = list_files_matching_regex(tmp.path() / "absent", any);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Path does not exist");
  // The two listings word the same failure differently: the regex listing has its own text for a
  // missing path, while this one passes on the system's message.
  auto missing_subdirs = list_subdirectories(tmp.path() / "absent");
  ASSERT_FALSE(missing_subdirs);
  EXPECT_EQ(missing_subdirs.error(), "No such file or directory (os error 2)");

  // A plain file in the place of a folder: it exists, it cannot be enumerated.
  touch(tmp.path() / "plain");
  // Here the path exists, so the regex listing gets as far as opening it and puts "IO Error: "
  // before the system's text; the subdirectory listing gives that text bare.
  auto not_folder = list_files_matching_regex(tmp.path() / "plain", any);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error(), "IO Error: Not a directory (os error 20)");
  auto not_folder_subdirs = list_subdirectories(tmp.path() / "plain");
  ASSERT_FALSE(not_folder_subdirs);
  EXPECT_EQ(not_folder_subdirs.error(), "Not a directory (os error 20)");

  // An empty folder is a success with no entries, which callers can tell apart from the errors
  // above.
  fs::create_directories(tmp.path() / "empty");
  EXPECT_TRUE(list_files_matching_regex(tmp.path() / "empty", any).value().empty());
  EXPECT_TRUE(list_subdirectories(tmp.path() / "empty").value().empty());
}

TEST(DirectoryListingTest, MatchesTheNameAloneWithTheExpressionsOwnFlags) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "resourcepacks.zip";  // the folder's own name never counts
  touch(dir / "a.zip");
  touch(dir / "pack.ZIP");
  touch(dir / "notes.zip.txt");
  // A folder and a symbolic link with fitting names are both expected in the result: the regex
  // listing filters by name and not by entry type.
  fs::create_directories(dir / "old.zip");
  fs::create_symlink(dir / "a.zip", dir / "link.zip");
  touch(dir / "Fabric-API-0.1.jar");
  touch(dir / "quilted-fabric-api-7.jar");
  touch(dir / "fabric-api.jar");

  // Without a flag the match is case-sensitive, which leaves out "pack.ZIP"; the "$" leaves out
  // "notes.zip.txt".
  const re2::RE2 zips(R"(\.zip$)");
  EXPECT_EQ(names(list_files_matching_regex(dir, zips)), (std::vector<std::string>{"a.zip", "link.zip", "old.zip"}));

  // The (?i) inside the pattern lets "Fabric-API-0.1.jar" through. "fabric-api.jar" fails because
  // the pattern needs a hyphen after "api".
  const re2::RE2 fabric(R"((?i)^(fabric-api|quilted-fabric-api)-.*\.jar$)");
  EXPECT_EQ(names(list_files_matching_regex(dir, fabric)),
            (std::vector<std::string>{"Fabric-API-0.1.jar", "quilted-fabric-api-7.jar"}));

  // Unanchored: a match anywhere in the name.
  const re2::RE2 middle("otes");
  EXPECT_EQ(names(list_files_matching_regex(dir, middle)), (std::vector<std::string>{"notes.zip.txt"}));

  // The paths are the folder joined with the name, relative when the folder is.
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the assertion, which
  // returns from the test on failure and would otherwise leave later tests in this folder.
  fs::current_path(tmp.path());
  auto relative = list_files_matching_regex("resourcepacks.zip", re2::RE2("^a"));
  fs::current_path(before);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative.value(), (std::vector<fs::path>{fs::path("resourcepacks.zip") / "a.zip"}));
}

TEST(DirectoryListingTest, NameThatIsNoUnicodeIsNeverListed) {
  test::TempDir tmp;
  touch(tmp.path() / "good.txt");
  // The bytes FF and FE occur nowhere in valid UTF-8. The empty expression below matches any name,
  // so only the encoding can keep this entry out.
  touch(tmp.path() / std::string("bad\xff\xfe.txt"));
  const re2::RE2 any("");
  EXPECT_EQ(names(list_files_matching_regex(tmp.path(), any)), (std::vector<std::string>{"good.txt"}));
}

TEST(DirectoryListingTest, SubdirectoriesAreRealFoldersOnly) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "saves";
  fs::create_directories(dir / "World");
  fs::create_directories(dir / ".hidden");
  touch(dir / "level.dat");
  // The link's target lies outside the listed folder, so the target itself cannot turn up in the
  // result; "linked" is left out although it leads to a real folder.
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dir / "linked");
  fs::create_symlink(dir / "level.dat", dir / "file-link");

  EXPECT_EQ(names(list_subdirectories(dir)), (std::vector<std::string>{".hidden", "World"}));

  // Walks the same folder one step at a time and must yield the same set as the listing.
  auto it = SubdirectoryIter::open(dir);
  ASSERT_TRUE(it);
  std::vector<std::string> walked;
  for (;;) {
    auto next = subdirectory_iter_next(*it);
    // Two layers are told apart here: the outer result says whether the step failed, the inner
    // optional is empty at the end of the folder.
    ASSERT_TRUE(next);
    if (!*next) break;
    EXPECT_EQ(next->value().parent_path(), dir);
    walked.push_back(next->value().filename().string());
  }
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{".hidden", "World"}));
  // Past the end it stays at the end.
  EXPECT_FALSE(it->next().value());
}

// Four RGBA pixels of four bytes each: red, green, blue and a fully transparent one. The first
// byte, 255, is the one the decoded icon is checked against.
std::vector<std::uint8_t> tiny_png() {
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0};
  return utils::image::encode_png_texture(rgba, 2, 2).value();
}

// An archive of stored (uncompressed) entries, so a test can find an entry's bytes in it.
void write_stored_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so the
    // entries must stay alive until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  }
  // The archive is written here, not in the loop, and a successful close also frees the handle.
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(DirectoryListingTest, JarEntryImageOrNothing) {
  test::TempDir tmp;
  const std::vector<std::uint8_t> png = tiny_png();
  const std::string png_text(png.begin(), png.end());
  std::string damaged = png_text;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const fs::path jar = tmp.path() / "mod.jar";
  // The picture's bytes occur in three entries, so the suffix "MARK" is what singles out the
  // second one. "trailing.png" has a suffix of the same length and stays undamaged as the control.
  write_stored_zip(jar, {{"assets/mod/icon.png", png_text},
                         {"corrupt.png", png_text + "MARK"},
                         {"trailing.png", png_text + "MORE"},
                         {"fabric.mod.json", "{\"id\":\"mod\"}"}});
  // Damage the second entry's bytes in place: its stored CRC no longer fits.
  {
    std::fstream file(jar, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto at = bytes.find(png_text + "MARK");
    ASSERT_NE(at, std::string::npos);
    // Lands on the "A" of "MARK" and turns it into "MZRK", leaving the picture itself whole. The
    // seek is also what a file stream needs between reading and writing.
    file.seekp(static_cast<std::streamoff>(at + png_text.size() + 1));
    file.put('Z');
  }

  int error = 0;
  // Opened only after the block above has closed its stream, so the changed byte has reached the
  // file.
  zip_t* archive = zip_open(jar.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  auto icon = read_jar_entry_image(archive, "assets/mod/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 2U);
  EXPECT_EQ(icon->height(), 2U);
  EXPECT_EQ(icon->pixels()[0], 255);

  // Bytes after the picture do not matter; so only the damaged checksum refuses "corrupt.png".
  EXPECT_TRUE(read_jar_entry_image(archive, "trailing.png"));
  // Entry names are compared exactly: another case, backslashes or a leading slash each find
  // nothing.
  EXPECT_FALSE(read_jar_entry_image(archive, "assets/mod/Icon.png"));
  EXPECT_FALSE(read_jar_entry_image(archive, "assets\\mod\\icon.png"));
  EXPECT_FALSE(read_jar_entry_image(archive, "/assets/mod/icon.png"));
  EXPECT_FALSE(read_jar_entry_image(archive, "corrupt.png"));
  // This entry exists and reads well, but its content is no picture.
  EXPECT_FALSE(read_jar_entry_image(archive, "fabric.mod.json"));
  // The length 21 takes in the 19 characters of the real name, the NUL and the "x". A lookup that
  // stopped at the NUL would wrongly find the icon.
  EXPECT_FALSE(read_jar_entry_image(archive, std::string_view("assets/mod/icon.png\0x", 21)));
  // After every refusal the archive still answers.
  EXPECT_TRUE(read_jar_entry_image(archive, "assets/mod/icon.png"));
  // Frees the handle without writing anything back.
  zip_discard(archive);
}

}  // namespace
}  // namespace olvex::instance::helpers::listing
