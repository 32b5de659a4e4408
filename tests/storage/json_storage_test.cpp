/*
 * Tests saving and loading a record as JSON, both through tasks awaited on a runtime and through
 * the blocking save_json_file. The fixture gives a test its own runtime and its own folder, and
 * raw reads and writes go past the storage code so that exact bytes can be checked. Failures are
 * provoked with real file system obstacles, such as a file where a folder should be. The later
 * tests cover the save options: file mode, skipping unchanged files and keeping unreadable old
 * files aside.
 */
#include "storage/json_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/record.hpp"

namespace olvex::storage {

struct StoredRecord {
  std::string name;
  std::uint64_t count = 0;
  std::vector<std::string> tags;
  friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};
// Only "name" must be present. Without "count" or "tags" a record still loads with 0 and an empty
// list, which the keep-aside cases below rely on.
OLVEX_RECORD_DECLARE(StoredRecord)
OLVEX_RECORD_DEFINE(StoredRecord, "StoredRecord", Lenient,
                    field("name", &StoredRecord::name, Required),
                    field("count", &StoredRecord::count, Defaulted),
                    field("tags", &StoredRecord::tags, Defaulted));

namespace {

namespace fs = std::filesystem;

class JsonStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = runtime::Runtime::create(runtime::Runtime::Options{.workers = 2});
    ASSERT_TRUE(created);
    runtime_ = std::move(*created);
    // The process id and the test name keep test programs that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("olvex-json-storage-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    runtime_->shutdown();
    std::error_code ignored;
    // A folder without write permission cannot be emptied, so the owner's rights are added before
    // the removal. The error_code overloads keep a failure here from throwing out of the teardown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  // Two results are nested here: the outer one tells whether the task ran to its end on the
  // runtime, the inner one is the outcome of the load itself. Only the inner one goes back to the
  // test.
  utils::Result<StoredRecord, utils::IoError> load(const fs::path& path) {
    auto joined = runtime_->block_on(load_json<StoredRecord>(path));
    EXPECT_TRUE(joined);
    return std::move(*joined);
  }
  utils::Result<void, utils::IoError> save(const StoredRecord& record, const fs::path& path) {
    auto joined = runtime_->block_on(save_json(record, path));
    EXPECT_TRUE(joined);
    return std::move(*joined);
  }
  static void write_raw(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no white space, so the string holds the file's exact bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  fs::path dir_;
};

TEST_F(JsonStorageTest, SaveCreatesFoldersWritesThePrettyFormAndLoadsItBack) {
  StoredRecord record{"a \"quoted\" name", 3, {"x", "y"}};
  auto path = dir_ / "deep" / "er" / "record.json";
  ASSERT_TRUE(save(record, path));
  EXPECT_EQ(read_raw(path),
            "{\n  \"name\": \"a \\\"quoted\\\" name\",\n  \"count\": 3,\n  \"tags\": [\n    \"x\",\n"
            "    \"y\"\n  ]\n}");
  auto loaded = load(path);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(*loaded, record);
}

TEST_F(JsonStorageTest, SavingOverALongerFileLeavesNoTraceOfIt) {
  auto path = dir_ / "record.json";
  // Far longer than the new record: writing in place without truncating would leave a tail of z's
  // after the closing brace.
  write_raw(path, std::string(4096, 'z'));
  ASSERT_TRUE(save(StoredRecord{"n", 0, {}}, path));
  EXPECT_EQ(read_raw(path), "{\n  \"name\": \"n\",\n  \"count\": 0,\n  \"tags\": []\n}");
  // No temporary file may remain beside the record either.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "record.json");
}

TEST_F(JsonStorageTest, LoadFailuresCarryTheReaderTextsAndKinds) {
  struct Case {
    const char* bytes;
    utils::IoErrorKind kind;
    const char* text;
  };
  // Columns count from 1 and point at the byte where reading stopped. In the third case the object
  // fills columns 1 to 12, the space is 13 and the stray x is 14. A missing field is noticed at
  // the closing brace, column 11, and -1 is refused at its last digit, column 22. A byte order
  // mark is not skipped, and invalid UTF-8 is reported without a position. Only the empty file has
  // the kind UnexpectedEof.
  const Case cases[] = {
      {"", utils::IoErrorKind::UnexpectedEof, "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", utils::IoErrorKind::InvalidData, "expected value at line 1 column 1"},
      {"{\"name\":\"a\"} x", utils::IoErrorKind::InvalidData, "trailing characters at line 1 column 14"},
      {"{\"count\":1}", utils::IoErrorKind::InvalidData, "missing field `name` at line 1 column 11"},
      {"{\"name\":\"a\",\"count\":-1}", utils::IoErrorKind::InvalidData,
       "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {"{\"name\":\"\xff\"}", utils::IoErrorKind::InvalidData, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto path = dir_ / "bad.json";
    write_raw(path, c.bytes);
    auto loaded = load(path);
    ASSERT_FALSE(loaded) << c.bytes;
    EXPECT_EQ(loaded.error().kind(), c.kind) << c.bytes;
    EXPECT_EQ(loaded.error().to_string(), c.text) << c.bytes;
  }
}

TEST_F(JsonStorageTest, AMissingFileIsThePlainSystemError) {
  auto loaded = load(dir_ / "absent.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), utils::IoErrorKind::NotFound);
  EXPECT_EQ(loaded.error().to_string(), "No such file or directory (os error 2)");
  // A plain load attaches no file description to the error, unlike the named saves below.
  EXPECT_EQ(loaded.error().file_fault(), nullptr);
}

TEST_F(JsonStorageTest, NamedSavesReportTheirFileRelativeToTheGivenDirectory) {
  // Root could write into the folder in spite of its mode, so the save would succeed and the test
  // would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  auto instance = dir_ / "instance";
  fs::create_directories(instance);
  // Without the write permission, the .olvex-update folder cannot be created inside.
  fs::permissions(instance, fs::perms::owner_read | fs::perms::owner_exec);
  auto joined = runtime_->block_on(
      save_json_in(StoredRecord{"n", 0, {}}, instance, fs::path(".olvex-update") / "release.json"));
  ASSERT_TRUE(joined);
  ASSERT_FALSE(*joined);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(joined->error().to_string().rfind("FILE_INACCESSIBLE:{\"file\":\".olvex-update\\\\release.json\"", 0), 0u)
      << joined->error().to_string();
}

TEST_F(JsonStorageTest, NamedSavesWrapTheFaultEvenWhenRunAsRoot) {
  // A regular file where the folder should be makes creating the folder fail for everyone.
  auto instance = dir_ / "instance";
  fs::create_directories(instance);
  write_raw(instance / ".olvex-update", "not a folder");
  auto joined = runtime_->block_on(
      save_json_in(StoredRecord{"n", 0, {}}, instance, fs::path(".olvex-update") / "release.json"));
  ASSERT_TRUE(joined);
  ASSERT_FALSE(*joined);
  const auto text = joined->error().to_string();
  // The path was built with a forward slash but is reported with a backslash, which JSON escapes
  // by doubling it.
  EXPECT_EQ(text, "FILE_IO_FAILED:{\"file\":\".olvex-update\\\\release.json\",\"detail\":\"File exists (os error 17)\"}");
}

TEST_F(JsonStorageTest, BlockingSaveWritesTheSameBytesAndNamesTheStepThatFailed) {
  const StoredRecord record{"a \"quoted\" name", 3, {"x", "y"}};
  ASSERT_TRUE(save(record, dir_ / "awaited.json"));
  ASSERT_TRUE(save_json_file(record, dir_ / "deep" / "blocking.json"));
  // The awaited save is the reference, so the two ways of saving cannot drift apart in their
  // formatting.
  EXPECT_EQ(read_raw(dir_ / "deep" / "blocking.json"), read_raw(dir_ / "awaited.json"));

  // A regular file where the folder should be.
  write_raw(dir_ / "taken", "not a folder");
  auto folder = save_json_file(record, dir_ / "taken" / "record.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().step, SaveStep::make_folder);
  // The path is that of the folder that could not be made, not that of the record.
  EXPECT_EQ(folder.error().path, dir_ / "taken");

  // A folder where the file should be.
  fs::create_directories(dir_ / "busy.json");
  auto written = save_json_file(record, dir_ / "busy.json");
  ASSERT_FALSE(written);
  // The parent folder exists, so the first step passes and the failure comes from putting a file
  // where a directory stands.
  EXPECT_EQ(written.error().step, SaveStep::write);
  EXPECT_EQ(written.error().path, dir_ / "busy.json");
}

TEST_F(JsonStorageTest, BlockingSaveTakesTheGivenModeAndCanLeaveAnUnchangedFileAlone) {
  const StoredRecord record{"secret holder", 1, {}};
  const fs::path file = dir_ / "account.json";
  write_raw(file, "old");
  // chmod sets the mode whatever the umask is, and 0644 differs from the mode asked for next. A
  // save that kept the old file's mode would therefore be caught.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(save_json_file(record, file, utils::system_file_ops(), {.mode = 0600}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_TRUE(save_json_file(record, dir_ / "plain.json"));
  // The mode affects the permissions only; the bytes equal those of a save with default options.
  EXPECT_EQ(read_raw(file), read_raw(dir_ / "plain.json"));

  // The same bytes: the file keeps its inode. Other bytes: it is replaced.
  const auto inode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
  };
  const ino_t before = inode(file);
  ASSERT_TRUE(save_json_file(record, file, utils::system_file_ops(), {.skip_unchanged = true}));
  // An unchanged inode shows that the file was left alone rather than replaced by an equal one.
  EXPECT_EQ(inode(file), before);
  // Only the count differs, which is enough for the bytes to differ and the file to be written.
  const StoredRecord changed{"secret holder", 2, {}};
  ASSERT_TRUE(save_json_file(changed, file, utils::system_file_ops(), {.skip_unchanged = true}));
  EXPECT_NE(inode(file), before);
  ASSERT_TRUE(save_json_file(changed, dir_ / "plain.json"));
  EXPECT_EQ(read_raw(file), read_raw(dir_ / "plain.json"));
}

TEST_F(JsonStorageTest, BlockingSaveCanKeepAnOldFileThatDoesNotReadAside) {
  const StoredRecord record{"kept", 1, {}};
  const fs::path file = dir_ / "record.json";
  SaveOptions options;
  options.skip_unchanged = true;
  // Decides whether the old contents are still a usable record. It decodes into the record type,
  // so well-formed JSON without a "name" counts as unreadable too.
  const auto reads = [](std::string_view old) {
    StoredRecord current;
    return static_cast<bool>(codec::decode_text(old, current));
  };
  options.keep_unreadable_aside = KeepAside{"record.json.broken-", reads};
  // Collects the contents of the copies, not their names, so the test depends only on the prefix
  // and not on what follows it.
  const auto asides = [&] {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("record.json.broken-")) copies.push_back(read_raw(entry.path()));
    }
    return copies;
  };
  // Empties the folder between cases but spares plain.json, the reference file.
  const auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "plain.json") fs::remove_all(entry.path());
    }
  };
  ASSERT_TRUE(save_json_file(record, dir_ / "plain.json"));
  const std::string saved = read_raw(dir_ / "plain.json");

  struct Case {
    const char* what;
    std::optional<std::string> old;
    std::vector<std::string> kept;
  };
  // White space alone holds nothing worth keeping. {"name": "older"} decodes because the other
  // fields have defaults, so it is simply replaced. {"count": 2} is valid JSON but lacks the
  // required name, so it is copied aside byte for byte.
  const std::vector<Case> cases = {
      {"no old file", std::nullopt, {}},
      {"only JSON white space", " \r\n\t", {}},
      {"an old record that reads", R"({"name": "older"})", {}},
      {"not JSON", "{\"name\": ", {"{\"name\": "}},
      {"JSON that is not the record", R"({"count": 2})", {R"({"count": 2})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    if (c.old) write_raw(file, *c.old);
    ASSERT_TRUE(save_json_file(record, file, utils::system_file_ops(), options));
    EXPECT_EQ(read_raw(file), saved);
    EXPECT_EQ(asides(), c.kept);
    // The same broken bytes again are not copied a second time.
    if (!c.kept.empty()) {
      // The save has replaced the file, so the broken bytes must be put back to meet the copy
      // already made of them.
      write_raw(file, *c.old);
      ASSERT_TRUE(save_json_file(record, file, utils::system_file_ops(), options));
      EXPECT_EQ(asides(), c.kept);
    }
  }

  // An old file that cannot be read is neither kept aside nor replaced.
  clear();
  fs::create_directories(file);
  auto refused = save_json_file(record, file, utils::system_file_ops(), options);
  ASSERT_FALSE(refused);
  // The old contents are read before anything is written, so the failure belongs to this step.
  // Without the option, a folder in the file's place fails at the write step, as with busy.json
  // above.
  EXPECT_EQ(refused.error().step, SaveStep::keep_aside);
  EXPECT_EQ(refused.error().path, file);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(asides().empty());
}

}  // namespace
}  // namespace olvex::storage
