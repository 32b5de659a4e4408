// The instance's "olvexcfg.json": load and save, writes that leave unchanged files alone, a
// broken file kept aside and recovered from, and the id operations.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/models/instance_config.hpp"
#include "launcher_config/config_test_support.hpp"
#include "launcher_config/local_mod_order.hpp"
#include "runtime/runtime.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance {
namespace {

namespace fs = std::filesystem;
using launcher_config::testing::names_in;
using launcher_config::testing::read_text;
using launcher_config::testing::TempDir;
using launcher_config::testing::write_text;

// Runs the load, save, salvage and id operations on a real file in a temporary folder and checks
// both what they return and what is on disk afterwards. The fixture holds the paths, a sample
// record and the runtime that drives the coroutines, while the id operations are called directly.
// Whether a file was rewritten is read from its inode: a save replaces the file by a rename, so an
// unchanged inode means the file was left alone. Broken files are recognised by a name prefix in
// the same folder, so tests that loop over cases empty the folder before each one.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  // A failed stat gives 0. The tests take their reference inode straight after a successful save,
  // when the file exists.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Lists the copies of broken files in the folder by name, so a test can check both how many there
// are and what they hold.
std::vector<std::string> kept_aside(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(folder)) {
    // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
    // test that does not scan the rest of the name.
    if (name.rfind(kBrokenInstanceConfigPrefix, 0) == 0) names.push_back(name);
  }
  return names;
}

class InstanceConfigTest : public ::testing::Test {
 protected:
  // Blocks the test until the coroutine ends. The value() here unwraps the runtime's own result;
  // whether the operation itself succeeded stays inside T, for the test to check.
  template <class T>
  T run(boost::asio::awaitable<T> body) {
    return runtime_->block_on(std::move(body)).value();
  }

  // A record with distinct values in the fields the tests compare. It points at folder_, which the
  // fixture does not create, so a test's first save has to make the folder.
  Instance sample() const {
    Instance instance;
    instance.id = "0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31";
    instance.name = "Create Above and Beyond";
    instance.display_name = "CAB";
    instance.play_time = 98765;
    instance.version = "1.16.5";
    instance.version_path = folder_;
    instance.mod_loader = {ModLoaderStatus::Installed, ModLoaderType::Forge, "36.2.39", std::nullopt};
    // The file does not hold game_dir: a load takes it from the record passed in, which is why
    // tests set it separately or clear it before comparing.
    instance.game_dir = "Main";
    return instance;
  }

  // Members are initialised in declaration order, and the order matters: folder_ is built from
  // tmp_, and file_ from folder_.
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  TempDir tmp_;
  fs::path folder_ = tmp_ / "versions" / "Create Above and Beyond";
  fs::path file_ = folder_ / "olvexcfg.json";
};

TEST_F(InstanceConfigTest, SaveRecreatesTheFolderAndLoadGivesTheRecordBack) {
  const Instance instance = sample();
  ASSERT_TRUE(run(save_instance_config(instance)));
  const std::string text = read_text(file_);
  // The file is byte for byte the pretty encoding, with no newline after the closing brace. The
  // check for an unchanged file depends on this exact form.
  EXPECT_EQ(text, codec::encode_pretty(instance).value());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"olvexcfg.json"}) << "no temporary file left";

  Instance asking;
  asking.version_path = folder_;
  // Differs from the saved "Main" to show which side wins: the loaded record must carry "Second",
  // while its other fields come from the file.
  asking.game_dir = "Second";
  auto loaded = run(load_instance_config(asking));
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  Instance expected = instance;
  expected.game_dir = "Second";
  EXPECT_EQ(*loaded, expected);

  // The stored path wins over the folder the file was found in.
  const fs::path moved = tmp_ / "versions" / "moved";
  fs::create_directories(moved);
  fs::copy_file(file_, moved / "olvexcfg.json");
  asking.version_path = moved;
  EXPECT_EQ(run(load_instance_config(asking))->version_path, folder_);
}

TEST_F(InstanceConfigTest, PlayTimeIsAddedToWhatTheFileHoldsAndSaturates) {
  // The file's record is the base: an edit made there meanwhile stays; game_dir is the caller's.
  Instance on_disk = sample();
  // The record in memory lacks this text, so finding it in the result proves that the file, not
  // the caller's copy, was the base of the sum.
  on_disk.description = "edited by another command";
  ASSERT_TRUE(run(save_instance_config(on_disk)));
  Instance in_memory = sample();
  in_memory.game_dir = "Second";
  auto added = run(add_instance_play_time(in_memory, 35));
  ASSERT_TRUE(added) << added.error().to_string();
  // 98765 + 35 = 98800. The load further down reads the same sum, so it was stored and not just
  // returned.
  EXPECT_EQ(added->play_time, 98765u + 35);
  EXPECT_EQ(added->description, "edited by another command");
  EXPECT_EQ(added->game_dir, "Second");
  EXPECT_EQ(run(load_instance_config(in_memory)).value().play_time, 98765u + 35);

  // At the largest value it stays there.
  on_disk.play_time = ~static_cast<unsigned __int128>(0);
  ASSERT_TRUE(run(save_instance_config(on_disk)));
  EXPECT_EQ(run(add_instance_play_time(in_memory, 5)).value().play_time, on_disk.play_time);

  // Without a file (or with one that does not read) the caller's record is written.
  fs::remove(file_);
  // The file with the largest value is gone, so the base is the caller's 98765 and the result is
  // 98770.
  EXPECT_EQ(run(add_instance_play_time(in_memory, 5)).value().play_time, 98765u + 5);
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(InstanceConfigTest, LoadFailuresAreIoErrors) {
  Instance asking;
  asking.version_path = folder_;
  auto missing = run(load_instance_config(asking));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), utils::IoErrorKind::NotFound);
  // Well-formed JSON with a null where text is expected: the strict load reports it as an error
  // instead of falling back to a default. Salvaging is left to read_instance_config.
  write_text(file_, R"({"name": null})");
  auto broken = run(load_instance_config(asking));
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().to_string().find("invalid type"), std::string::npos) << broken.error().to_string();
  // The byte 0xff cannot occur in UTF-8, so this fails on the text itself, with an error of its
  // own rather than a JSON one.
  write_text(file_, "{\"name\": \"\xff\"}");
  EXPECT_EQ(run(load_instance_config(asking)).error().to_string(), "stream did not contain valid UTF-8");
}

TEST_F(InstanceConfigTest, APathThatIsNotUnicodeIsNeverWritten) {
  Instance instance = sample();
  // The path is also a member of the stored record, and a JSON string cannot carry the byte 0xff.
  // The save has to fail before it leaves a file behind.
  instance.version_path = tmp_ / "versions" / "bad\xff";
  auto saved = run(save_instance_config(instance));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(instance.version_path / "olvexcfg.json"));
}

TEST_F(InstanceConfigTest, AWriteOfTheSameBytesLeavesTheFileAlone) {
  Instance instance = sample();
  ASSERT_TRUE(run(save_instance_config(instance)));
  const ino_t first = inode_of(file_);
  ASSERT_TRUE(run(save_instance_config(instance)));
  EXPECT_EQ(inode_of(file_), first) << "unchanged bytes are not rewritten";
  // With no current id the file has to be read, yet its id is valid and its bytes are already the
  // normal form, so there is nothing to store.
  EXPECT_EQ(ensure_instance_id(folder_, ""), instance.id);
  EXPECT_EQ(inode_of(file_), first) << "a file already in normal form is not rewritten";

  instance.starred = true;
  ASSERT_TRUE(run(save_instance_config(instance)));
  // The new file exists beside the old one until the rename, so the two cannot share an inode.
  EXPECT_NE(inode_of(file_), first) << "a change replaces the file by a rename";
  EXPECT_EQ(read_text(file_), codec::encode_pretty(instance).value());
  EXPECT_TRUE(kept_aside(folder_).empty()) << "a readable file is never kept aside";
}

// Broken files as they are met: cut off by an interrupted write, damaged in one member,
// garbage after the record, a field of the wrong type.
TEST_F(InstanceConfigTest, ABrokenFileIsKeptAsideAndItsIdNameAndPlayTimeSurvive) {
  const std::string whole = codec::encode_pretty(sample()).value();
  struct Case {
    std::string label;
    std::string text;
    bool keeps_loader;  // the members after the damage survive too
  };
  // A cut loses what follows it, whereas a damaged member costs just itself: with "version" given
  // as the number 1.165, the loader after it is still recovered. In the null case the name and
  // play time stand after the null and must survive as well.
  const std::vector<Case> cases = {
      {"cut off", whole.substr(0, whole.find("\"modLoader\"") + 30), false},
      {"cut inside a string", whole.substr(0, whole.find("\"versionPath\"") + 25), false},
      {"damaged member", std::string(R"({"id": "0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31", "name": "Create Above and Beyond",
          "playTime": 98765, "version": 1.165, "modLoader": {"loaderType": "Forge", "version": "36.2.39"}})"),
       true},
      {"null loader", std::string(R"({"id": "0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31", "modLoader": null,
          "name": "Create Above and Beyond", "playTime": 98765})"),
       false},
      {"trailing garbage", whole + "\n}", true},
      {"bad byte", std::string(R"({"id": "0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31", "name": "Create Above and Beyond",
          "playTime": 98765, "description": ")") + "\xff\xfe" + R"(", "modLoader": {"loaderType": "Forge"}})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, the copy kept aside by the previous case would be counted in this one.
    fs::remove_all(folder_);
    write_text(file_, c.text);
    Instance asking;
    asking.version_path = folder_;
    asking.game_dir = "Main";
    const InstanceConfigRead read = run(read_instance_config(asking));
    EXPECT_EQ(read.state, InstanceConfigRead::State::Salvaged);
    // Salvaged comes with the error that stopped the strict read, so a caller gets both the
    // recovered record and the reason.
    EXPECT_TRUE(read.error);
    EXPECT_EQ(read.instance.id, "0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31");
    EXPECT_EQ(read.instance.name, "Create Above and Beyond");
    EXPECT_EQ(read.instance.play_time, 98765u);
    EXPECT_EQ(read.instance.game_dir, "Main");
    // A false flag skips the check; it does not claim that the loader is lost.
    if (c.keeps_loader) {
      EXPECT_EQ(read.instance.mod_loader.loader_type, ModLoaderType::Forge);
    }

    // The next write keeps the broken bytes aside first, once.
    Instance repaired = read.instance;
    // The hand-written cases have no versionPath and one of the cuts falls inside it, so the
    // folder is set here: a save writes to the folder named by the record.
    repaired.version_path = folder_;
    ASSERT_TRUE(run(save_instance_config(repaired)));
    const auto aside = kept_aside(folder_);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(folder_ / aside[0]), c.text);
    EXPECT_EQ(read_text(file_), codec::encode_pretty(repaired).value());
    // By now the file is readable again, so a second, different save replaces it without adding
    // another copy.
    repaired.starred = true;
    ASSERT_TRUE(run(save_instance_config(repaired)));
    EXPECT_EQ(kept_aside(folder_).size(), 1u);
  }
}

TEST_F(InstanceConfigTest, NothingRecoverableReadsAsTheDefaultAndIsStillKeptAside) {
  // The last text is valid JSON, but it has an unknown key and a number for the name, so no field
  // can be recovered from it either.
  for (const std::string text : {"", "not json at all", "[1, 2]", "{\"unknown\": 1, \"name\": 5}"}) {
    SCOPED_TRACE(text);
    fs::remove_all(folder_);
    write_text(file_, text);
    Instance asking;
    asking.version_path = folder_;
    const InstanceConfigRead read = run(read_instance_config(asking));
    EXPECT_EQ(read.state, InstanceConfigRead::State::Salvaged);
    // Equal to a blank record, so version_path is empty too, even though the request named a
    // folder. The save below therefore starts from sample(), which has one.
    EXPECT_EQ(read.instance, Instance{});
    Instance fresh = sample();
    ASSERT_TRUE(run(save_instance_config(fresh)));
    if (text.empty()) {
      EXPECT_TRUE(kept_aside(folder_).empty()) << "an empty file holds nothing to keep";
      continue;
    }
    ASSERT_EQ(kept_aside(folder_).size(), 1u);
    EXPECT_EQ(read_text(folder_ / kept_aside(folder_)[0]), text);
  }
}

TEST_F(InstanceConfigTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder at the file's path makes the read fail for a reason other than absence. The inner
  // folder is the witness: if it is still there, nothing was replaced or cleared away.
  fs::create_directories(file_ / "inner");  // stands where the file should be
  Instance asking;
  asking.version_path = folder_;
  const InstanceConfigRead read = run(read_instance_config(asking));
  EXPECT_EQ(read.state, InstanceConfigRead::State::Unreadable);
  auto saved = run(save_instance_config(sample()));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(fs::is_directory(file_ / "inner"));
  // The caller still gets an id, although it could not be stored.
  EXPECT_NE(reassign_instance_id(folder_), "");
  EXPECT_TRUE(fs::is_directory(file_ / "inner"));

  fs::remove_all(folder_);
  // Missing and Unreadable are kept apart because they lead to opposite saves: a missing file may
  // be created, an unreadable one must not be replaced.
  EXPECT_EQ(run(read_instance_config(asking)).state, InstanceConfigRead::State::Missing);
  EXPECT_FALSE(fs::exists(folder_)) << "reading creates nothing";
}

// A change reads the file once and saves against those bytes: what the save keeps aside, leaves
// alone or refuses is decided by what the change read, as a save reading it again would.
TEST_F(InstanceConfigTest, AChangeSavesAgainstTheFileItRead) {
  const Instance known = sample();
  const std::string whole = codec::encode_pretty(known).value();
  const InstanceChange star = [](Instance& record) { record.starred = true; };
  Instance starred = known;
  starred.starred = true;
  struct Case {
    std::string label;
    std::optional<std::string> text;  // none: no file
    // Decides what happens when the file gives no record: UseKnown applies the change to the
    // caller's record, Refuse fails without writing.
    UnreadConfig unread;
    bool saved;
    bool kept_aside;
  };
  // The text "[1, 2]" shows both sides. With UseKnown the starred record is written and "[1, 2]"
  // is kept aside; with Refuse it stays in place and no copy is made. Blank text is overwritten
  // without a copy, as it holds nothing to keep.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, UnreadConfig::UseKnown, true, false},
      {"no file, refused", std::nullopt, UnreadConfig::Refuse, false, false},
      {"blank", " \n", UnreadConfig::UseKnown, true, false},
      {"not an instance", "[1, 2]", UnreadConfig::UseKnown, true, true},
      {"not UTF-8", "{\"name\": \"\xff\"}", UnreadConfig::UseKnown, true, true},
      {"not an instance, refused", "[1, 2]", UnreadConfig::Refuse, false, false},
      {"the record", whole, UnreadConfig::Refuse, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_);
    // The cases without a file write nothing here, but the folder still has to exist for
    // kept_aside to list it.
    fs::create_directories(folder_);
    if (c.text) write_text(file_, *c.text);
    auto changed = run(modify_instance_config(known, star, c.unread));
    ASSERT_EQ(static_cast<bool>(changed), c.saved) << (changed ? "" : changed.error().to_string());
    if (c.saved) {
      EXPECT_EQ(*changed, starred);
      EXPECT_EQ(read_text(file_), codec::encode_pretty(starred).value());
    } else if (c.text) {
      EXPECT_EQ(read_text(file_), *c.text) << "a refused change writes nothing";
    } else {
      EXPECT_FALSE(fs::exists(file_));
    }
    const auto aside = kept_aside(folder_);
    ASSERT_EQ(aside.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside) {
      EXPECT_EQ(read_text(folder_ / aside[0]), *c.text);
    }
  }

  // A change that changes nothing leaves the file it read alone.
  ASSERT_TRUE(run(save_instance_config(known)));
  const ino_t first = inode_of(file_);
  // The file is readable, so Refuse does not apply, and the unchanged record encodes to the same
  // bytes, so there is no rename.
  ASSERT_TRUE(run(modify_instance_config(known, [](Instance&) {}, UnreadConfig::Refuse)));
  EXPECT_EQ(inode_of(file_), first);

  // What stands where the file should be and cannot be read is never replaced.
  fs::remove(file_);
  fs::create_directories(file_ / "inner");
  // UseKnown covers a missing file or one whose contents are no record. It does not extend to one
  // that cannot be read, so both choices fail here.
  for (const UnreadConfig unread : {UnreadConfig::UseKnown, UnreadConfig::Refuse}) {
    EXPECT_FALSE(run(modify_instance_config(known, star, unread)));
    EXPECT_TRUE(fs::is_directory(file_ / "inner"));
  }
}

TEST_F(InstanceConfigTest, IdsAreRandomVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_instance_id();
    ASSERT_TRUE(is_valid_instance_id(id)) << id;
    // Counting from 0, the third group starts at 8 + 1 + 4 + 1 = 14, where the version digit
    // stands. The fourth starts five further on, at 19; its top two bits are fixed as 10, which
    // leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id, launcher_config::unicode_lowercase(id));
    seen.insert(id);
  }
  // The set drops duplicates, so 200 entries mean that no id came up twice.
  EXPECT_EQ(seen.size(), 200u);

  struct Case {
    std::string id;
    bool valid;
  };
  // Validity is a matter of shape: hex digits of either case in groups of 8, 4, 4, 4 and 12.
  // Version and variant are not checked, so the zero id and a version 1 id pass. The case with
  // groups of 3 and 5 has the right length of 36, so counting characters alone would not reject
  // it.
  const std::vector<Case> cases = {
      {"0B8E8E7A-6C55-4E36-9D0E-2F4B1C9A7D31", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0b8e8e7a-6c55-1e36-0d0e-2f4b1c9a7d31", true},
      {"0b8e8e7a6c554e369d0e2f4b1c9a7d31", false},
      {"{0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31}", false},
      {"urn:uuid:0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d31", false},
      {"0b8e8e7a-6c55-4e36-9d0e-2f4b1c9a7d3g", false},
      {"0b8e8e7a-6c5-54e36-9d0e-2f4b1c9a7d31", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_instance_id(c.id), c.valid) << c.id;
}

TEST_F(InstanceConfigTest, EnsureKeepsAValidIdAndStoresAFreshOneOtherwise) {
  // A valid current id is returned without looking at the file.
  write_text(file_, R"({"id": "11111111-2222-4333-8444-555555555555"})");
  // The id comes back in its own upper case, not normalised, although the file holds a different
  // one.
  EXPECT_EQ(ensure_instance_id(folder_, "0B8E8E7A-6C55-4E36-9D0E-2F4B1C9A7D31"), "0B8E8E7A-6C55-4E36-9D0E-2F4B1C9A7D31");
  EXPECT_EQ(read_text(file_), R"({"id": "11111111-2222-4333-8444-555555555555"})");

  // No current id: the file's valid id, and the file in normal form.
  EXPECT_EQ(ensure_instance_id(folder_, ""), "11111111-2222-4333-8444-555555555555");
  Instance stored;
  ASSERT_TRUE(codec::decode_text(read_text(file_), stored));
  // Decoding and encoding again gives the same bytes, so the compact text written above has been
  // rewritten in normal form.
  EXPECT_EQ(read_text(file_), codec::encode_pretty(stored).value());

  // A file without a valid id gets a fresh one, and keeps everything else.
  write_text(file_, R"({"id": "not-an-id", "name": "kept", "playTime": 12})");
  // Neither the caller's id nor the file's is valid, so a new one is made. It goes into the file's
  // record, which keeps its name and play time.
  const std::string fresh = ensure_instance_id(folder_, "also-not-an-id");
  EXPECT_TRUE(is_valid_instance_id(fresh));
  ASSERT_TRUE(codec::decode_text(read_text(file_), stored));
  EXPECT_EQ(stored.id, fresh);
  EXPECT_EQ(stored.name, "kept");
  EXPECT_EQ(stored.play_time, 12u);
  EXPECT_EQ(ensure_instance_id(folder_, ""), fresh) << "stored for good";

  // No file, or a broken one: a fresh id each call, nothing written.
  fs::remove(file_);
  const std::string a = ensure_instance_id(folder_, "");
  const std::string b = ensure_instance_id(folder_, "");
  EXPECT_NE(a, b);
  EXPECT_FALSE(fs::exists(file_));
  write_text(file_, "{\"id\": ");
  // Two calls giving different ids show that nothing was stored in between. A broken file is
  // neither salvaged nor replaced here; that is left to the read and save operations.
  EXPECT_NE(ensure_instance_id(folder_, ""), ensure_instance_id(folder_, ""));
  EXPECT_EQ(read_text(file_), "{\"id\": ");
}

TEST_F(InstanceConfigTest, ReassignStoresTheNewIdWhereTheFileReads) {
  ASSERT_TRUE(run(save_instance_config(sample())));
  const std::string id = reassign_instance_id(folder_);
  EXPECT_TRUE(is_valid_instance_id(id));
  EXPECT_NE(id, sample().id);
  Instance stored;
  ASSERT_TRUE(codec::decode_text(read_text(file_), stored));
  Instance expected = sample();
  expected.id = id;
  // Decoding into a blank record leaves game_dir empty, because the file has no such member.
  expected.game_dir.clear();
  EXPECT_EQ(stored, expected);

  const fs::path empty = tmp_ / "versions" / "empty";
  fs::create_directories(empty);
  // With no record to update, the new id is returned but not stored.
  EXPECT_TRUE(is_valid_instance_id(reassign_instance_id(empty)));
  EXPECT_TRUE(names_in(empty).empty()) << "nothing written without a readable file";
}

}  // namespace
}  // namespace olvex::instance
