/*
 * Checks, in a fresh temporary folder for each test, that a file is replaced as a whole or not at
 * all. The code under test fills a temporary file beside the target, renames it over the target
 * and then syncs the folder. Its system calls go through FileOps, so StepFaultFileOps can count
 * them, fail a chosen one or stop there, and ShortWrites can cut writes short. The tests then look
 * at the target's content or mode and at the names left in the folder. Creating folders, reading
 * files and comparing them with given bytes are tested on the same fixture.
 */
#include "utils/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/file_ops.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

// The umask belongs to the whole process, not to one test, so the fixture saves it in SetUp and
// puts it back in TearDown. Otherwise later tests in the same binary would run with the value set
// here.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the six X characters, so it needs a writable string, and
    // `pattern` names the folder only after the call.
    std::string pattern = (fs::temp_directory_path() / "olvex-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A fixed umask makes the expected modes independent of the environment the tests are started
    // from.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }

  // The stream is a temporary, so the file is flushed and closed when the statement ends. Opening
  // it truncates an existing file but leaves its mode alone.
  static void put(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  // A failed read is recorded as a test failure and then gives an empty string, so the calling
  // test goes on. Without the check, an unreadable file would pass for an empty one.
  static std::string get(const fs::path& path) {
    auto content = read_file(path);
    EXPECT_TRUE(content) << path;
    return content ? *content : std::string();
  }
  // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, so the
  // result can be compared with a plain value such as 0644.
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // A directory iterator has no defined order, so the names are sorted before they are compared.
  // Names with a leading dot are listed too, which is how a forgotten temporary file shows up.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

TEST_F(AtomicFileTest, CreatesANewFileWithTheDefaultMode) {
  const fs::path target = dir_ / "olvex.conf.json";
  ASSERT_TRUE(write_file_atomically(target, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(get(target), "{\n  \"a\": 1\n}");
  // 0666 with the umask 022 taken away is 0644.
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(names(), std::vector<std::string>{"olvex.conf.json"});
}

TEST_F(AtomicFileTest, ReplacesTheWholeContentAndKeepsTheOldMode) {
  const fs::path target = dir_ / "a.json";
  put(target, std::string(10000, 'x'));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // The length is given because a plain literal would end at the zero byte: 5 + 1 + 5 = 11 bytes.
  // The old content is 10000 bytes long, so a replacement that did not shorten the file would
  // leave a visible tail.
  ASSERT_TRUE(write_file_atomically(target, std::string("short\0bytes", 11)));
  EXPECT_EQ(get(target), std::string("short\0bytes", 11));
  EXPECT_EQ(mode_of(target), 0600u);

  // Bits the umask would strip from a new file survive as well.
  ASSERT_EQ(::chmod(target.c_str(), 0775), 0);
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(get(target), "");
  // 0775 with the umask 022 taken away would be 0755, so this fails if the old mode is only passed
  // to the creating call and not set afterwards.
  EXPECT_EQ(mode_of(target), 0775u);
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(AtomicFileTest, AFolderThatDoesNotExistIsNotCreated) {
  auto written = write_file_atomically(dir_ / "missing" / "a.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(written.error().to_string(), "No such file or directory (os error 2)");
  EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFileTest, ATargetThatIsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const fs::path socket_path = dir_ / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path has to fit the fixed array of a socket address. The strict comparison leaves room for
  // a final zero byte, which the zero-initialised `address` already holds.
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path link = dir_ / "link-to-fifo";
  // The link shows that the kind of the file it leads to decides, not the link itself. A link to a
  // regular file is accepted further down.
  fs::create_symlink(fifo, link);
  const std::vector<std::string> before = names();

  struct Case {
    fs::path target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo, "Invalid argument (os error 22)"},
      {folder, "Is a directory (os error 21)"},
      {socket_path, "Invalid argument (os error 22)"},
      {link, "Invalid argument (os error 22)"},
      {"/dev/null", "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    for (int writer = 0; writer < 2; ++writer) {
      // Steps are numbered from 1, so step 0 never comes up: nothing is made to fail and the
      // object only counts the calls.
      StepFaultFileOps counter(0, StepFaultFileOps::Mode::Fail);
      auto written = writer == 0 ? write_file_atomically(c.target, "x", counter)
                                 : write_file_atomically_with_mode(c.target, "x", 0600, counter);
      ASSERT_FALSE(written) << c.target;
      EXPECT_EQ(written.error().to_string(), c.error) << c.target;
      EXPECT_EQ(counter.steps(), 0u) << c.target << ": nothing is created, written or renamed";
    }
    EXPECT_EQ(check_save_target(c.target).error().to_string(), c.error) << c.target;
  }
  EXPECT_EQ(names(), before);
  // Had a save renamed its file over the pipe, the list of names would still be the same. The type
  // is therefore checked as well, with lstat so that a link put in its place would not be
  // followed.
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::close(sock);
  // What a save may take: nothing yet, a file, a link to a file.
  put(dir_ / "file", "old");
  fs::create_symlink(dir_ / "file", dir_ / "link-to-file");
  for (const fs::path& fine : {dir_ / "new", dir_ / "file", dir_ / "link-to-file"}) {
    EXPECT_TRUE(check_save_target(fine)) << fine;
  }
}

// The steps of one replacement: create, set mode, write, sync, close, rename, sync folder.
std::size_t count_steps(const fs::path& target, const std::string& content) {
  StepFaultFileOps counter(0, StepFaultFileOps::Mode::Fail);
  EXPECT_TRUE(write_file_atomically(target, content, counter));
  return counter.steps();
}

TEST_F(AtomicFileTest, AFailureAtAnyStepBeforeTheRenameLeavesTheOldFileAndNoTemporary) {
  const fs::path target = dir_ / "a.json";
  put(target, "old content");
  const std::size_t steps = count_steps(target, "old content");
  ASSERT_EQ(steps, 7u);
  // Create is step 1, set mode 2, write 3, sync 4, close 5 and rename 6. Step 7, the folder sync,
  // comes after the new file has its name.
  const std::size_t rename_step = 6;

  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("failing step " + std::to_string(step));
    // The round for step 7 leaves the new content behind although it reports an error, so each
    // round starts by putting the old content back.
    put(target, "old content");
    StepFaultFileOps ops(step, StepFaultFileOps::Mode::Fail, ENOSPC);
    auto written = write_file_atomically(target, "new content that is longer", ops);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().raw_os_error(), ENOSPC);
    // Only the chosen call fails and later ones go through, so the removal of the temporary file
    // can still succeed after the error.
    EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
    if (step <= rename_step) {
      EXPECT_EQ(get(target), "old content");
    } else {
      // Only the folder sync failed: the new file is in place, its durability unknown.
      EXPECT_EQ(get(target), "new content that is longer");
    }
  }
}

TEST_F(AtomicFileTest, AStagedFileTakesThePlaceOnlyWhenCommittedAndIsRemovedWhenDropped) {
  const fs::path target = dir_ / "v.json";
  put(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  {
    auto staged = stage_file_atomically(target, "dropped");
    ASSERT_TRUE(staged);
    EXPECT_EQ(get(target), "old");
    // The second name is the temporary file, which is complete but has not yet taken the target's
    // place.
    EXPECT_EQ(names().size(), 2u);
    // Moved from one owner to another, it is still removed once, by the last.
    StagedFile moved = std::move(*staged);
    EXPECT_EQ(moved.target(), target);
  }
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"v.json"});

  auto staged = stage_file_atomically(target, "new content");
  ASSERT_TRUE(staged);
  ASSERT_TRUE(commit_staged_file(std::move(*staged)));
  EXPECT_EQ(get(target), "new content");
  // The mode 0600 comes from the old target, so staging has to read it before the rename takes
  // that file away.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"v.json"});

  // A rename that fails leaves the old file and no temporary; staging into a missing folder
  // leaves nothing either.
  StepFaultFileOps ops(6, StepFaultFileOps::Mode::Fail, ENOSPC);
  // Staging uses up steps 1 to 5, so it succeeds, and the rename in the commit is step 6. The
  // commit is given no FileOps and still meets this fault: the staged file keeps hold of `ops`,
  // which must outlive it.
  auto again = stage_file_atomically(target, "newer", ops);
  ASSERT_TRUE(again);
  auto committed = commit_staged_file(std::move(*again));
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().raw_os_error(), ENOSPC);
  EXPECT_EQ(get(target), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"v.json"});
  EXPECT_FALSE(stage_file_atomically(dir_ / "missing" / "v.json", "x"));
  EXPECT_EQ(names(), std::vector<std::string>{"v.json"});
}

TEST_F(AtomicFileTest, ACommitHandsBackTheReplacedFileStillOpen) {
  const fs::path target = dir_ / "v.json";
  auto first = stage_file_atomically(target, "first");
  ASSERT_TRUE(first);
  auto nothing_replaced = commit_staged_file(std::move(*first));
  ASSERT_TRUE(nothing_replaced);
  // There was no file under the name before, so there is nothing to hand back and the descriptor
  // is negative.
  EXPECT_LT(nothing_replaced->get(), 0);

  auto second = stage_file_atomically(target, "second");
  ASSERT_TRUE(second);
  auto replaced = commit_staged_file(std::move(*second));
  ASSERT_TRUE(replaced);
  ASSERT_GE(replaced->get(), 0);
  EXPECT_EQ(get(target), "second");
  EXPECT_EQ(names(), std::vector<std::string>{"v.json"});
  // The old file itself, unlinked: its bytes are still there until it is let go.
  struct stat info {};
  ASSERT_EQ(::fstat(replaced->get(), &info), 0);
  // No name leads to the old file any more, but an open descriptor keeps its data alive. A link
  // count of 0 shows that this is the replaced file and not the new one.
  EXPECT_EQ(info.st_nlink, 0u);
  char bytes[16] = {};
  // pread stops at the end of the file and returns 5 of the 16 bytes asked for. The buffer starts
  // as zeros, so the text after those 5 bytes is terminated.
  EXPECT_EQ(::pread(replaced->get(), bytes, sizeof bytes, 0), 5);
  EXPECT_EQ(std::string(bytes), "first");
}

TEST_F(AtomicFileTest, AStopAtAnyStepLeavesTheOldFileOrTheCompleteNewOne) {
  const fs::path target = dir_ / "a.json";
  put(target, "old");
  const std::size_t steps = count_steps(target, "old");
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("stopping at step " + std::to_string(step));
    put(target, "old");
    StepFaultFileOps ops(step, StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(write_file_atomically(target, "new and complete", ops));
    EXPECT_TRUE(ops.stopped());
    const std::string content = get(target);
    EXPECT_TRUE(content == "old" || content == "new and complete") << content;
    // A stop at step 6 comes before the rename is done, so the old content remains; only a stop at
    // step 7, the folder sync, finds the new content.
    EXPECT_EQ(content == "new and complete", step > 6);
    // A stopped run may leave its temporary file; it never takes the target's name.
    for (const auto& name : names()) {
      if (name != "a.json") {
        EXPECT_TRUE(name.starts_with(".a.json.")) << name;
      }
    }
    // Leftovers are removed here, because after a stop the code under test does not get to clean
    // up. The next round then starts with the target alone.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "a.json") fs::remove(entry.path());
    }
  }
}

TEST_F(AtomicFileTest, AnInterruptedWriteIsRepeated) {
  const fs::path target = dir_ / "a.json";
  // There is no old file whose mode has to be carried over, so the write comes one step earlier
  // than in a replacement. EINTR fails that one call, and the repeated write goes through.
  StepFaultFileOps ops(2, StepFaultFileOps::Mode::Fail, EINTR);  // step 2: the first write
  ASSERT_TRUE(write_file_atomically(target, "content", ops));
  EXPECT_EQ(get(target), "content");
}

// Accepts at most `limit` bytes per write call.
class ShortWrites final : public FileOps {
 public:
  explicit ShortWrites(std::size_t limit) : limit_(limit) {}
  Result<int, IoError> create_new(const fs::path& p, mode_t m) override {
    return inner().create_new(p, m);
  }
  Result<void, IoError> set_mode(int fd, mode_t m) override { return inner().set_mode(fd, m); }
  // The result is the number of bytes really written, so the caller has to continue from there.
  // With a limit of 1, the 13 bytes of `several bytes` take 13 calls; with a limit of 0 the call
  // reports 0 bytes and no error.
  Result<std::size_t, IoError> write(int fd, std::string_view bytes) override {
    return inner().write(fd, bytes.substr(0, limit_));
  }
  Result<void, IoError> sync(int fd) override { return inner().sync(fd); }
  Result<void, IoError> close(int fd) override { return inner().close(fd); }
  Result<void, IoError> rename(const fs::path& a, const fs::path& b) override {
    return inner().rename(a, b);
  }
  Result<void, IoError> remove(const fs::path& p) override { return inner().remove(p); }
  Result<void, IoError> create_directory(const fs::path& p) override {
    return inner().create_directory(p);
  }
  Result<void, IoError> sync_directory(const fs::path& p) override {
    return inner().sync_directory(p);
  }

 private:
  static FileOps& inner() { return system_file_ops(); }
  std::size_t limit_;
};

TEST_F(AtomicFileTest, PartialWritesAreContinuedAndAZeroWriteFails) {
  const fs::path target = dir_ / "a.json";
  ShortWrites one_byte(1);
  ASSERT_TRUE(write_file_atomically(target, "several bytes", one_byte));
  EXPECT_EQ(get(target), "several bytes");

  // A write that takes nothing and reports no error would be repeated forever if the caller only
  // waited for the rest to shrink. It has to end as WriteZero, with the old file kept.
  ShortWrites none(0);
  auto written = write_file_atomically(target, "replacement", none);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(written.error().to_string(), "failed to write whole buffer");
  EXPECT_EQ(get(target), "several bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(AtomicFileTest, CreateDirAllMakesMissingAncestorsAndAcceptsExistingOnes) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(create_dir_all(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_dir_all(deep));
  // The path ends in a slash, so its last component is empty. The folder `d` has to be made all
  // the same.
  EXPECT_TRUE(create_dir_all(dir_ / "a" / "b" / "d/"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "d"));
  // An empty path has nothing to create and counts as success.
  EXPECT_TRUE(create_dir_all(""));

  put(dir_ / "file", "x");
  // An existing name is accepted only if it is a folder; a regular file there keeps the error.
  auto over_file = create_dir_all(dir_ / "file");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().kind(), IoErrorKind::AlreadyExists);
  auto through_file = create_dir_all(dir_ / "file" / "sub");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().kind(), IoErrorKind::NotADirectory);
}

TEST_F(AtomicFileTest, CreateDirAllStopsAtTheFailingLevel) {
  StepFaultFileOps ops(2, StepFaultFileOps::Mode::Fail, EACCES);
  // Steps: mkdir x/y (not found), mkdir x (refused).
  auto made = create_dir_all(dir_ / "x" / "y", ops);
  // `x/y` is tried first and its parent is missing, so the code goes up to `x`. The refusal there
  // is what the caller sees, not the first NotFound.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), IoErrorKind::PermissionDenied);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(AtomicFileTest, ReadFileAndReadTextFile) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so the same file is fine for `read_file` and
  // refused by `read_text_file`. The zero byte checks that reading does not stop early.
  put(dir_ / "bin", std::string("a\0\xff", 3));
  EXPECT_EQ(get(dir_ / "bin"), std::string("a\0\xff", 3));

  auto text = read_text_file(dir_ / "bin");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(text.error().to_string(), "stream did not contain valid UTF-8");

  put(dir_ / "text", "h\xC3\xA9llo");
  EXPECT_EQ(*read_text_file(dir_ / "text"), "h\xC3\xA9llo");

  auto missing = read_file(dir_ / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().raw_os_error(), ENOENT);
  auto directory = read_file(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), IoErrorKind::IsADirectory);
}

TEST_F(AtomicFileTest, FileHoldsOnlyTheVeryBytes) {
  put(dir_ / "f", std::string("ab\0c", 4));
  put(dir_ / "empty", "");
  struct Case {
    const char* name;
    fs::path path;
    std::string bytes;
    bool holds;
  };
  // The prefix and the longer row catch a comparison that stops at the shorter of the two lengths.
  // A missing file and a folder give false even for no bytes, so true also means that the file is
  // there.
  const Case cases[] = {
      {"the same bytes", dir_ / "f", std::string("ab\0c", 4), true},
      {"same size, other bytes", dir_ / "f", std::string("ab\0d", 4), false},
      {"a prefix", dir_ / "f", "ab", false},
      {"longer", dir_ / "f", std::string("ab\0cd", 5), false},
      {"empty file, no bytes", dir_ / "empty", "", true},
      {"missing file, no bytes", dir_ / "none", "", false},
      {"a folder", dir_, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_holds(c.path, c.bytes), c.holds) << c.name;
}

}  // namespace
}  // namespace olvex::utils
