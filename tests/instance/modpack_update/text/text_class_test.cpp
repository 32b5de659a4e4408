// Which files are text, their text form, and reading base copies and local texts.

#include "instance/modpack_update/text/text_class.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "instance/modpack_update/text/base_copies.hpp"
#include "support/command_output.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

using R = TextRefusal;
using std::nullopt;

TEST(TextFileClassTest, ByNameAndSize) {
  struct Row {
    const char* path;
    std::uint64_t size;
    std::optional<TextRefusal> expected;
  };
  // The extension follows the last dot of the last path part, with either slash as separator, and
  // is compared in any letter case. It needs a name before it: ".txt" has none, ".a.txt" does. The
  // limit itself is still accepted. The name is judged before the size, so an oversized foo.bin is
  // NotText and not TooLarge.
  const std::vector<Row> rows = {
      {"config/Foo.TOML", 10, nullopt},
      {"config/foo.toml", kTextSizeLimit, nullopt},
      {"config/foo.toml", kTextSizeLimit + 1, R::TooLarge},
      {"config/foo.bin", kTextSizeLimit + 1, R::NotText},
      {".txt", 1, R::NotText},
      {"notes.", 1, R::NotText},
      {"Makefile", 1, R::NotText},
      {"a.properties", 1, nullopt},
      {".a.txt", 1, nullopt},
      {"a.yaml", 1, R::NotText},
      {"a.cfg.bak", 1, R::NotText},
      {"dir.txt/file", 1, R::NotText},
      {"mods/..", 1, R::NotText},
      {"", 0, R::NotText},
      {"/", 0, R::NotText},
      {"config\\sub\\a.Json", 0, nullopt},
      {"a.txt\\b", 0, R::NotText},
      {"a.\xff", 0, R::NotText},
      {"x.cOnF", 0, nullopt},
      {"x.ini", 0, nullopt},
      {"x.lang", 0, nullopt},
      {"x.cfg", UINT64_MAX, R::TooLarge},
  };
  for (const Row& row : rows) EXPECT_EQ(text_file_class(row.path, row.size), row.expected) << row.path;
}

TEST(ClassifyTextBytesTest, FirstHitWins) {
  struct Row {
    const char* path;
    std::string bytes;
    std::optional<TextRefusal> expected;
  };
  // The checks run in the order name, size, NUL, UTF-8. The JSON row has both a NUL and a bad byte
  // and answers Binary; the zeros in a.png never get past the name, and the 3 MiB of zeros stop at
  // the size. The bytes ED A0 80 encode a surrogate, which UTF-8 forbids, and a lone C3 is a
  // cut-off two-byte sequence.
  const std::vector<Row> rows = {
      {"a.json", std::string("{\0\xff}", 4), R::Binary},
      {"a.png", std::string(64, '\0'), R::NotText},
      {"a.txt", std::string(3 * 1024 * 1024, '\0'), R::TooLarge},
      {"a.txt", "\xEF\xBB\xBFhello", nullopt},
      {"a.txt", "caf\xC3\xA9", nullopt},
      {"a.txt", "caf\xC3", R::NotUtf8},
      {"a.txt", "\xED\xA0\x80", R::NotUtf8},
      {"a.txt", "", nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(classify_text_bytes(row.path, row.bytes), row.expected) << row.path;
}

TEST(NormalizeTextTest, Cases) {
  struct Row {
    const char* name;
    const char* path;
    std::string bytes;
    std::optional<std::string> expected;
  };
  // CR LF is one line end and a lone CR is another, so CR CR LF gives two. One leading BOM goes, a
  // second stays. A missing final LF is added, even to empty text, and it does not count against
  // the limit. Properties files also lose timestamp lines wherever they stand, and "a=1" with two
  // final LFs keeps one, where a .txt keeps both.
  const std::vector<Row> rows = {
      {"CRLF", "a.txt", "a\r\nb", "a\nb\n"},
      {"lone CR", "a.txt", "a\rb\n", "a\nb\n"},
      {"CR CR LF", "a.txt", "a\r\r\nb", "a\n\nb\n"},
      {"empty json", "a.json", "", "\n"},
      {"only a BOM", "a.txt", "\xEF\xBB\xBF", "\n"},
      {"one BOM removed", "a.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx\n"},
      {"mod archive", "mods/a.jar", "a\n", nullopt},
      {"no extension", "README", "a\n", nullopt},
      {"dot and extension", "config/.txt", "a\n", nullopt},
      {"NUL", "a.txt", std::string("a\0b", 3), nullopt},
      {"bad UTF-8", "a.txt", "a\xC0\xAF", nullopt},
      {"over the limit", "a.cfg", std::string(kTextSizeLimit + 1, 'x'), nullopt},
      {"at the limit", "a.cfg", std::string(kTextSizeLimit, 'x'), std::string(kTextSizeLimit, 'x') + "\n"},
      {"timestamp dropped anywhere", "server.properties",
       "#Minecraft server properties\n#Thu Dec 17 18:01:02 UTC 2026\na=1\n#Mon Jan 5 01:02:03 CEST 2025\nb=2\n",
       "#Minecraft server properties\na=1\nb=2\n"},
      {"lower-case zone and five-digit year kept", "a.properties",
       "#Thu Dec 17 18:01:02 utc 2026\n#Thu Dec 17 18:01:02 UTC 20260\n",
       "#Thu Dec 17 18:01:02 utc 2026\n#Thu Dec 17 18:01:02 UTC 20260\n"},
      {"properties loses one of two final LF", "a.properties", "a=1\n\n", "a=1\n"},
      {"other text keeps both", "a.txt", "a=1\n\n", "a=1\n\n"},
      {"capital name is properties", "A.PROPERTIES", "#Thu Dec 17 18:01:02 UTC 2026\nx\n", "x\n"},
      {"properties.txt is not properties", "a.properties.txt", "#Thu Dec 17 18:01:02 UTC 2026\n",
       "#Thu Dec 17 18:01:02 UTC 2026\n"},
      {"only a timestamp", "a.properties", "#Thu Dec 17 18:01:02 UTC 2026\r\n", "\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(normalize_text(row.path, row.bytes), row.expected) << row.name;
  // Just the shape counts, not the calendar: January 5 2025 was a Sunday and February 29 2024 a
  // Thursday, yet both lines are accepted with other weekdays.
  const std::vector<std::string> stamps = {"#Thu Dec 17 18:01:02 UTC 2026", "#Mon Jan 5 01:02:03 CEST 2025",
                                           "#Sun Feb 29 23:59:59 GMT 2024"};
  for (const std::string& s : stamps) EXPECT_TRUE(is_properties_timestamp(s)) << s;
  // Each line breaks one part of the shape: a trailing space, a lower-case weekday, a three-digit
  // day, a one-digit hour, a zone of one letter, a zone of six letters, no leading #, and a
  // three-digit year.
  const std::vector<std::string> others = {"#Thu Dec 17 18:01:02 UTC 2026 ", "#thu Dec 17 18:01:02 UTC 2026",
                                           "#Thu Dec 123 18:01:02 UTC 2026", "#Thu Dec 17 8:01:02 UTC 2026",
                                           "#Thu Dec 17 18:01:02 U 2026", "#Thu Dec 17 18:01:02 ABCDEF 2026",
                                           "Thu Dec 17 18:01:02 UTC 2026", "#Thu Dec 17 18:01:02 UTC 202"};
  for (const std::string& s : others) EXPECT_FALSE(is_properties_timestamp(s)) << s;
}

TEST(NormalizeTextTest, ResavedOptionsFileIsTheSameText) {
  const std::string original = test::read_data_file("modpack_update/text/options.txt");
  std::string crlf;
  // Writes CR LF for each LF, as an editor that changes line ends would on saving.
  for (char c : original) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string bom = "\xEF\xBB\xBF" + original;
  // Removes all final LFs. Normalizing adds back just one, so the data file has to end in exactly
  // one LF for this variant to match.
  std::string unterminated = original;
  while (!unterminated.empty() && unterminated.back() == '\n') unterminated.pop_back();
  const auto expected = normalize_text("options.txt", original);
  ASSERT_TRUE(expected.has_value());
  // Pins the data file as already being in text form; otherwise the variants below would be
  // compared with something other than the original.
  EXPECT_EQ(*expected, original);
  for (const std::string& resaved : {crlf, bom, "\xEF\xBB\xBF" + crlf, unterminated})
    EXPECT_EQ(normalize_text("options.txt", resaved), expected);
}

// Java's own Properties.store, twice a second apart: the files differ only in the timestamp
// comment, so their text forms are equal.
TEST(NormalizeTextTest, JavaPropertiesStoredTwiceAreTheSameText) {
  test::TempDir dir("olvex-props");
  const auto source = dir / "Store.java";
  // The stream is a temporary, closed at the end of the statement, so the source is complete
  // before java reads it. The program sleeps 1100 ms because the timestamp counts whole seconds; a
  // shorter pause could give two equal files.
  std::ofstream(source) << "import java.io.*; import java.util.*;\n"
                           "public class Store { public static void main(String[] a) throws Exception {\n"
                           "  Properties p = new Properties(); p.setProperty(\"render-distance\", \"12\");\n"
                           "  p.setProperty(\"motd\", \"Kelm campus\");\n"
                           "  try (Writer w = new FileWriter(a[0])) { p.store(w, \"Server settings\"); }\n"
                           "  Thread.sleep(1100);\n"
                           "  try (Writer w = new FileWriter(a[1])) { p.store(w, \"Server settings\"); }\n"
                           "}}\n";
  // Passes the source file straight to java, with no compile step. The quotes keep paths with
  // spaces in one piece.
  test::command_output("java '" + source.string() + "' '" + (dir / "one").string() + "' '" + (dir / "two").string() +
                       "'");
  std::ifstream one_in(dir / "one", std::ios::binary);
  std::ifstream two_in(dir / "two", std::ios::binary);
  const std::string one((std::istreambuf_iterator<char>(one_in)), {});
  const std::string two((std::istreambuf_iterator<char>(two_in)), {});
  ASSERT_FALSE(one.empty()) << "java did not write the file";
  // Guards the premise: if the two files were equal, equal text forms would prove nothing.
  ASSERT_NE(one, two);
  const auto form = normalize_text("server.properties", one);
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form, normalize_text("server.properties", two));
  // The ordinary comment must survive at the very start; just the timestamp comment may go.
  EXPECT_EQ(form->find("#Server settings\n"), 0u);
  // Neither the settings nor the comment has a colon, so one left here could come just from the
  // time of day in a timestamp.
  EXPECT_EQ(form->find(":"), std::string::npos) << *form;
}

// Binary mode keeps CR LF as given, and the temporary stream is closed before the function
// returns, so a read right after it sees all bytes.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A well-formed name of 40 lower-case hex digits. The tests store two different contents under it
// and read both back, so a copy is not checked against its name.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

TEST(BaseCopiesTest, ReadsBaseCopiesAndLocalTexts) {
  test::TempDir dir("olvex-base");
  write(base_copy_path(dir.path(), kSha), "a\r\nb\r\n");
  // The outer level tells whether the read worked, the inner whether there was a copy; a missing
  // one is an empty answer and no failure. The bytes come back raw, with CR LF intact.
  auto copy = read_base_copy(dir.path(), kSha);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, std::optional<std::string>("a\r\nb\r\n"));
  const auto missing = read_base_copy(dir.path(), "1123456789abcdef0123456789abcdef01234567");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, nullopt);
  // Names that are no lower-case SHA-1 open nothing, even where such a file exists.
  write(dir / ".olvex-update/base/ABC", "x");
  for (const std::string& bad : {std::string("ABC"), std::string("../../etc/passwd"), std::string(""),
                                std::string("0123456789ABCDEF0123456789abcdef01234567")}) {
    const auto answer = read_base_copy(dir.path(), bad);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, nullopt) << bad;
  }
  // A directory standing as a base copy is no regular file.
  std::filesystem::create_directories(base_copy_path(dir.path(), std::string(40, 'e')));
  const auto dir_copy = read_base_copy(dir.path(), std::string(40, 'e'));
  EXPECT_TRUE(dir_copy.has_value() && !*dir_copy);

  write(dir / "config/a.txt", "on disk\n");
  // A prepared text is found before any file exists at its path, and it still wins once a
  // different file is on disk.
  PreparedTexts prepared{{"config/b.txt", "prepared\n"}};
  EXPECT_EQ(read_local_text(prepared, dir.path(), "config/a.txt"), "on disk\n");
  EXPECT_EQ(read_local_text(prepared, dir.path(), "config/b.txt"), "prepared\n");
  write(dir / "config/b.txt", "differs\n");
  EXPECT_EQ(read_local_text(prepared, dir.path(), "config/b.txt"), "prepared\n");
  EXPECT_EQ(read_local_text({}, dir.path(), "config/missing.txt"), nullopt);
  // read_local_text takes the path literally and does not fall back to the .disabled twin.
  write(dir / "config/c.txt.disabled", "twin\n");
  EXPECT_EQ(read_local_text({}, dir.path(), "config/c.txt"), nullopt);
  // This file really exists, so an empty answer for the escaping path comes from refusing the path
  // and not from a missing file. The same holds for the absolute path and for the name with a NUL,
  // whose 13 characters would open config/a.txt if cut at the NUL.
  write(dir.path().parent_path() / "outside.txt", "secret\n");
  const std::string escape = "../" + dir.path().filename().string() + "/../outside.txt";
  for (const std::string& bad : {escape, dir.path().string() + "/config/a.txt", std::string("config\\a.txt"),
                                std::string("config/a.txt\0", 13)})
    EXPECT_EQ(read_local_text({}, dir.path(), bad), nullopt) << bad;
  // The file lies beside the temporary folder, not in it, so it is removed by hand.
  std::filesystem::remove(dir.path().parent_path() / "outside.txt");
}

TEST(BaseCopiesTest, FifoStandingAsAFileReadsAsAbsentAtOnce) {
  test::TempDir dir("olvex-base");
  std::filesystem::create_directories(base_copy_path(dir.path(), kSha).parent_path());
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Both readers
  // must therefore notice that the path is no regular file without such a wait.
  ASSERT_EQ(::mkfifo(base_copy_path(dir.path(), kSha).c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "config");
  ASSERT_EQ(::mkfifo((dir / "config/a.txt").c_str(), 0600), 0);
  // The reads run on their own thread so that the test can put a time limit on them.
  auto answer = std::async(std::launch::async, [&] {
    const auto copy = read_base_copy(dir.path(), kSha);
    const auto local = read_local_text({}, dir.path(), "config/a.txt");
    return copy.has_value() && !*copy && !local;
  });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a FIFO blocked the read";
  EXPECT_TRUE(answer.get());
}

TEST(BaseCopiesTest, LoadsBaseAndLocalLines) {
  test::TempDir dir("olvex-base");
  // The literal is split because a hex escape takes in all hex digits that follow, and the "a"
  // would become part of it.
  write(base_copy_path(dir.path(), kSha), "\xEF\xBB\xBF" "a\r\nb");
  write(dir / "config/a.cfg", "a\nB\n");
  write(dir / "config/a.cfg.disabled", "a\nD\n");
  using Lines = std::vector<std::string>;
  using Pair = std::pair<Lines, Lines>;
  struct Row {
    const char* name;
    std::string path;
    std::string sha;
    LocalFileState state;
    std::optional<Pair> expected;
  };
  // The size 1 does not match the files written above, and the rows still load: the state chooses
  // which file is read, and its key is not compared with the contents.
  const FileKey k{kSha, 1};
  // Lines are split from the text form, so the base copy with its BOM, CR LF and missing final LF
  // gives "a", "b". Plain and both read config/a.cfg, disabled reads the .disabled twin. If either
  // side cannot be had, there is no pair at all.
  const std::vector<Row> rows = {
      {"plain", "config/a.cfg", kSha, LocalFileState::plain(k), Pair{{"a", "b"}, {"a", "B"}}},
      {"both reads the path", "config/a.cfg", kSha, LocalFileState::both(k, k), Pair{{"a", "b"}, {"a", "B"}}},
      {"disabled reads the twin", "config/a.cfg", kSha, LocalFileState::disabled(k), Pair{{"a", "b"}, {"a", "D"}}},
      {"absent", "config/none.cfg", kSha, LocalFileState::absent(), nullopt},
      {"no base copy", "config/a.cfg", std::string(40, 'f'), LocalFileState::plain(k), nullopt},
      {"not text by name", "config/a.bin", kSha, LocalFileState::plain(k), nullopt},
      {"unsafe path", "../a.cfg", kSha, LocalFileState::plain(k), nullopt},
  };
  // With this file on disk and a base copy present, the empty answer for config/a.bin can come
  // just from its name.
  write(dir / "config/a.bin", "a\n");
  for (const Row& row : rows)
    EXPECT_EQ(load_base_and_local_lines(dir.path(), row.path, row.sha, row.state), row.expected) << row.name;
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
