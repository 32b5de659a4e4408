// The local files fingerprint: the exact lines it hashes, which changes on disk move it and which
// do not, and the names it refuses to look at.

#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::write;

// Sets the access and the modification time of the name itself to the same instant; with
// AT_SYMLINK_NOFOLLOW a link would be stamped, not the file it leads to. A failed ASSERT_EQ here
// only returns from this helper, so the calling test goes on with whatever time the file has.
void set_mtime(const fs::path& path, std::time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Folds a hash and a failure into one string, so a test can compare either with one expectation.
// The two can't be mixed up: a hash is 40 hex digits, while a failure starts with "error: ".
std::string fingerprint_or_error(const fs::path& instance, const std::vector<std::string>& paths) {
  auto fingerprint = local_files_fingerprint(instance, paths);
  return fingerprint ? *fingerprint : "error: " + fingerprint.error().to_string();
}

// Each line is name, NUL, whether it exists, NUL, size, NUL, modification time in nanoseconds and
// a newline. Three names give six lines, because the twin with ".disabled" gets its own line
// whether or not it exists; a missing name has size 0 and time 0.
TEST(LocalFilesFingerprintTest, HashesTheSortedLinesOfEveryNameAndItsDisabledTwin) {
  const test::TempDir dir;
  write(dir / "mods/a.jar", "12345");
  set_mtime(dir / "mods/a.jar", 1700000000, 123456789);
  // Only the twin is on disk here, so the plain name must still appear as a missing entry in front
  // of it.
  write(dir / "config/b.txt.disabled", "xy");
  // 5 s and 7 ns become 5 * 1,000,000,000 + 7 = 5000000007, a single number without padding or a
  // decimal point.
  set_mtime(dir / "config/b.txt.disabled", 5, 7);
  write(dir / "old.txt", "o");
  // A time before 1970 is hashed as 0, not as a negative number. The line for old.txt therefore
  // differs from that of a missing file only by "true" and its size of 1.
  set_mtime(dir / "old.txt", -10, 0);
  using namespace std::string_literals;
  // Sorted by bytes: "config/…" before "mods/…" before "old…", and a name before its twin
  // because NUL sorts before ".".
  const std::string lines = "config/b.txt\0false\0"s "0\0"s "0\n"s
                            "config/b.txt.disabled\0true\0"s "2\0"s "5000000007\n"s
                            "mods/a.jar\0true\0"s "5\0"s "1700000000123456789\n"s
                            "mods/a.jar.disabled\0false\0"s "0\0"s "0\n"s
                            "old.txt\0true\0"s "1\0"s "0\n"s
                            "old.txt.disabled\0false\0"s "0\0"s "0\n"s;
  // The literals above are cut after each \0 that a digit follows, because "\0" and "0" in one
  // literal would be read as the single octal escape \00 and lose a character. The s suffix keeps
  // the embedded NULs, where a plain C string would end at the first one.
  const std::string expected = test::sha1_hex(lines);
  EXPECT_EQ(fingerprint_or_error(dir.path(), {"mods/a.jar", "config/b.txt", "old.txt"}), expected);
  // The order of the paths asked for does not matter.
  EXPECT_EQ(fingerprint_or_error(dir.path(), {"old.txt", "config/b.txt", "mods/a.jar"}), expected);
  // No names give no lines, which is a valid fingerprint and not an error.
  EXPECT_EQ(fingerprint_or_error(dir.path(), {}), test::sha1_hex(""));
}

// Every case starts from the same small instance, applies one change and compares the fingerprints
// before and after. Size, time and presence of a listed name or its twin count; the bytes of a
// file do not.
TEST(LocalFilesFingerprintTest, MovesWithEveryChangeToAListedNameAndWithNothingElse) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool moves;
  };
  // Writing a file gives it the current time, so the cases that rewrite a.jar stamp it afterwards.
  // Without that, the size and content cases would also differ in time and prove nothing about the
  // one property they are named after.
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, false},
      {"same bytes rewritten at another time",
       [](const fs::path& d) {
         write(d / "mods/a.jar", "aaaa");
         // One nanosecond later than the starting time, with the same four bytes: the time alone
         // has to move the fingerprint.
         set_mtime(d / "mods/a.jar", 1600000000, 1);
       },
       true},
      {"another size at the same time",
       [](const fs::path& d) {
         write(d / "mods/a.jar", "aaaaa");
         // The time is put back to the starting value, so only the size differs, 5 bytes instead
         // of 4.
         set_mtime(d / "mods/a.jar", 1600000000, 0);
       },
       true},
      {"only the nanoseconds differ", [](const fs::path& d) { set_mtime(d / "mods/a.jar", 1600000000, 999); }, true},
      {"a listed file that appeared", [](const fs::path& d) { write(d / "mods/new.jar", "n"); }, true},
      {"the disabled twin appeared", [](const fs::path& d) { write(d / "mods/a.jar.disabled", "aaaa"); }, true},
      {"a listed file disabled", [](const fs::path& d) { fs::rename(d / "mods/a.jar", d / "mods/a.jar.disabled"); },
       true},
      {"a listed file removed", [](const fs::path& d) { fs::remove(d / "mods/a.jar"); }, true},
      {"an unlisted file changed", [](const fs::path& d) { write(d / "mods/other.jar", "changed"); }, false},
      {"an unlisted file added beside", [](const fs::path& d) { write(d / "mods/a.jar.bak", "b"); }, false},
      {"content changed keeping size and time",
       [](const fs::path& d) {
         write(d / "mods/a.jar", "bbbb");
         // Same size and same time as at the start, with other bytes. The fingerprint stays, since
         // content is not part of the hashed lines; a caller can't detect such an edit with it.
         set_mtime(d / "mods/a.jar", 1600000000, 0);
       },
       false},
  };
  // new.jar is listed although no case starts with it, so that its appearance can be observed.
  // other.jar exists but is left out, which makes it the unlisted file.
  const std::vector<std::string> paths = {"mods/a.jar", "mods/new.jar"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    write(dir / "mods/a.jar", "aaaa");
    // A fixed time lets a case return to exactly this state or miss it by a single nanosecond.
    set_mtime(dir / "mods/a.jar", 1600000000, 0);
    write(dir / "mods/other.jar", "o");
    const std::string before = fingerprint_or_error(dir.path(), paths);
    c.change(dir.path());
    const std::string after = fingerprint_or_error(dir.path(), paths);
    // Proves that the starting value is a hash. Otherwise two equal error texts would satisfy the
    // cases that expect no movement.
    ASSERT_EQ(before.size(), 40U) << before;
    if (c.moves) {
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// Something other than a regular file under a listed name or its twin is an error that names the
// relative path. A name that can't exist because its parent is a file counts as missing instead.
TEST(LocalFilesFingerprintTest, NamesThatAreNoRegularFilesFailAndNamesThatCannotExistAreMissing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay_out;
    std::string expected;  // "missing" (the same as an empty instance) or the error
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& d) { fs::create_directories(d / "mods/a.jar"); },
       "error: mods/a.jar is not a regular file"},
      {"the twin a folder", [](const fs::path& d) { fs::create_directories(d / "mods/a.jar.disabled"); },
       "error: mods/a.jar.disabled is not a regular file"},
      {"a link to a regular file",
       [](const fs::path& d) {
         // The link leads to a good regular file and is refused all the same, so the entry itself
         // is examined and links are not followed.
         write(d / "elsewhere.jar", "x");
         fs::create_directories(d / "mods");
         fs::create_symlink(d / "elsewhere.jar", d / "mods/a.jar");
       },
       "error: mods/a.jar is not a regular file"},
      {"a dangling link",
       [](const fs::path& d) {
         fs::create_directories(d / "mods");
         // Following this link would report a missing file; the expected error shows that the link
         // is seen as an entry of its own.
         fs::create_symlink(d / "gone.jar", d / "mods/a.jar");
       },
       "error: mods/a.jar is not a regular file"},
      {"a FIFO",
       [](const fs::path& d) {
         fs::create_directories(d / "mods");
         // The name must be judged without opening it for reading, as opening a FIFO that way
         // normally blocks until a writer comes.
         ASSERT_EQ(::mkfifo((d / "mods/a.jar").c_str(), 0644), 0);
       },
       "error: mods/a.jar is not a regular file"},
      {"below a file", [](const fs::path& d) { write(d / "mods", "not a folder"); }, "missing"},
  };
  const test::TempDir empty;
  // The fingerprint of an instance without the file serves as the reference for "missing", so the
  // table needs no spelled-out hash.
  const std::string missing = fingerprint_or_error(empty.path(), {"mods/a.jar"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    c.lay_out(dir.path());
    const std::string got = fingerprint_or_error(dir.path(), {"mods/a.jar"});
    // A result equal to the reference is turned into the word "missing"; others, such as an error
    // text, are compared as they are.
    EXPECT_EQ(got == missing ? "missing" : got, c.expected);
  }
}

// Joining with the path operator would drop the instance folder when the right side is absolute.
// The name must be looked up below the instance, where nothing exists, yet be hashed with its
// leading slash as it was given.
TEST(LocalFilesFingerprintTest, ANameStartingWithASlashIsLookedUpInsideTheInstance) {
  const test::TempDir dir;
  const test::TempDir outside;
  // The file really exists at the absolute path, so a lookup outside the instance would show up as
  // "true" with size 1.
  write(outside / "present.txt", "x");
  const std::string absolute = (outside / "present.txt").string();
  using namespace std::string_literals;
  EXPECT_EQ(fingerprint_or_error(dir.path(), {absolute}),
            test::sha1_hex(absolute + "\0false\0"s "0\0"s "0\n"s + absolute + ".disabled\0false\0"s "0\0"s "0\n"s));
}

TEST(LocalFilesFingerprintTest, AFolderThatCannotBeSearchedFailsWithTheSystemError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the root user";
  const test::TempDir dir;
  write(dir / "mods/a.jar", "a");
  // Read without search permission lets the folder be listed but not the entries in it be
  // examined. The lookup fails with EACCES, which must be reported and not taken for a missing
  // file.
  fs::permissions(dir / "mods", fs::perms::owner_read);
  const std::string got = fingerprint_or_error(dir.path(), {"mods/a.jar"});
  // Permissions come back before the check, so the folder's contents can be deleted again whatever
  // the outcome.
  fs::permissions(dir / "mods", fs::perms::owner_all);
  EXPECT_EQ(got, "error: Permission denied (os error 13)");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
