/*
 * Checks the two file digests, the CurseForge fingerprint and SHA-1, against fixed values and
 * against independent programs, a Node package and sha1sum. Tests write their inputs into a
 * temporary folder owned by the fixture, then hash them by path. Much of the input is sized around
 * the piece length in which files are read, where a block or a tail can straddle two reads. The
 * remaining tests cover paths that cannot be hashed and the forms that run on the runtime's pool.
 */
#include "resource/helpers/hashing.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace olvex::resource::helpers {
namespace {

namespace fs = std::filesystem;

class HashingTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the content is on file
  // before the path is returned. Binary mode keeps "\r\n" as it is, and a name used twice
  // overwrites the earlier file.
  fs::path write(const std::string& name, const std::string& content) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Bytes drawn from `alphabet`, so whitespace falls often enough to shift the 4-byte blocks
  // to every offset within a piece.
  static std::string random_content(std::mt19937& rng, std::size_t size, const std::string& alphabet) {
    // Both bounds are inclusive, hence the minus one. The alphabet must not be empty, or the upper
    // bound would wrap around.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out(size, '\0');
    for (char& c : out) c = alphabet[pick(rng)];
    return out;
  }

  test::TempDir dir_{"olvex-hashing"};
};

TEST_F(HashingTest, FingerprintLeavesOutTheFourWhitespaceBytesOnly) {
  struct Case {
    std::string content;
    std::uint32_t fingerprint;
  };
  // Contents that differ only in space, tab, CR and LF must share a value: "a b\r\nc" counts as
  // "abc", and a file of nothing but whitespace as an empty one. The NUL case is built with a
  // count because the literal "\0" would give an empty string.
  const Case cases[] = {
      {"abc", 1621425345u},
      {"a b\r\nc", 1621425345u},
      {"", 1540447798u},
      {" \t\r\n  \n", 1540447798u},
      {"abcd", 3376380438u},  // a whole block, no tail
      {"ab\ncd e", 3469237630u},  // "abcde": a block and a tail of one
      {"\x0c", 289020115u},  // form feed is content
      {"\x0b", 2005651181u},  // so is vertical tab
      {std::string(1, '\0'), 0u},  // and NUL
      {"\x80 \xff", 2954853868u},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    auto got = curseforge_file_fingerprint(write("f" + std::to_string(n++), c.content));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, c.fingerprint);
  }
}

TEST_F(HashingTest, FingerprintAgreesWithTheMurmurhashPackage) {
  if (!test::peer_installed("murmurhash")) GTEST_SKIP() << "murmurhash is not installed in tests/peers (scripts/peers.sh)";
  // The explicit length of 10 is needed because the first byte is NUL, which would otherwise end
  // the string at once. "aZ" is added separately, since an "a" right after \xff would be read as a
  // further hex digit.
  const std::string alphabet = std::string("\x00\x09\x0a\x0b\x0c\x0d\x20\x7f\x80\xff", 10) + "aZ";
  std::vector<fs::path> files;
  std::vector<std::string> contents;
  // Keeps files and contents in step, so that index i names the same input in both and in the
  // peer's answer. The file is written before the content is moved away.
  auto add = [&](std::string content) {
    files.push_back(write("p" + std::to_string(files.size()), content));
    contents.push_back(std::move(content));
  };
  // Every file of up to two bytes over the alphabet, and random ones of three.
  add("");
  for (char a : alphabet) {
    add(std::string(1, a));
    for (char b : alphabet) add(std::string{a, b});
  }
  // Each run draws new inputs. The trace prints the seed with a failure, so the same files can be
  // produced again.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 100; ++i) add(random_content(rng, 3, alphabet));
  // Around one and two 64 KiB pieces, with sparse and dense whitespace.
  for (std::size_t base : {kHashChunkSize, 2 * kHashChunkSize}) {
    // Eleven lengths around each boundary cover every remainder modulo 4, and dropped whitespace
    // shifts the blocks further.
    for (std::size_t size = base - 5; size <= base + 5; ++size) {
      add(random_content(rng, size, alphabet));
      add(random_content(rng, size, "abcdefgh \n"));
    }
  }
  std::vector<std::string> args;
  for (const fs::path& file : files) args.push_back(file.string());
  // A single Node process takes all the paths and answers with one array in the same order, so its
  // length is checked before anything is indexed.
  auto answer = test::run_node_json(test::peers_folder() / "murmurhash_fingerprints.js", args);
  ASSERT_TRUE(answer && answer->is_array());
  ASSERT_EQ(answer->as_array().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto got = curseforge_file_fingerprint(files[i]);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answer->as_array()[i].as_u64())
        << "size " << contents[i].size() << ": " << testing::PrintToString(contents[i].substr(0, 8));
  }
}

TEST_F(HashingTest, Sha1AgreesWithSha1sum) {
  std::mt19937 rng(7);
  std::string all_bytes;
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  std::vector<fs::path> files;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kHashChunkSize - 1, kHashChunkSize, kHashChunkSize + 1,
                           3 * kHashChunkSize + 17}) {
    files.push_back(write("s" + std::to_string(size), random_content(rng, size, all_bytes)));
  }
  std::string command = "sha1sum";
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  // The deleter closes the pipe even when an assertion leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::map<std::string, std::string> expected;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream words(line);
    std::string digest, name;
    words >> digest >> name;
    expected[name] = digest;
  }
  // A file that sha1sum could not read would be missing here. Without this check, expected[...]
  // below would quietly insert an empty digest for it.
  ASSERT_EQ(expected.size(), files.size());
  // The known SHA-1 of empty input, as the first file has size 0. It ties the parsed output to a
  // value that does not depend on sha1sum.
  EXPECT_EQ(expected[files.front().string()], "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  for (const fs::path& file : files) {
    auto got = file_sha1_hex(file);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected[file.string()]) << file;
  }
}

TEST_F(HashingTest, UnreadablePathsGiveTheSystemsFileError) {
  const fs::path missing = dir_ / "missing.jar";
  // Neither is read: a FIFO without a writer would make the digest wait for good, a device
  // would feed it without end.
  const fs::path fifo = dir_ / "pipe.jar";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    utils::IoErrorKind kind;
    std::string text;
  };
  // The first two texts carry the system's error number. The last two come from the check for a
  // regular file and have none.
  const Case cases[] = {
      {missing, utils::IoErrorKind::NotFound, "No such file or directory (os error 2)"},
      {dir_.path(), utils::IoErrorKind::IsADirectory, "Is a directory (os error 21)"},
      {fifo, utils::IoErrorKind::InvalidInput, "not a regular file"},
      {"/dev/zero", utils::IoErrorKind::InvalidInput, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto sha1 = file_sha1_hex(c.path);
    ASSERT_FALSE(sha1);
    EXPECT_EQ(sha1.error().kind(), c.kind);
    EXPECT_EQ(sha1.error().to_string(), c.text);
    auto fingerprint = curseforge_file_fingerprint(c.path);
    ASSERT_FALSE(fingerprint);
    EXPECT_EQ(fingerprint.error().kind(), c.kind);
    EXPECT_EQ(fingerprint.error().to_string(), c.text);
  }
}

TEST_F(HashingTest, PoolFormsAnswerLikeTheBlockingOnes) {
  auto runtime = runtime::Runtime::create({.workers = 2}).value();
  const fs::path abc = write("abc", "abc");
  // Two results are nested: value() unwraps that of the pool task, and what remains is that of the
  // hashing. A missing file shows up only in the inner one.
  auto sha1 = runtime->block_on(spawn_file_sha1_hex(abc)).value();
  ASSERT_TRUE(sha1);
  EXPECT_EQ(*sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
  auto fingerprint = runtime->block_on(spawn_curseforge_file_fingerprint(abc)).value();
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(*fingerprint, 1621425345u);
  auto missing = runtime->block_on(spawn_curseforge_file_fingerprint(dir_ / "missing")).value();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace olvex::resource::helpers
