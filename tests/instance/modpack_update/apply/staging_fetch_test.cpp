// Fetching remote files by their source kind (a download through the host and the real
// download engine against a loopback fake, an entry of a local archive, a cached copy, a pack
// entry, a listed file), what each failure leaves, archive batches and their bounds, entries
// that say more than their record, a stop in the middle of a batch, and the in-memory fetch.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/apply/archive_batches.hpp"
#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using modpack_update::testing::key_of;
using modpack_update::testing::write;
using testing::FakeApplyHost;

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened reads as
// an empty string, so a comparison with non-empty content still fails.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes any kind of source, so one table can mix them. The key is the record a fetch is measured
// against, and several cases pass one that disagrees with the source on purpose.
template <class Source>
StoredRemoteFile remote(std::string path, FileKey key, Source source) {
  return StoredRemoteFile{std::move(path), std::move(key), StoredFileSource{std::move(source)}};
}

StoredFileSource::ArchiveEntry entry_in(const fs::path& archive, std::string entry) {
  return StoredFileSource::ArchiveEntry{archive, std::move(entry)};
}

// The `dest` set here is a decoy. The first test expects the host to be handed the destination
// given to fetch_remote_file, so a fetch that kept the stored one would show up.
StoredFileSource::Download download_of(const std::string& url) {
  StoredFileSource::Download download;
  download.param.src = utils::url::Url::parse(url).value();
  download.param.dest = "elsewhere.bin";
  return download;
}

// Names are relative to `root`, use forward slashes and are sorted, because directory iteration
// has no fixed order. A root that does not exist gives an empty list instead of the iterator's
// exception. Only regular files count, so empty folders go unnoticed.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Passes every operation on and calls `on_close` after each close that succeeded.
class CloseHook final : public utils::FileOps {
 public:
  // The callback runs inside close(), on the thread that closes. The code writing the files cannot
  // go on to its next step until the callback returns, which the stop test uses to hold a job
  // between two entries.
  explicit CloseHook(std::function<void(std::size_t)> on_close) : on_close_(std::move(on_close)) {}
  utils::Result<int, utils::IoError> create_new(const fs::path& p, mode_t m) override { return inner_.create_new(p, m); }
  utils::Result<void, utils::IoError> set_mode(int fd, mode_t m) override { return inner_.set_mode(fd, m); }
  utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view bytes) override {
    auto written = inner_.write(fd, bytes);
    // Counts what the inner write reports, not what was asked for, so a short write adds only its
    // real part. The local result hides the member of the same name, hence `this->`.
    if (written) this->written += *written;
    return written;
  }
  utils::Result<void, utils::IoError> sync(int fd) override { return inner_.sync(fd); }
  utils::Result<void, utils::IoError> close(int fd) override {
    auto closed = inner_.close(fd);
    // Incremented before the call, so the first successful close passes 1 and the tenth passes 10.
    // A failed close neither counts nor calls.
    if (closed) on_close_(++closes_);
    return closed;
  }
  utils::Result<void, utils::IoError> rename(const fs::path& a, const fs::path& b) override { return inner_.rename(a, b); }
  utils::Result<void, utils::IoError> remove(const fs::path& p) override { return inner_.remove(p); }
  utils::Result<void, utils::IoError> create_directory(const fs::path& p) override { return inner_.create_directory(p); }
  utils::Result<void, utils::IoError> sync_directory(const fs::path& p) override { return inner_.sync_directory(p); }

  std::atomic<std::size_t> written{0};

 private:
  utils::FileOps& inner_ = utils::system_file_ops();
  std::function<void(std::size_t)> on_close_;
  std::size_t closes_ = 0;
};

// A ZIP written by Python's zipfile (deflated) from name and content pairs given as files.
fs::path python_zip(const fs::path& dir, const std::string& name, const std::vector<std::pair<std::string, fs::path>>& items,
                    const std::string& patch = "") {
  // The script, named after the archive with ".py" added, is written to the same folder as the
  // archive, so each archive made in one folder needs its own name.
  const fs::path archive = dir / name;
  std::string script = "import sys, zipfile, struct\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (const auto& [entry, source] : items) {
    // The four spaces put each line in the body of the `with` block, so at least one item is
    // needed for the script to be valid Python. Paths and names go into raw literals in single
    // quotes and must not contain a single quote themselves.
    script += "    z.write(" + std::string("r'") + source.string() + "', r'" + entry + "')\n";
  }
  // The patch is not indented, so it runs after the `with` block has closed the archive. Only then
  // are the central directory records on disk to be changed.
  script += patch;
  const fs::path script_path = dir / (name + ".py");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python is started on it.
  std::ofstream(script_path) << script;
  // An ASSERT macro cannot be used in a function that returns a value. A failed script is
  // therefore recorded here, and the path is still returned.
  EXPECT_EQ(std::system(("python3 '" + script_path.string() + "' '" + archive.string() + "'").c_str()), 0);
  return archive;
}

class StagingFetchTest : public ::testing::Test {
 protected:
  // Starts the coroutine on the runtime and blocks the test's own thread until it ends. References
  // passed to the work stay valid, as the caller's full expression outlives it.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return runtime_->spawn(std::move(work)).wait().value();
  }

  // Declared before the clock and the host because both are built from it. Members are destroyed
  // in reverse order, so the runtime also outlives them.
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  runtime::VirtualTime time_{*runtime_};
  test::TempDir dir_{"olvex-staging-fetch"};
  test::http::TestServer server_;
  FakeApplyHost host_{*runtime_, time_};
};

TEST_F(StagingFetchTest, SourceKindsAndTheirFailures) {
  const std::string a = test::http::pattern_bytes(20'000, 3);
  const std::string b = "plain text\n";
  const std::string c = test::http::pattern_bytes(70'000, 5);
  const std::string d = test::http::pattern_bytes(100'000, 7);
  const fs::path archive = test::write_zip(dir_ / "in" / "mods.zip", {{"mods/a.jar", a}, {"config/b.txt", b, {}, {}, true}});
  write(dir_ / "in" / "not.zip", "no archive here");
  write(dir_ / "cache" / "c.bin", c);
  write(dir_ / "cache" / "changed.bin", c + "!");
  server_.route("/d.bin", test::http::static_file(d));
  // The same digest written in capitals. The row using it expects a verify failure although the
  // bytes are right, which pins the comparison to the exact text of the record.
  FileKey upper = key_of(a);
  std::transform(upper.sha1.begin(), upper.sha1.end(), upper.sha1.begin(), ::toupper);
  // The host reports success for a download one byte longer than its record.
  auto one_byte_long = [&d](tasks::net::DownloadParam param) -> boost::asio::awaitable<Done> {
    // That is 100,001 bytes against a recorded 100,000. The fetch must check the file itself
    // instead of relying on the reported success, and must remove it again.
    write(param.dest, d + "x");
    co_return utils::ok;
  };

  struct Case {
    std::string what;
    StoredRemoteFile file;
    // Matched as a prefix, so a row can leave out a tail that varies, such as what follows
    // "FILE_MISSING:".
    std::string error;                   // "" for success
    std::string content;                 // what `dest` then holds
    // Left empty, the host does its ordinary download; only the row with the overlong file
    // replaces it.
    FakeApplyHost::DownloadFn download{};
  };
  // With no locators at all, the row for pack version 5 has nothing to look its entry up with and
  // must be refused.
  const LocatorMap no_locators;
  for (const Case& c : std::vector<Case>{
           {"download", remote("d.bin", key_of(d), download_of(server_.url("/d.bin"))), "", d},
           {"download one byte long", remote("d.bin", key_of(d), download_of(server_.url("/d.bin"))),
            "MODPACK_UPDATE_VERIFY_FAILED", "", one_byte_long},
           {"download the server does not have", remote("d.bin", key_of(d), download_of(server_.url("/gone"))),
            "HTTP status client error (404 Not Found)", ""},
           {"archive entry", remote("mods/a.jar", key_of(a), entry_in(archive, "mods/a.jar")), "", a},
           {"stored archive entry", remote("config/b.txt", key_of(b), entry_in(archive, "config/b.txt")), "", b},
           {"archive entry, upper-case SHA-1", remote("mods/a.jar", upper, entry_in(archive, "mods/a.jar")),
            "MODPACK_UPDATE_VERIFY_FAILED", ""},
           {"archive entry of another length", remote("mods/a.jar", FileKey{key_of(a).sha1, a.size() - 1}, entry_in(archive, "mods/a.jar")),
            "MODPACK_UPDATE_VERIFY_FAILED", ""},
           {"archive entry not there", remote("mods/x.jar", key_of(a), entry_in(archive, "mods/x.jar")),
            "specified file not found in archive", ""},
           {"archive missing", remote("mods/a.jar", key_of(a), entry_in(dir_ / "in" / "gone.zip", "mods/a.jar")),
            "FILE_MISSING:", ""},
           {"archive that is no ZIP", remote("mods/a.jar", key_of(a), entry_in(dir_ / "in" / "not.zip", "mods/a.jar")),
            "Not a zip archive", ""},
           {"cached", remote("c.bin", key_of(c), StoredFileSource::Cached{dir_ / "cache" / "c.bin"}), "", c},
           {"cached file changed since", remote("c.bin", key_of(c), StoredFileSource::Cached{dir_ / "cache" / "changed.bin"}),
            "MODPACK_UPDATE_VERIFY_FAILED", ""},
           {"cached file gone", remote("c.bin", key_of(c), StoredFileSource::Cached{dir_ / "cache" / "gone.bin"}),
            "FILE_MISSING:", ""},
           {"pack of a version without locator", remote("p.bin", key_of(c), StoredFileSource::Pack{5}),
            "MODPACK_UPDATE_REMOTE_INVALID", ""},
           {"listed", remote("l.bin", key_of(c), StoredFileSource::Listed{"l.bin", true}), "MODPACK_UPDATE_REMOTE_INVALID", ""},
       }) {
    // Each row gets a folder named after it, so a file left by one row can neither satisfy nor
    // spoil the check of another.
    const fs::path dest = dir_ / "staging" / c.what / c.file.path;
    // Assigned for every row, also when empty, so that the replaced download does not carry over
    // to the rows after it.
    host_.download = c.download;
    auto fetched = run(fetch_remote_file(host_, c.file, no_locators, dest));
    // The message is cut to the length of the expected prefix. For a success row that length is 0,
    // so an unexpected failure would compare equal here too; the content check below is what
    // proves the success.
    EXPECT_EQ(fetched ? std::string() : fetched.error().message.substr(0, c.error.size()), c.error) << c.what;
    if (c.error.empty()) {
      EXPECT_EQ(read_file(dest), c.content) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(dest)) << c.what;
    }
  }
  // The download went to the destination and was checked against the record's SHA-1.
  const auto downloads = host_.calls().downloads;
  // The three download rows, including the replaced one and the 404. Archive, cached, pack and
  // listed files never ask the host for a download.
  ASSERT_EQ(downloads.size(), 3U);
  EXPECT_EQ(downloads[0].dest, dir_ / "staging" / "download" / "d.bin");
  EXPECT_EQ(downloads[0].sha1, key_of(d).sha1);
  // Nothing is done for a listed file: not even its folder.
  EXPECT_FALSE(fs::exists(dir_ / "staging" / "listed"));
}

// The rows pin two limits, 64 items and 64 MiB in sum. An item above the byte limit is not refused
// but gets a batch to itself, so 10 bytes, 100 MiB and 10 bytes make three batches.
TEST(ArchiveBatchCutTest, BoundsOfCountAndBytes) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  auto items = [](std::vector<std::pair<std::string, std::uint64_t>> sizes) {
    std::vector<std::pair<fs::path, ArchiveItem>> out;
    int i = 0;
    // Entries are numbered across all archives, e0, e1 and so on, which lets the last check see
    // the order. The destination and the SHA-1 are fillers, since these rows vary only archive and
    // size.
    for (auto& [archive, size] : sizes) out.emplace_back(archive, ArchiveItem{"e" + std::to_string(i++), {}, "s", size});
    return out;
  };
  auto shape = [](const std::vector<ArchiveBatch>& batches) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const ArchiveBatch& b : batches) out.emplace_back(b.archive.string(), b.items.size());
    return out;
  };
  // Together only 650 bytes, so the count limit alone makes the cut, after item 64.
  std::vector<std::pair<std::string, std::uint64_t>> small(65, {"a.zip", 10});
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::uint64_t>> items;
    std::vector<std::pair<std::string, std::size_t>> batches;
  };
  // 32 + 32 + 0 MiB is exactly the limit and stays together; one more byte opens a new batch.
  // UINT64_MAX + 2 would wrap to 1 and seem to fit, so the sum must be tested without overflowing.
  // Paths differing only in backslashes or doubled slashes form one group, which keeps the first
  // spelling.
  for (const Case& c : std::vector<Case>{
           {"65 small files", small, {{"a.zip", 64}, {"a.zip", 1}}},
           {"40 MiB and 30 MiB", {{"a.zip", 40 * MiB}, {"a.zip", 30 * MiB}}, {{"a.zip", 1}, {"a.zip", 1}}},
           {"100 MiB alone", {{"a.zip", 10}, {"a.zip", 100 * MiB}, {"a.zip", 10}}, {{"a.zip", 1}, {"a.zip", 1}, {"a.zip", 1}}},
           {"exactly 64 MiB takes an empty file", {{"a.zip", 32 * MiB}, {"a.zip", 32 * MiB}, {"a.zip", 0}, {"a.zip", 1}},
            {{"a.zip", 3}, {"a.zip", 1}}},
           {"an empty file after a larger one", {{"a.zip", 100 * MiB}, {"a.zip", 0}}, {{"a.zip", 1}, {"a.zip", 1}}},
           {"sizes that would wrap", {{"a.zip", UINT64_MAX}, {"a.zip", 2}}, {{"a.zip", 1}, {"a.zip", 1}}},
           {"one archive written two ways", {{"/m/packs\\a.zip", 1}, {"/m/packs/a.zip", 1}, {"/m//packs/a.zip", 1}},
            {{"/m/packs\\a.zip", 3}}},
           {"groups in order of first appearance", {{"b.zip", 1}, {"a.zip", 1}, {"b.zip", 1}}, {{"b.zip", 2}, {"a.zip", 1}}},
           {"nothing", {}, {}},
       }) {
    EXPECT_EQ(shape(cut_archive_batches(items(c.items))), c.batches) << c.what;
  }
  // Items keep their order inside a group.
  const auto cut = cut_archive_batches(items({{"b.zip", 1}, {"a.zip", 1}, {"b.zip", 1}}));
  // e0 and e2 both belong to b.zip. The a.zip item between them, e1, went to the second batch
  // without disturbing their order.
  EXPECT_EQ(cut[0].items[0].entry, "e0");
  EXPECT_EQ(cut[0].items[1].entry, "e2");
}

// The record says 10 bytes while the entry inflates to 1 MiB. One archive states its true size and
// the other has the size patched in both the local header and the central directory, so neither
// the stated size nor the stream's end can be relied on to stop the output.
TEST_F(StagingFetchTest, EntriesSayingMoreThanTheirRecordAreCutOff) {
  const fs::path big = dir_ / "big.bin";
  write(big, std::string(1 << 20, 'a'));
  const fs::path honest = python_zip(dir_.path(), "honest.zip", {{"big.bin", big}});
  // The archive's own records claim 10 bytes for the entry that inflates to 1 MiB.
  const fs::path lying = python_zip(dir_.path(), "lying.zip", {{"big.bin", big}},
                                    "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                                    "l = b.find(b'PK\\x03\\x04'); struct.pack_into('<I', b, l + 22, 10)\n"
                                    "c = b.find(b'PK\\x01\\x02'); struct.pack_into('<I', b, c + 24, 10)\n"
                                    "open(sys.argv[1], 'wb').write(b)\n");
  // The digest of the first ten bytes, all 'a'. A reader that simply stopped at ten bytes and
  // hashed them would match, so the failure has to come from noticing that more data follows.
  const std::string expected = key_of(std::string(10, 'a')).sha1;
  for (const fs::path& archive : {honest, lying}) {
    auto opened = open_local_archive(archive);
    ASSERT_TRUE(opened) << opened.error().message;
    // The callback does nothing; the hook is here for its count of written bytes.
    CloseHook ops([](std::size_t) {});
    const fs::path dest = dir_ / "out" / "big.bin";
    auto extracted = extract_zip_entry(opened->get(), "big.bin", dest, expected, 10, ops);
    ASSERT_FALSE(extracted) << archive;
    // The exact text is required only for the honest archive. For the other one any failure will
    // do, as the mismatch inside the archive can be reported in different words.
    if (archive == honest) {
      EXPECT_EQ(extracted.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
    }
    // The limit holds while writing, not just afterwards: no more than the ten recorded bytes may
    // reach the disk before the entry is given up.
    EXPECT_LE(ops.written.load(), 10U) << archive;
    EXPECT_FALSE(fs::exists(dest)) << archive;

    // The in-memory reader must refuse the same entry. The flag stays false, so the failure cannot
    // come from a stop.
    const std::atomic<bool> go{false};
    auto read = read_archive_items(ArchiveBatch{archive, {{"big.bin", {}, expected, 10}}}, go);
    ASSERT_FALSE(read) << archive;
    if (archive == honest) {
      EXPECT_EQ(read.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
    }
  }
}

TEST_F(StagingFetchTest, StopAfterTheTenthOfSixtyFourEntries) {
  std::vector<test::ZipItem> entries;
  // The batch names the archive before it exists; it is written below, once the loop has collected
  // the entries.
  ArchiveBatch batch{dir_ / "many.zip", {}};
  for (int i = 0; i < 64; ++i) {
    // Each entry has its own text and so its own SHA-1, which means an entry written to the wrong
    // destination would fail its check.
    const std::string content = "entry " + std::to_string(i);
    entries.push_back({"e/" + std::to_string(i), content});
    batch.items.push_back({"e/" + std::to_string(i), dir_ / "staging" / std::to_string(i), key_of(content).sha1,
                           content.size()});
  }
  test::write_zip(batch.archive, entries);

  // The flag raised right after the tenth file: the eleventh is never begun.
  std::atomic<bool> stop{false};
  CloseHook raise([&](std::size_t closes) {
    if (closes == 10) stop = true;
  });
  // Called directly on this thread, without the host, so the result is exact: the flag is looked
  // at before each item. The ten finished files stay, as a stop does not undo them.
  auto extracted = extract_archive_items(batch, stop, raise);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().message, "MODPACK_INSTALL_INTERRUPTED");
  EXPECT_EQ(files_below(dir_ / "staging").size(), 10U);

  // Through the host: its stop reaches the running job, which ends before its next item.
  fs::remove_all(dir_ / "staging");
  // Here the callback blocks the job right after its tenth file, which gives the stop time to
  // travel from the host through the waiting task to the job's flag.
  CloseHook stop_host([&](std::size_t closes) {
    if (closes != 10) return;
    host_.request_stop();
    // The stop reaches the job's flag once the waiting task has run its part.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait is bounded, so a stop that is never delivered ends in a failed check below and not
    // in a hanging test.
    while (host_.stops_delivered() == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Delivery is counted before the job's flag is certain to be set, hence a little more time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  auto stopped = run(extract_archive_batch(host_, batch, stop_host));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "MODPACK_INSTALL_INTERRUPTED");
  const std::size_t written = files_below(dir_ / "staging").size();
  // A range, unlike the exact ten above, because the flag is set by another task and a slow one
  // may let a few more entries through. All 64 would mean that the stop never reached the job.
  EXPECT_GE(written, 10U);
  EXPECT_LT(written, 64U);
  // The wait for a stop must be withdrawn when the job ends, or the host would keep a waiter for
  // work that is over.
  EXPECT_EQ(host_.stop_waiters(), 0U);
}

TEST_F(StagingFetchTest, ArchiveBatchToDisk) {
  const fs::path archive = test::write_zip(dir_ / "a.zip", {{"x", "xx"}, {"y/z", "zzz"}});
  // Neither "s" nor "s/y" exists yet, so extraction has to create the parent folders itself.
  ArchiveBatch batch{archive, {{"x", dir_ / "s" / "x", key_of("xx").sha1, 2}, {"y/z", dir_ / "s" / "y" / "z", key_of("zzz").sha1, 3}}};
  ASSERT_TRUE(run(extract_archive_batch(host_, batch)));
  EXPECT_EQ(files_below(dir_ / "s"), (std::vector<std::string>{"x", "y/z"}));
  // The first failure ends the batch; what came before it stays.
  fs::remove_all(dir_ / "s");
  // Now the second of three items cannot match. The third is valid and would succeed if it were
  // tried, so its absence shows that the batch ended at the failure, and the missing "y/z" shows
  // that the failed file was removed.
  batch.items[1].sha1 = key_of("other").sha1;
  batch.items.push_back({"x", dir_ / "s" / "later", key_of("xx").sha1, 2});
  EXPECT_EQ(run(extract_archive_batch(host_, batch)).error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  EXPECT_EQ(files_below(dir_ / "s"), std::vector<std::string>{"x"});
  batch.archive = dir_ / "gone.zip";
  EXPECT_TRUE(run(extract_archive_batch(host_, batch)).error().message.starts_with("FILE_MISSING:"));
}

TEST_F(StagingFetchTest, BlockingJobThatThrowsGivesThePoolsText) {
  // The exception must not escape through the awaiting coroutine. It becomes an ordinary error
  // with a fixed text, and "boom" is not passed on.
  auto job = [](const std::atomic<bool>&) -> Done { throw std::runtime_error("boom"); };
  auto done = run(run_blocking_cancellable<void>(host_, std::move(job)));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "background task failed");
  EXPECT_EQ(host_.stop_waiters(), 0U);
}

TEST_F(StagingFetchTest, InMemoryFetchAnswersInRequestOrder) {
  // Two archives made by Python's zipfile from the channel fixtures, entries interleaved with
  // files of other kinds and with 65 entries of one archive, so that batches are cut.
  const fs::path mmc = test::data_path("modpack_update/babric-mmc-pack.json");
  const fs::path patch = test::data_path("modpack_update/babric-fabric-loader-patch.json");
  const fs::path first = python_zip(dir_.path(), "first.zip", {{"mmc-pack.json", mmc}, {"patches/loader.json", patch}});
  std::vector<std::pair<std::string, fs::path>> many;
  // One more than the 64 items a batch may hold, so this archive has to be read in two batches.
  for (int i = 0; i < 65; ++i) many.emplace_back("p/" + std::to_string(i) + ".json", patch);
  const fs::path second = python_zip(dir_.path(), "second.zip", many);
  const std::string mmc_text = read_file(mmc);
  const std::string patch_text = read_file(patch);
  const std::string cached = "cached bytes";
  write(dir_ / "cache" / "c", cached);
  const std::string downloaded = test::http::pattern_bytes(5000, 9);
  server_.route("/d", test::http::static_file(downloaded));

  // Both lists grow in step: each file pushed is followed by the content expected at the same
  // index.
  std::vector<StoredRemoteFile> files;
  std::vector<std::string> expected;
  files.push_back(remote("patches/loader.json", key_of(patch_text), entry_in(first, "patches/loader.json")));
  expected.push_back(patch_text);
  for (int i = 0; i < 65; ++i) {
    const std::string name = "p/" + std::to_string(i) + ".json";
    files.push_back(remote(name, key_of(patch_text), entry_in(second, name)));
    expected.push_back(patch_text);
    // Puts a cached file at index 32 and the other entry of first.zip at index 33, far from its
    // sibling at index 0. Grouping by archive therefore reads them out of order, and the answers
    // have to be put back in their places.
    if (i == 30) {
      files.push_back(remote("cfg/c", key_of(cached), StoredFileSource::Cached{dir_ / "cache" / "c"}));
      expected.push_back(cached);
      files.push_back(remote("mmc-pack.json", key_of(mmc_text), entry_in(first, "mmc-pack.json")));
      expected.push_back(mmc_text);
    }
  }
  files.push_back(remote("d/file", key_of(downloaded), download_of(server_.url("/d"))));
  expected.push_back(downloaded);
  // Pointers are taken only once `files` is complete, because a later push_back could move its
  // elements and leave them dangling.
  std::vector<const StoredRemoteFile*> list;
  for (const StoredRemoteFile& file : files) list.push_back(&file);

  auto contents = run(stage_update_files(host_, dir_ / "work", list, LocatorMap{}));
  ASSERT_TRUE(contents) << contents.error().message;
  EXPECT_EQ(*contents, expected);
  // Only the files fetched one by one went through the working folder.
  EXPECT_EQ(files_below(dir_ / "work"), (std::vector<std::string>{"cfg/c", "d/file"}));
}

TEST_F(StagingFetchTest, InMemoryFetchFailures) {
  write(dir_ / "cache" / "c", "c");
  const fs::path archive = test::write_zip(dir_ / "a.zip", {{"x", "xx"}});
  const StoredRemoteFile cached = remote("c", key_of("c"), StoredFileSource::Cached{dir_ / "cache" / "c"});
  const StoredRemoteFile entry = remote("x", key_of("xx"), entry_in(archive, "x"));
  // "xy" is as long as the stored "xx", so the size check passes and only the SHA-1 can tell them
  // apart.
  const StoredRemoteFile wrong_entry = remote("x", key_of("xy"), entry_in(archive, "x"));
  const StoredRemoteFile listed = remote("l", key_of("l"), StoredFileSource::Listed{"l", false});
  // The source and the key remain valid, so the path alone must cause the refusal.
  StoredRemoteFile escaping = cached;
  escaping.path = "../outside";
  struct Case {
    std::string what;
    std::vector<const StoredRemoteFile*> files;
    std::string error;
  };
  // The listed file comes after two that could be fetched, and the whole request still fails; no
  // partial list of contents is returned.
  for (const Case& c : std::vector<Case>{
           {"a listed file, even last", {&cached, &entry, &listed}, "MODPACK_UPDATE_REMOTE_INVALID"},
           {"an entry with another SHA-1", {&cached, &wrong_entry}, "MODPACK_UPDATE_VERIFY_FAILED"},
           {"a path leaving the working folder", {&escaping}, "MODPACK_UPDATE_REMOTE_INVALID"},
       }) {
    auto contents = run(stage_update_files(host_, dir_ / "work", c.files, LocatorMap{}));
    ASSERT_FALSE(contents) << c.what;
    EXPECT_EQ(contents.error().message, c.error) << c.what;
  }
  // "work/../outside" would resolve to this path.
  EXPECT_FALSE(fs::exists(dir_ / "outside"));
  // An empty request is a success with an empty answer, not an error.
  auto none = run(stage_update_files(host_, dir_ / "work", {}, LocatorMap{}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
