// The publish pack: hashing one selected file with its refusals, the pack's fixed layout as
// Python's zipfile, zipinfo, unzip and yauzl read it, byte-identical rebuilds, the verifier's
// refusals of every layout fault, and what a full disk or a file edited after hashing leaves.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/node_peer.hpp"
#include "support/page_log.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_inspect.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_ops.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip/zip_writer.hpp"

namespace olvex::instance::modpack_publish::pack {
namespace publish_pack_test {

namespace fs = std::filesystem;
namespace mu = modpack_update;

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be hashed at once. Binary mode keeps the bytes as given.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_bytes(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string();
}

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Zip numbers are little-endian. Each byte passes through unsigned char first, because a signed
// char holding 0xFF would widen to 0xFFFFFFFF and swamp the other bytes. The caller keeps at + 3
// inside the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Overwrites four bytes in place, lowest first, so the length and the offsets behind them stay the
// same: 0x0102 is written as 02 01 00 00.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A pack of our own writer without a comment: the end record is its last 22 bytes.
struct PackBytes {
  std::string bytes;
  // Without a comment the end record is 22 bytes long. Once a comment is appended this no longer
  // points at the record, so a patch that needs end() has to come before the append.
  std::size_t end() const { return bytes.size() - 22; }
  std::uint32_t directory() const { return le32(bytes, end() + 16); }
  // The central record of entry i.
  std::size_t central(std::size_t i) const {
    std::size_t at = directory();
    // A central record is 46 fixed bytes plus its name, extra field and comment, whose lengths sit
    // at 28, 30 and 32. The records have no index, so reaching entry i means stepping over the i
    // records before it.
    for (std::size_t k = 0; k < i; ++k) at += 46 + le16(bytes, at + 28) + le16(bytes, at + 30) + le16(bytes, at + 32);
    return at;
  }
  std::size_t count() const { return le16(bytes, end() + 10); }
  // Inserts a byte at `at` and moves every offset behind it.
  void insert_byte(std::size_t at) {
    const std::size_t n = count();
    // The record positions are taken before the insert, because central() walks from the directory
    // offset in the end record, which is out of date until the last line of this method.
    std::vector<std::size_t> centrals;
    for (std::size_t i = 0; i < n; ++i) centrals.push_back(central(i));
    const std::uint32_t dir = directory();
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 'x');
    for (std::size_t c : centrals) {
      const std::size_t moved = c >= at ? c + 1 : c;
      // Offset 42 of a central record tells where the entry's local header starts. Adding 1 to
      // those at or behind the new byte keeps the records pointing at their headers, so what is
      // left for the verifier to find is the stray byte alone.
      if (le32(bytes, moved + 42) >= at) put32(bytes, moved + 42, le32(bytes, moved + 42) + 1);
    }
    // The comparison includes equality: a byte inserted right at the directory's start pushes the
    // directory back. end() is worked out from the new length, so it already points at the moved
    // end record.
    if (dir >= at) put32(bytes, end() + 16, dir + 1);
  }
};

class PublishPackTest : public ::testing::Test {
 protected:
  // An object for the content, in a file of its own.
  mu::RecordedObject object(const std::string& name, const std::string& content, bool stored) {
    const fs::path file = dir_ / "src" / name;
    write_text(file, content);
    return mu::RecordedObject{utils::sha1_hex(content), file, stored};
  }
  std::vector<mu::RecordedObject> sample_objects() {
    // The mix covers a long compressible text, 3 MiB of noise, an empty file and a few short ones,
    // both stored and deflated. Index 3 is c.cfg, which the test of an edited source relies on.
    return {object("a.txt", std::string(300'000, 'a') + "tail", false), object("b.jar", test_pattern(3 << 20), true),
            object("empty", "", false), object("c.cfg", "key=value\n", false), object("d.PNG", "\x89PNG", true)};
  }
  static std::string test_pattern(std::size_t size) {
    std::string out(size, '\0');
    // A fixed start value gives the same bytes in each run. The top byte of each state is used
    // because the low bits of such a generator repeat after short periods; the result hardly
    // compresses.
    std::uint32_t x = 7;
    for (char& c : out) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    return out;
  }
  fs::path pack_path() const { return dir_ / "job.zip"; }
  // Where a publish writes the pack before its flush: the job's work folder.
  fs::path written_path() const { return dir_ / "job.work" / "pack.zip"; }

  test::TempDir dir_{"olvex-publish-pack"};
};

TEST_F(PublishPackTest, HashingAFileWithItsRefusals) {
  const fs::path version = dir_ / "v";
  write_text(version / "config/a.txt", "abc");
  write_text(version / "MODS/up.jar.disabled", "off");
  write_text(version / "mods/both.jar", "on");
  write_text(version / "mods/both.jar.disabled", "off");
  fs::create_directories(version / "mods/dir.jar.disabled");
  write_text(version / "mods/dir.jar", "on");

  auto plain = hash_publish_file(version, {"config/a.txt", false, true});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, (HashedPublishFile{"config/a.txt", utils::sha1_hex("abc"), 3, false, true}));
  // A disabled file is read from its ".disabled" form and answered under its plain path.
  auto disabled = hash_publish_file(version, {"MODS/up.jar", true, false});
  ASSERT_TRUE(disabled) << disabled.error().message;
  EXPECT_EQ(*disabled, (HashedPublishFile{"MODS/up.jar", utils::sha1_hex("off"), 3, true, false}));

  struct Case {
    mu::PublishFile file;
    std::string error;
  };
  // Each refusal names the path as it was passed in. When both forms of a file exist it is refused
  // whichever form was selected, so the caller cannot settle the conflict with the disabled flag.
  const std::vector<Case> cases = {
      {{"config/a.txt", true, false}, "只有 mods 目录下的文件可以以禁用状态发布：config/a.txt"},
      {{"mods/both.jar", false, false}, "mods/both.jar 的启用和禁用文件同时存在，请删掉其中一个再发布"},
      {{"mods/both.jar", true, false}, "mods/both.jar 的启用和禁用文件同时存在，请删掉其中一个再发布"},
      // Any kind of entry counts as the other form.
      {{"mods/dir.jar", false, false}, "mods/dir.jar 的启用和禁用文件同时存在，请删掉其中一个再发布"},
      {{"../outside.txt", false, false}, "MultiMC: unsafe relative path: ../outside.txt"},
      {{"/abs.txt", false, false}, "MultiMC: unsafe relative path: /abs.txt"},
  };
  for (const Case& c : cases) {
    auto refused = hash_publish_file(version, c.file);
    ASSERT_FALSE(refused) << c.file.path;
    EXPECT_EQ(refused.error().message, c.error);
  }
  auto missing = hash_publish_file(version, {"mods/gone.jar", false, false});
  ASSERT_FALSE(missing);
  // rfind with position 0 is a test for a prefix: it matches at the start or not at all.
  EXPECT_EQ(missing.error().message.rfind("FILE_MISSING:", 0), 0u) << missing.error().message;
  // The raw string holds two backslashes, which is one backslash escaped in JSON: the error gives
  // the path with a backslash between its parts.
  EXPECT_NE(missing.error().message.find(R"("file":"mods\\gone.jar")"), std::string::npos) << missing.error().message;
}

TEST_F(PublishPackTest, StoredExtensionsInAnyCase) {
  for (const char* name : {"mods/x.JAR", "a.zip", "a.tar.Gz", "p.png", "p.JPG", "p.jpeg", "p.gif", "s.ogg", "s.mp3",
                           "a.xz", "a.zst", "a.7Z", "a.rar", "i.WebP", "libraries/lib.jar"}) {
    EXPECT_TRUE(is_stored_extension(name)) << name;
  }
  // The last extension of the last path part decides, so a.jar.disabled and x.jar/readme do not
  // count. A name such as .jar, a leading dot and nothing before it, has no extension, and a.jars
  // shows that the whole extension must match.
  for (const char* name : {"a.json", "a.jar.disabled", ".jar", "mods/.png", "x.jar/readme", "..", "mods/..", "a.",
                           "jar", "a.jars", "a.tgz"}) {
    EXPECT_FALSE(is_stored_extension(name)) << name;
  }
}

TEST_F(PublishPackTest, ThePackHasItsFixedLayoutAndRebuildsByteForByte) {
  const std::vector<mu::RecordedObject> objects = sample_objects();
  ASSERT_TRUE(build_publish_pack(objects, pack_path()));
  const std::string first = read_bytes(pack_path());
  // The objects come in the opposite order, so equal bytes show that the order of the entries does
  // not depend on the list. The second build also writes to a path that already holds a pack.
  std::vector<mu::RecordedObject> reversed(objects.rbegin(), objects.rend());
  ASSERT_TRUE(build_publish_pack(reversed, pack_path()));
  EXPECT_EQ(read_bytes(pack_path()), first) << "the same objects give the same bytes";

  auto verified = verify_publish_pack(pack_path());
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->sha1, utils::sha1_hex(first));
  EXPECT_EQ(verified->size, first.size());
  EXPECT_TRUE(verify_publish_pack(pack_path(), utils::sha1_hex(first)));

  const test::InspectedZip read = test::inspect_zip(pack_path());
  ASSERT_TRUE(read.readable) << read.raw;
  EXPECT_EQ(read.bad_entry, std::nullopt);
  // 1980-01-01 is the earliest date a zip entry can hold. One fixed date for all entries is needed
  // for identical rebuilds, since the times of the source files would differ.
  EXPECT_EQ(read.dates, (std::vector<std::string>{"[1980, 1, 1, 0, 0, 0]"}));
  EXPECT_TRUE(read.dirs.empty());
  EXPECT_EQ(read.methods, (std::vector<std::uint64_t>{0, 8}));
  std::vector<std::string> sorted;
  for (const auto& o : objects) sorted.push_back(o.sha1);
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(read.entries.size(), objects.size());
  std::uint64_t expected_offset = 0;
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const test::InspectedZipEntry& entry = read.entries[i];
    EXPECT_EQ(entry.name, "objects/" + sorted[i]);
    EXPECT_EQ(entry.sha1, sorted[i]);
    EXPECT_EQ(entry.flag_bits, 0u) << "no data descriptor, no encryption";
    EXPECT_EQ(entry.create_system, 3u);
    EXPECT_EQ(entry.mode, 0100644u);
    EXPECT_EQ(entry.header_offset, expected_offset);
    // The 98 bytes are the 30-byte local header, the 48-byte name (objects/ and 40 hex digits) and
    // a 20-byte zip64 extra field: a 4-byte head and two 8-byte sizes.
    EXPECT_EQ(entry.data_offset, entry.header_offset + 98);
    ASSERT_EQ(entry.local_zip64.size(), 2u) << entry.name;
    EXPECT_EQ(entry.local_zip64[0], entry.size);
    const auto source = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.sha1 == sorted[i]; });
    EXPECT_EQ(entry.method, source->stored ? 0u : 8u) << entry.name;
    if (source->stored) {
      // Stored data has the same size before and after. For a deflated entry the compressed size
      // is not fixed here, but a wrong one would show up in the next entry's offset.
      EXPECT_EQ(entry.local_zip64[1], entry.size);
    }
    // The next header must start right where this entry's data ends, which rules out gaps between
    // entries.
    expected_offset = entry.data_offset + entry.local_zip64[1];
  }
  EXPECT_EQ(test::unzip_test_failures(pack_path()), "");
  const std::string info = test::zipinfo_verbose(pack_path());
  EXPECT_NE(info.find("file system or operating system of origin:      Unix"), std::string::npos) << info;
  EXPECT_NE(info.find("-rw-r--r--"), std::string::npos) << info;
  EXPECT_EQ(info.find("error"), std::string::npos) << info;
  EXPECT_EQ(info.find("warning"), std::string::npos) << info;

  // A rebuild from the recorded objects gives the recorded pack, written in the work folder; the
  // pack path is free until the flush names it.
  auto rebuilt = rebuild_publish_pack(objects, written_path(), pack_path(), *verified);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  EXPECT_EQ(*rebuilt, *verified);
  EXPECT_EQ(read_bytes(written_path()), first);
  EXPECT_FALSE(fs::exists(pack_path()));
}

// The build answers the pack's digest, taken beside the writing from the bytes that are final:
// entries patched in the file and in the buffer, and a pack of several windows sent to the disk
// while it is written (more than the lag the writer waits behind).
TEST_F(PublishPackTest, TheBuildAnswersTheDigestOfThePackAsWritten) {
  std::vector<mu::RecordedObject> objects = sample_objects();
  for (int i = 0; i < 5; ++i) {
    std::string big = test_pattern((9u << 20) + static_cast<std::size_t>(i));
    big[0] = static_cast<char>(i);
    objects.push_back(object("big" + std::to_string(i) + ".jar", big, i % 2 == 0));
  }
  auto built = build_publish_pack(objects, pack_path());
  ASSERT_TRUE(built) << built.error().message;
  const std::string bytes = read_bytes(pack_path());
  // Five objects of 9 MiB and the 3 MiB b.jar give about 48 MiB, as the noise barely shrinks when
  // deflated. The check guards the premise of this test: a small pack would not be written in
  // several windows.
  ASSERT_GT(bytes.size(), std::size_t{45} << 20);
  EXPECT_EQ(*built, (record::RecordedPack{utils::sha1_hex(bytes), bytes.size()}));
  auto verified = verify_publish_pack(pack_path(), built->sha1);
  ASSERT_TRUE(verified) << verified.error().message;

  auto empty = build_publish_pack({}, pack_path());
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, (record::RecordedPack{utils::sha1_hex(read_bytes(pack_path())), 22}));
}

// Creates the pack aside and leaves an empty stand-in under its name until the pack is closed,
// so that the digest, which opens the pack by its name beside the writing, finds another file.
class StandInPackOps : public test::ForwardingFileOps {
 public:
  explicit StandInPackOps(fs::path pack) : pack_(std::move(pack)) {}
  utils::Result<int, utils::IoError> create_new(const fs::path& path, mode_t mode) override {
    if (path != pack_) return ForwardingFileOps::create_new(path, mode);
    auto created = ForwardingFileOps::create_new(aside(), mode);
    if (created) write_text(pack_, "");
    return created;
  }
  utils::Result<void, utils::IoError> close(int fd) override {
    auto closed = ForwardingFileOps::close(fd);
    std::error_code error;
    if (fs::exists(aside())) fs::rename(aside(), pack_, error);
    return closed;
  }

 private:
  fs::path aside() const { return fs::path(pack_.string() + ".aside"); }
  fs::path pack_;
};

// Which way the digest came: beside the writing, or (said in the log) by reading the pack again.
// Either way it is the digest of the pack as written.
TEST_F(PublishPackTest, TheDigestComesFromTheWritingAndAReadAgainIsLogged) {
  const std::string warning = "was not taken while it was written; reading it again";
  StandInPackOps stand_in(pack_path());
  struct Case {
    const char* name;
    utils::FileOps& ops;
    bool read_again;
  };
  const Case cases[] = {
      {"the digest reads the pack it is written into", utils::system_file_ops(), false},
      {"the digest finds another file under the pack's name", stand_in, true},
  };
  std::vector<mu::RecordedObject> objects = sample_objects();
  objects.push_back(object("big.jar", test_pattern(9u << 20), true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is shared by the rows, so it is emptied first to count this row's warnings alone.
    test::PageLog::get().clear();
    auto built = build_publish_pack(objects, pack_path(), c.ops);
    ASSERT_TRUE(built) << built.error().message;
    const std::string bytes = read_bytes(pack_path());
    EXPECT_EQ(*built, (record::RecordedPack{utils::sha1_hex(bytes), bytes.size()}));
    const std::vector<std::string> warned = test::PageLog::get().with(warning);
    EXPECT_EQ(warned.size(), c.read_again ? 1u : 0u);
    if (!warned.empty()) {
      EXPECT_NE(warned[0].find(pack_path().string()), std::string::npos) << warned[0];
    }
  }
}

TEST_F(PublishPackTest, TheNpmReaderReadsThePackToo) {
  if (!test::peer_installed("yauzl")) GTEST_SKIP() << "npm peers absent (scripts/peers.sh installs them): yauzl";
  const std::vector<mu::RecordedObject> objects = sample_objects();
  ASSERT_TRUE(build_publish_pack(objects, pack_path()));
  auto answer = test::run_node_json(test::peers_folder() / "yauzl_publish_pack.mjs", {pack_path().string()});
  ASSERT_TRUE(answer);
  const test::InspectedZip read = test::inspect_zip(pack_path());
  // The lengths must match before the loop, which indexes both lists with one counter. The Python
  // reading is the reference here, so two independent readers have to agree on names, digests,
  // offsets and methods.
  ASSERT_EQ(answer->as_array().size(), read.entries.size());
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const json::Value& entry = answer->as_array()[i];
    EXPECT_EQ(entry.find("name")->as_string(), read.entries[i].name);
    EXPECT_EQ(entry.find("sha1")->as_string(), read.entries[i].sha1);
    EXPECT_EQ(entry.find("offset")->as_u64(), read.entries[i].header_offset);
    EXPECT_EQ(entry.find("method")->as_u64(), read.entries[i].method);
  }
}

TEST_F(PublishPackTest, AnEmptyPackVerifies) {
  ASSERT_TRUE(build_publish_pack({}, pack_path()));
  const std::string bytes = read_bytes(pack_path());
  EXPECT_EQ(bytes.size(), 22u);
  auto verified = verify_publish_pack(pack_path(), utils::sha1_hex(bytes));
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(*verified, (record::RecordedPack{utils::sha1_hex(bytes), 22}));
}

TEST_F(PublishPackTest, TheVerifierRefusesEveryLayoutFault) {
  // The pack sorts its entries by digest, so central(0) to central(2) need not follow this list.
  // The faults below hold for whichever entry stands at that place.
  const std::vector<mu::RecordedObject> objects = {object("a.txt", "alpha", false), object("b.txt", "bravo", true),
                                                   object("c.txt", std::string(5000, 'c'), false)};
  ASSERT_TRUE(build_publish_pack(objects, pack_path()));
  const PackBytes good{read_bytes(pack_path())};
  // The untouched pack passes first, so a refusal of a patched copy comes from the change made to
  // it.
  ASSERT_TRUE(verify_publish_pack(pack_path()));
  const std::string refused(kPackCheckFailed);

  // Packs our own writer makes with the wrong names or order.
  auto written = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
    // One file name serves each call, so a caller has to read the bytes before calling again.
    const fs::path path = dir_ / "written.zip";
    std::string out;
    struct StringSink final : utils::zip::ZipSink {
      std::string& out;
      explicit StringSink(std::string& o) : out(o) {}
      utils::Result<void, utils::IoError> write(std::string_view b) override {
        out.append(b);
        return utils::ok;
      }
      utils::Result<void, utils::IoError> flush() override { return utils::ok; }
      // Replaces exactly as many bytes as it is given, so what was written behind them keeps its
      // offset.
      utils::Result<void, utils::IoError> write_at(std::uint64_t at, std::string_view b) override {
        out.replace(at, b.size(), b);
        return utils::ok;
      }
    } sink(out);
    utils::zip::ZipWriter writer(sink, {}, {utils::zip::LocalHeaders::Zip64Sized, 6});
    for (const auto& [name, content] : entries) {
      EXPECT_TRUE(writer.start_entry(name, utils::zip::EntryMethod::Stored));
      EXPECT_TRUE(writer.write(content));
    }
    EXPECT_TRUE(writer.finish());
    write_bytes(path, out);
    return path;
  };
  const std::string a = utils::sha1_hex("alpha");
  const std::string b = utils::sha1_hex("bravo");
  // minmax returns references to a and b, so both must be named variables that outlive low and
  // high. The order is needed because a valid pack lists its entries by digest, and each content
  // then has to follow its own digest.
  const auto [low, high] = std::minmax(a, b);
  const std::string content_low = low == a ? "alpha" : "bravo";
  const std::string content_high = high == a ? "alpha" : "bravo";
  // A correct pack from this helper passes, so the refusals of its other packs are due to their
  // names or order.
  EXPECT_TRUE(verify_publish_pack(written({{"objects/" + low, content_low}, {"objects/" + high, content_high}})));

  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    // Entries out of order.
    const fs::path swapped = written({{"objects/" + high, content_high}, {"objects/" + low, content_low}});
    cases.push_back({"swapped entries", read_bytes(swapped)});
  }
  {
    PackBytes twice{read_bytes(written({{"objects/" + low, content_low}, {"objects/" + high, content_high}}))};
    // The second entry takes the first one's name, in its local header and central record.
    const std::size_t c1 = twice.central(1);
    // The name is 48 bytes long and starts at 46 in a central record and at 30 in a local header.
    // The new one has the same length, so no offset moves.
    twice.bytes.replace(c1 + 46, 48, "objects/" + low);
    const std::uint32_t h1 = le32(twice.bytes, c1 + 42);
    twice.bytes.replace(h1 + 30, 48, "objects/" + low);
    cases.push_back({"a repeated name", twice.bytes});
  }
  cases.push_back({"a 47-byte name", read_bytes(written({{"objects/" + low.substr(1), content_low}}))});
  cases.push_back({"a name outside objects/", read_bytes(written({{"objectz/" + low, content_low}}))});
  {
    PackBytes encrypted = good;
    const std::size_t c0 = encrypted.central(0);
    // Bit 0 of the flags at offset 8 marks an encrypted entry. Only the central record is changed;
    // the data and the local header stay as they were.
    put16(encrypted.bytes, c0 + 8, le16(encrypted.bytes, c0 + 8) | 1);
    cases.push_back({"an encrypted flag", encrypted.bytes});
  }
  {
    PackBytes descriptor = good;
    const std::size_t c1 = descriptor.central(1);
    put16(descriptor.bytes, c1 + 8, le16(descriptor.bytes, c1 + 8) | 8);
    cases.push_back({"a data descriptor flag", descriptor.bytes});
  }
  {
    PackBytes gap = good;
    const std::size_t c1 = gap.central(1);
    // The byte lands between the first entry's data and the second entry's header. The offsets are
    // corrected with it, so each central record still points at its header.
    gap.insert_byte(le32(gap.bytes, c1 + 42));
    cases.push_back({"a one-byte gap", gap.bytes});
  }
  {
    PackBytes moved = good;
    moved.insert_byte(moved.directory());
    cases.push_back({"a moved directory", moved.bytes});
  }
  {
    // The stored entry's content changed (its CRC-32 left as it was).
    PackBytes wrong = good;
    // The search works because b.txt is stored, so its text stands in the pack unchanged.
    const std::size_t stored = wrong.bytes.find("bravo");
    ASSERT_NE(stored, std::string::npos);
    wrong.bytes[stored] = 'B';
    cases.push_back({"wrong content", wrong.bytes});
  }
  {
    PackBytes comment = good;
    // The comment length sits at offset 20 of the end record and must be set before the text is
    // appended, since end() counts back from the last byte.
    put16(comment.bytes, comment.end() + 20, 3);
    comment.bytes += "abc";
    cases.push_back({"an archive comment", comment.bytes});
  }
  {
    PackBytes disk = good;
    // Offset 34 is the number of the disk on which the entry starts; it is 0 in an archive of one
    // part.
    put16(disk.bytes, disk.central(2) + 34, 1);
    cases.push_back({"an entry disk number", disk.bytes});
  }
  {
    PackBytes method = good;
    put16(method.bytes, method.central(0) + 10, 12);
    cases.push_back({"another method", method.bytes});
  }
  for (const Case& c : cases) {
    const fs::path path = dir_ / "faulty.zip";
    write_bytes(path, c.bytes);
    auto verified = verify_publish_pack(path);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().message, refused) << c.what;
  }

  // A digest other than the recorded one refuses before anything else is read.
  PackBytes changed = good;
  changed.bytes[changed.bytes.size() / 2] ^= 1;
  write_bytes(dir_ / "changed.zip", changed.bytes);
  EXPECT_EQ(verify_publish_pack(dir_ / "changed.zip", utils::sha1_hex(good.bytes)).error().message, refused);
  EXPECT_EQ(verify_publish_pack(pack_path(), std::string(40, '0')).error().message, refused);

  write_bytes(dir_ / "text.zip", "not an archive at all");
  EXPECT_EQ(verify_publish_pack(dir_ / "text.zip").error().message, "no end of central directory record");
  auto missing = verify_publish_pack(dir_ / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("FILE_MISSING:", 0), 0u) << missing.error().message;
}

TEST_F(PublishPackTest, ASourceEditedAfterHashingStopsTheBuild) {
  std::vector<mu::RecordedObject> objects = sample_objects();
  // Both texts are 10 bytes long, so the size gives no hint and only the content can show the
  // edit.
  write_text(objects[3].path, "key=other\n");
  auto built = build_publish_pack(objects, pack_path());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "文件在发布过程中发生了变化: " + objects[3].path.string());
  EXPECT_TRUE(fs::exists(pack_path())) << "what was written stays";

  // On resume the recorded pack no longer comes out: the new file goes.
  std::vector<mu::RecordedObject> original = sample_objects();
  ASSERT_TRUE(build_publish_pack(original, pack_path()));
  auto recorded = verify_publish_pack(pack_path());
  ASSERT_TRUE(recorded);
  record::RecordedPack other = *recorded;
  // One byte more than the pack has, so even a correct rebuild does not match this record.
  other.size += 1;
  auto rebuilt = rebuild_publish_pack(original, written_path(), pack_path(), other);
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().message, kInstanceChanged);
  // Both the old pack and the rebuilt one go, so nothing is left that could be taken for the
  // recorded pack.
  EXPECT_FALSE(fs::exists(pack_path()));
  EXPECT_FALSE(fs::exists(written_path()));
}

TEST_F(PublishPackTest, AFullDiskAtAnyWriteOfThePackNamesThePack) {
  const std::vector<mu::RecordedObject> objects = sample_objects();
  using Build = std::function<utils::Result<record::RecordedPack, utils::OlvexError>(utils::FileOps&)>;
  struct Case {
    const char* what;
    Build build;
    fs::path file;  // where the pack's bytes go
  };
  const Case cases[] = {
      {"built and flushed at the pack path", [&](utils::FileOps& ops) { return build_publish_pack(objects, pack_path(), ops); },
       pack_path()},
      // Also where the user never sees it: the fault names the pack path all the same.
      {"written in the work folder",
       [&](utils::FileOps& ops) { return write_publish_pack(objects, written_path(), pack_path(), ops); },
       written_path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "job.work");
    // The steps count from 1, so 0 fails none of them and this run just counts the file
    // operations.
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
    ASSERT_TRUE(c.build(counting));
    const std::size_t steps = counting.steps();
    ASSERT_GT(steps, 5u) << "remove, create, several writes, sync, close";
    for (std::size_t step = 1; step <= steps; ++step) {
      fs::remove_all(dir_ / "job.work");
      utils::StepFaultFileOps full(step, utils::StepFaultFileOps::Mode::Fail, ENOSPC);
      auto built = c.build(full);
      ASSERT_FALSE(built) << step;
      const std::string& text = built.error().message;
      // ENOSPC at any counted step, the remove and the close included, must come out as DISK_FULL
      // and name job.zip, even when the bytes go to the work folder.
      EXPECT_EQ(text.rfind("DISK_FULL:", 0), 0u) << step << ": " << text;
      EXPECT_NE(text.find("job.zip"), std::string::npos) << step << ": " << text;
      EXPECT_EQ(text.find("job.work"), std::string::npos) << step << ": " << text;
    }
    ASSERT_TRUE(c.build(utils::system_file_ops()));
    EXPECT_TRUE(verify_publish_pack(c.file));
  }
}

TEST_F(PublishPackTest, AWrittenPackIsNamedOnlyOnceItsFlushAndItsFolderCameThrough) {
  const std::vector<mu::RecordedObject> objects = sample_objects();
  const fs::path written = written_path();
  struct Case {
    const char* what;
    std::optional<test::FileStep::Kind> failing;
    std::string named;  // the path the error names, empty on success
    int link_error = 0;
  };
  // A failed flush, of the pack or of its folder, and a link refused with EACCES are errors. EPERM
  // stands for a file system without hard links and is no error: settling answers false, and the
  // pack still waits for its name.
  const std::vector<Case> cases = {
      {"the flush of the pack fails", test::FileStep::Kind::Sync, "job.zip"},
      {"the flush of its folder fails", test::FileStep::Kind::SyncDirectory, dir_.path().filename().string()},
      {"the second name cannot be made", std::nullopt, "job.zip", EACCES},
      {"both come through", std::nullopt, ""},
      {"a file system without hard links", std::nullopt, "", EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test::FileStep::Kind> steps;
    // The step is recorded before the fault is decided, so a failed step is listed too. nullopt
    // lets the real operation run.
    test::HookedFileOps ops([&](const test::FileStep& step) -> std::optional<int> {
      steps.push_back(step.kind);
      if (c.failing && step.kind == *c.failing) return EIO;
      return std::nullopt;
    });
    // Written without the hooked ops, so steps holds nothing of the writing.
    const auto built = write_publish_pack(objects, written, pack_path());
    ASSERT_TRUE(built) << built.error().message;
    const std::string bytes = read_bytes(written);
    // The lambda captures nothing, so it can read this value only because it is static. The
    // initialiser runs once for all rows, hence the assignment after it.
    static int link_error = 0;
    link_error = c.link_error;
    const LinkCall link = [](const char* from, const char* to) {
      if (link_error == 0) return ::link(from, to);
      errno = link_error;
      return -1;
    };
    const auto settled = settle_publish_pack(written, pack_path(), ops, link);
    EXPECT_EQ(read_bytes(written), bytes) << "the first name stays";
    if (!c.named.empty()) {
      ASSERT_FALSE(settled);
      EXPECT_NE(settled.error().message.find(c.named), std::string::npos) << settled.error().message;
      EXPECT_EQ(settled.error().message.find("job.work"), std::string::npos) << settled.error().message;
      // In the row where the folder's flush fails the second name has already been made, so
      // settling has to take it back.
      EXPECT_FALSE(fs::exists(pack_path())) << "a pack not known to be on the disk has no name";
      continue;
    }
    ASSERT_TRUE(settled) << settled.error().message;
    // True means that the pack has its second name, false that no link could be made and the
    // caller still has to name the pack.
    EXPECT_EQ(*settled, c.link_error == 0);
    if (!*settled) {
      EXPECT_FALSE(fs::exists(pack_path()));
      EXPECT_EQ(steps, (std::vector<test::FileStep::Kind>{test::FileStep::Kind::Sync, test::FileStep::Kind::Close}));
      // Once the upload is done with it, the pack moves to its name.
      auto named = name_publish_pack(written, pack_path(), ops);
      ASSERT_TRUE(named) << named.error().message;
      EXPECT_FALSE(fs::exists(written));
    } else {
      // The folder's flush comes last because it is what makes the new name survive a crash.
      EXPECT_EQ(steps, (std::vector<test::FileStep::Kind>{test::FileStep::Kind::Sync, test::FileStep::Kind::Close,
                                                            test::FileStep::Kind::SyncDirectory}));
    }
    EXPECT_EQ(read_bytes(pack_path()), bytes);
    auto verified = verify_publish_pack(pack_path(), built->sha1);
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(*verified, *built);
    // The next row expects the pack path to be free.
    fs::remove(pack_path());
  }
}

}  // namespace publish_pack_test
}  // namespace olvex::instance::modpack_publish::pack
