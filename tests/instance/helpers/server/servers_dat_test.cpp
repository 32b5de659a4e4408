/*
 * Checks decoding, encoding and in-place editing of servers.dat. Decoding is tested on recorded
 * files and on hand-made bytes, and encoding is compared byte for byte with a layout built by
 * nbt::Writer. The edit tests pass a callback that changes the decoded list, and then look at the
 * file itself: a refused or interrupted edit must leave it whole, and edits from several threads
 * must add up. StepFaultFileOps stands between the edit and the file system to break the write at
 * a chosen step.
 */
#include "instance/helpers/server/servers_dat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/nbt/compression.hpp"
#include "utils/nbt/writer.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::instance::helpers::server {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Decoding errors are compared by the text they have once converted to an OlvexError.
std::string message(const utils::NbtError& e) { return utils::OlvexError(e).message; }

void write_bytes(const fs::path& path, std::string_view bytes) {
  // Replaces the whole file but touches nothing else in the folder, so leftovers of an interrupted
  // edit stay beside it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_bytes(const fs::path& path) { return *utils::read_file(path); }

TEST(ServersDat, ReadsTheRealFiles) {
  auto seven = decode_servers_dat(test::read_data_file("nbt/servers-7-entries.dat"));
  ASSERT_TRUE(seven) << message(seven.error());
  ASSERT_EQ(seven->size(), 7u);
  EXPECT_EQ((*seven)[0].ip, "mc.nyaacat.com");
  EXPECT_EQ((*seven)[0].name, "nyaacat");
  EXPECT_EQ((*seven)[0].icon_src.substr(0, 8), "iVBORw0K");
  EXPECT_TRUE(std::any_of(seven->begin(), seven->end(), [](const GameServerInfo& s) { return s.icon_src.empty(); }));
  EXPECT_TRUE(std::any_of(seven->begin(), seven->end(),
                          [](const GameServerInfo& s) { return s.name == "Minecraft \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8"; }));

  auto prism = decode_servers_dat(test::read_data_file("nbt/servers-prism-instance.dat"));
  ASSERT_TRUE(prism);
  ASSERT_EQ(prism->size(), 1u);
  EXPECT_EQ((*prism)[0].name, "Sugar Server");
  EXPECT_EQ((*prism)[0].ip, "mc.sgarr17.net");
  EXPECT_FALSE((*prism)[0].hidden);
  // Its tags come in the order name, ip, hidden; written back they follow the fixed layout.
  const std::string written = *encode_servers_dat(*prism);
  // The root header takes 3 bytes, the list's tag and name 10, its element type and count 5, ip
  // 21, name 21, hidden 10, and the two end tags 2, which makes 72.
  EXPECT_EQ(written.size(), 72u);
  auto again = decode_servers_dat(written);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].ip, "mc.sgarr17.net");
  EXPECT_EQ((*again)[0].name, "Sugar Server");
}

TEST(ServersDat, KeepsUnknownTagsOfEachEntryAfterTheKnownOnes) {
  nbt::Writer w;
  w.begin_root("");
  w.int_entry("rootExtra", 1);  // root tags other than "servers" are not kept
  w.tag(nbt::tag::List, "servers");
  w.list_header(nbt::tag::Compound, 2);
  // Compounds inside a list have no type or name of their own, so the first entry's tags begin
  // right after the list header and run to the matching end.
  w.byte_entry("acceptTextures", 1);
  w.string_entry("name", "A");
  w.compound_entry("extra");
  w.int_entry("x", 7);
  w.end();
  w.string_entry("ip", "a.example");
  // An empty icon reads like a missing one, so the expected bytes below contain no icon tag for
  // this entry.
  w.string_entry("icon", "");
  w.end();
  w.string_entry("ip", "b.example");
  w.string_entry("name", "B");
  // Any non-zero byte counts as true, and it is written back as 1, so the 5 itself is not
  // preserved.
  w.byte_entry("hidden", 5);
  w.end();
  w.end();
  auto servers = decode_servers_dat(w.bytes());
  ASSERT_TRUE(servers) << message(servers.error());
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_TRUE((*servers)[1].hidden);

  nbt::Writer expected;
  expected.begin_root("");
  expected.tag(nbt::tag::List, "servers");
  expected.list_header(nbt::tag::Compound, 2);
  expected.string_entry("ip", "a.example");
  expected.string_entry("name", "A");
  // The first entry had no hidden tag; it reads as false and is written out explicitly as 0.
  expected.byte_entry("hidden", 0);
  // Unknown tags keep their order among themselves, and the nested compound is carried over whole,
  // its own end tag included.
  expected.byte_entry("acceptTextures", 1);
  expected.compound_entry("extra");
  expected.int_entry("x", 7);
  expected.end();
  expected.end();
  expected.string_entry("ip", "b.example");
  expected.string_entry("name", "B");
  expected.byte_entry("hidden", 1);
  expected.end();
  expected.end();
  EXPECT_EQ(*encode_servers_dat(*servers), expected.bytes());
}

TEST(ServersDat, EmptyListLayoutAndReadFailures) {
  // The s suffix makes a std::string of the literal's full length; as a plain C string it would
  // stop at the first zero byte. The 19 bytes are 3 for the root, 10 for the list's tag and name,
  // 5 for element type and count, and 1 for the root's end.
  EXPECT_EQ(*encode_servers_dat({}), "\x0A\0\0\x09\0\x07servers\0\0\0\0\0\0"s);
  EXPECT_EQ(encode_servers_dat({}).value().size(), 19u);
  // Each row pairs input bytes with the exact message. In the row with 0x08, "ip" and "x", the
  // list announces one compound that ends after its ip, so name is reported missing. In the last
  // row the count says 5 but no bytes follow.
  const std::pair<std::string, std::string> cases[] = {
      {"", "failed to fill whole buffer"},
      {nbt::compress(test::read_data_file("nbt/servers-prism-instance.dat"), nbt::Compression::Gzip),
       "NBT tree does not start with a valid root tag."},
      {"\x0A\0\0\0"s, "missing field `servers`"},
      {"\x0A\0\0\x03\0\x07servers\0\0\0\0\0"s, "Tag type mismatch: expected 0x9 but found 0x3"},
      {"\x0A\0\0\x09\0\x07servers\x0A\0\0\0\x01\x08\0\x02ip\0\x01x\0\0"s, "missing field `name`"},
      {"\x0A\0\0\x09\0\x07servers\x0A\0\0\0\x01\x01\0\x02ip\x01\0\0"s, "Tag type mismatch: expected 0x8 but found 0x1"},
      {"\x0A\0\0\x09\0\x07servers\x0A\0\0\0\x01\x08\0\x02ip\0\x01x\x08\0\x02ip\0\x01y\0\0"s, "duplicate field `ip`"},
      {"\x0A\0\0\x09\0\x07servers\x0A\0\0\0\x01\x08\0\x02ip\0\x02\xF0\x9F\0\0"s, "Encountered invalid CESU8 string"},
      {"\x0A\0\0\x09\0\x07servers\x0A\0\0\0\x05"s, "failed to fill whole buffer"},
  };
  for (const auto& [bytes, text] : cases) {
    auto read = decode_servers_dat(bytes);
    ASSERT_FALSE(read) << ::testing::PrintToString(bytes);
    EXPECT_EQ(message(read.error()), text);
  }
  EXPECT_TRUE(decode_servers_dat("\x0A\0\0\x09\0\x07servers\x03\0\0\0\0\0"s));  // an empty list of any kind
}

TEST(ServersDat, RefusesTextsTheLengthFieldCannotHoldBeforeWriting) {
  test::TempDir tmp;
  const fs::path path = tmp.path() / "servers.dat";
  write_bytes(path, test::read_data_file("nbt/servers-prism-instance.dat"));
  const std::string before = file_bytes(path);
  auto edit = edit_servers_dat(path, [](ServerList& servers) -> utils::Result<void, utils::OlvexError> {
    GameServerInfo big;
    big.ip = "x";
    // A zero character takes two bytes in modified UTF-8, and a string's length field is 16 bits
    // wide, so 80,000 is above its limit of 65,535.
    big.name = std::string(40000, '\0');  // 80,000 bytes in modified UTF-8
    servers.push_back(big);
    return utils::ok;
  });
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().message, "FILE_OPERATION_ERROR");
  // The file must be untouched and no temporary file may lie beside it, which shows that encoding
  // failed before any writing started.
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_FALSE(fs::exists(tmp.path() / "servers.dat.tmp"));
}

TEST(ServersDat, AWriteStoppedAtAnyStepLeavesOldOrNewBytes) {
  test::TempDir tmp;
  const fs::path path = tmp.path() / "servers.dat";
  const std::string old_bytes = test::read_data_file("nbt/servers-7-entries.dat");
  // The same input always gives the same output, so the result of one complete edit can serve as
  // the reference for the interrupted ones.
  auto change = [](ServerList& servers) -> utils::Result<void, utils::OlvexError> {
    servers.erase(servers.begin());
    return utils::ok;
  };
  write_bytes(path, old_bytes);
  // Step 0 matches none of the steps, which are tried from 1 on below, so this run completes and
  // merely counts how many steps an edit takes.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(edit_servers_dat(path, change, counting));
  const std::string new_bytes = file_bytes(path);
  // If both contents were equal, the old-or-new check in the loop would prove nothing.
  ASSERT_NE(new_bytes, old_bytes);
  ASSERT_GT(counting.steps(), 4u);
  for (const auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
    for (std::size_t step = 1; step <= counting.steps(); ++step) {
      write_bytes(path, old_bytes);
      utils::StepFaultFileOps ops(step, mode);
      auto edited = edit_servers_dat(path, change, ops);
      const std::string now = file_bytes(path);
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "step " << step;
      // An edit may report success although a step was disturbed, so the error is checked only
      // when there is one; the file's content is checked in both cases.
      if (!edited) {
        EXPECT_EQ(edited.error().message, "FILE_OPERATION_ERROR");
      }
      // The next edit starts clean whatever the cut-off one left beside the file.
      write_bytes(path, old_bytes);
      ASSERT_TRUE(edit_servers_dat(path, change));
      EXPECT_EQ(file_bytes(path), new_bytes) << "step " << step;
    }
  }
}

TEST(ServersDat, ConcurrentEditsOfOneFileAreNotLost) {
  test::TempDir tmp;
  const fs::path path = tmp.path() / "servers.dat";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop variable changes while the threads run; the rest is
    // shared by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The file does not exist at first, so the earliest edit has to start from an empty list.
        // Reading, changing and writing must be one exclusive step, or two threads would start
        // from the same list and one entry would vanish.
        auto added = edit_servers_dat(path, [&](ServerList& servers) -> utils::Result<void, utils::OlvexError> {
          GameServerInfo entry;
          entry.ip = "host" + std::to_string(t) + "-" + std::to_string(i);
          servers.push_back(entry);
          return utils::ok;
        });
        EXPECT_TRUE(added);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads with 10 entries each make 80; a lower count means that an edit was overwritten.
  EXPECT_EQ(read_servers_dat(path)->size(), 80u);
}

}  // namespace
}  // namespace olvex::instance::helpers::server
