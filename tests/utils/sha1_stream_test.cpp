/*
 * Checks that the same bytes give the same SHA-1 digest whether hashed at once, fed to a stream in
 * pieces or read from a file through a small buffer.
 */
#include "utils/sha1_stream.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace olvex::utils {
namespace {

// FIPS 180 examples and the digest of nothing.
struct Known {
  std::string bytes;
  std::string_view sha1;
};
const Known kKnown[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Sha1, BytesPiecesAndFilesGiveTheSameLowerCaseDigest) {
  test::TempDir dir;
  for (const auto& known : kKnown) {
    EXPECT_EQ(sha1_hex(known.bytes), known.sha1);

    Sha1Stream stream;
    // SHA-1 works on 64-byte blocks and 4097 is one more than 64 times 64, so successive pieces
    // start at shifting places within a block. Empty input never enters the loop, which tests
    // finishing without an update.
    for (std::size_t at = 0; at < known.bytes.size(); at += 4097) {
      stream.update(std::string_view(known.bytes).substr(at, 4097));
    }
    EXPECT_EQ(stream.finish_hex(), known.sha1);
    // The stream starts over after a digest.
    stream.update(std::string_view("abc"));
    EXPECT_EQ(stream.finish_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");

    const auto path = dir.path() / "file";
    // The file is reused in each round, so the old content must go before a shorter or longer one
    // is written.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << known.bytes;
    auto file = ChunkedFile::open(path);
    ASSERT_TRUE(file);
    // A buffer smaller than the file: the digest runs over several reads.
    std::vector<unsigned char> buffer(1000);
    auto digest = sha1_digest_of(*file, buffer);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->hex, known.sha1);
    EXPECT_EQ(digest->size, known.bytes.size());
  }
}

}  // namespace
}  // namespace olvex::utils
