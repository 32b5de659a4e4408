// Channel blob downloads through the task monitor's engine against loopback fakes of the
// community service (locations) and of the object storage: which URLs are located, what the
// storage receives, every refusal of a location answer, partial files left by a killed download
// or a failed final move and removed by the next download (or by one sweep of many destinations
// before their downloads), and file faults from the file operations layer.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "instance/modpack_update/channel_download_fakes.hpp"
#include "instance/modpack_update/remote/archive_listing.hpp"
#include "instance/modpack_update/sources/blob_download.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/stale_parts.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/forwarding_file_ops.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_test_support.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

using test::http::json_reply;
using test::http::pattern_bytes;
using test::http::static_file;
using test::http::status_reply;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so a comparison with the served body is exact.
// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory iteration has no defined order, so the names are sorted and tests can compare them
// with a literal list. The iterator throws when the folder does not exist: a caller that cannot be
// sure of the folder checks for it first.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CampusLocationUrlTest, WhichUrlsAreLocated) {
  test::ScopedEndpoints endpoints([](utils::addresses::Endpoints& table) { table.community_web = "https://c.test"; });
  // Each refused address differs from an accepted form in one respect: no "/bundle", a segment
  // after it, no blob name, the name glued to the prefix, or another host.
  for (const auto& [url, located] : std::vector<std::pair<std::string, bool>>{
           {"https://c.test/api/modpacks/blobs/ab12", true},
           {"https://c.test/api/modpacks/versions/12/bundle", true},
           {"https://c.test/api/modpacks/versions/12", false},
           {"https://c.test/api/modpacks/versions/12/bundle/x", false},
           {"https://c.test/api/modpacks/blobs", false},
           {"https://c.test/api/modpacks", false},
           {"https://c.test/api/modpacksblobs/a", false},
           {"https://other.test/api/modpacks/blobs/ab12", false},
           {"https://edge.forgecdn.net/files/1/2/pack.zip", false},
       }) {
    // A located URL is answered with its own text plus "/location", so ".../blobs/ab12" becomes
    // ".../blobs/ab12/location"; the others give no value.
    auto location = campus_location_url(url);
    EXPECT_EQ(location, located ? std::optional<std::string>(url + "/location") : std::nullopt) << url;
  }
}

TEST(BlobPartPathTest, NewNameEveryCall) {
  const auto a = blob_part_path("/w/remote/pack.zip");
  const auto b = blob_part_path("/w/remote/pack.zip");
  EXPECT_NE(a, b);
  const std::string name = a.filename().string();
  // The name is the destination's name and a dot (9 characters), 32 hex digits and ".part" (5), 46
  // in all.
  ASSERT_EQ(name.size(), std::string("pack.zip.").size() + 32 + 5);
  EXPECT_TRUE(name.starts_with("pack.zip."));
  EXPECT_TRUE(name.ends_with(".part"));
  // isxdigit also accepts A to F, so upper case is ruled out separately. The cast matters because
  // the character functions are undefined for negative char values.
  for (char c : name.substr(9, 32)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c));
  // The part lies in the destination's own folder, so the final move is a rename within one
  // folder.
  EXPECT_EQ(a.parent_path(), "/w/remote");
}

// Sets up one destination inside a temporary instance folder. The constructor only composes the
// paths: the remote folder does not exist until a download makes it or a test creates it to plant
// files there.
class BlobDownloadTest : public testing::ChannelDownloadFakesTest {
 protected:
  BlobDownloadTest() {
    start_task_monitor(dir_.path() / "cache");
    instance_ = dir_.path() / "instance";
    dest_ = instance_ / ".olvex-update" / "remote" / "pack.zip";
  }

  // Runs one download to its end and returns its result. Without a sha1 no checksum is handed
  // over; tests that inject file faults pass their own ops.
  utils::Result<void, utils::OlvexError> download(const std::string& url, std::optional<std::string> sha1 = {},
                                                  utils::FileOps& ops = utils::system_file_ops()) {
    return run(download_remote_blob(handle(), url, dest_, std::move(sha1), instance_, ops));
  }
  // An address of this form has to be located first, while a storage_url is fetched directly;
  // tests choose the path under test by the URL they pass.
  static std::string blob_url(const std::string& sha1) { return modpack_api_base() + "/blobs/" + sha1; }
  void locate_to(const std::string& sha1, const std::string& answer) {
    community.route("/api/modpacks/blobs/" + sha1 + "/location", json_reply(answer));
  }
  // Lists the whole folder of the destination, so a part file left beside it shows up in the
  // comparison as well.
  std::vector<std::string> workspace() { return names_in(dest_.parent_path()); }

  test::TempDir dir_{"olvex-blob-download"};
  std::filesystem::path instance_;
  std::filesystem::path dest_;
};

TEST_F(BlobDownloadTest, LocatedBlobIsFetchedWithTheAnsweredHeaders) {
  const std::string body = pattern_bytes(300'000);
  const std::string sha1 = olvex::test::sha1_hex(body);
  storage.route("/objects/o1", static_file(body));
  // The method is spelled "Get" on purpose: letter case must not matter, while other words such as
  // "GETS" are refused in LocationAnswersThatAreRefused.
  locate_to(sha1, R"({"url":")" + storage_url("/objects/o1?sig=1") +
                      R"(","method":"Get","headers":{"x-amz-security-token":"tok3n","X-Trace":"t1"}})");
  auto done = download(blob_url(sha1), sha1);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(dest_), body);
  // The destination alone is left: the part file has been renamed to it, not copied.
  EXPECT_EQ(workspace(), std::vector<std::string>{"pack.zip"});

  const auto located = community.requests();
  ASSERT_EQ(located.size(), 1U);
  EXPECT_EQ(located[0].method, "GET");
  EXPECT_EQ(located[0].target, "/api/modpacks/blobs/" + sha1 + "/location");
  const auto fetched = storage.requests();
  // At least one storage request is required, not exactly one; the checks below look at the first.
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched[0].method, "GET");
  // The query of the answered address has to arrive unchanged, since it belongs to the located
  // address as much as the path does.
  EXPECT_EQ(fetched[0].target, "/objects/o1?sig=1");
  EXPECT_EQ(fetched[0].header("x-amz-security-token"), "tok3n");
  EXPECT_EQ(fetched[0].header("X-Trace"), "t1");
}

// The system's file operations, with a call of the test's before each rename, on the thread
// that renames and with no lock of its own held.
class RenameGate final : public olvex::test::ForwardingFileOps {
 public:
  explicit RenameGate(std::function<void(const fs::path&)> before) : before_(std::move(before)) {}
  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    // The hook runs before the real rename, so while it blocks the destination has not been
    // replaced yet, and the renaming thread is held with it.
    before_(to);
    return inner().rename(from, to);
  }

 private:
  std::function<void(const fs::path&)> before_;
};

// Two blobs fetched at once by one job: the second one's answer is held until the first one
// waits inside its final move, and that move waits for the second one's. The second can only
// get there while the first's file work blocks a thread if the downloads do not share the
// job's strand; sharing it, both would take turns and the first would wait in vain.
TEST_F(BlobDownloadTest, TwoBlobsOfOneJobDoNotWaitForEachOthersFileWork) {
  const std::string first = pattern_bytes(5'000);
  const std::string second = pattern_bytes(7'000);
  std::mutex mutex;
  std::condition_variable changed;
  bool first_at_move = false;
  bool second_moving = false;
  bool waited_in_vain = false;
  // The flag is taken by reference so that the predicate rereads it under the mutex at each
  // wake-up; a copy would keep the value from the time of the call. After ten seconds the wait
  // gives up and returns false, so a failure ends the test instead of hanging it.
  auto wait_for = [&](const bool& flag) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
  };
  storage.route("/objects/first", static_file(first));
  // The handler holds back the second body until first_at_move is set, which fixes the order: the
  // first download is already inside its rename before the second can finish.
  storage.route("/objects/second", [&, serve = static_file(second)](const test::http::RecordedRequest& request) {
    (void)wait_for(first_at_move);
    return serve(request);
  });
  RenameGate ops([&](const fs::path& to) {
    // Both downloads share this one gate, so the destination's file name tells which of them is
    // moving.
    const std::string name = to.filename().string();
    if (name == "first.bin") {
      {
        // The lock ends with this block. wait_for below locks the same mutex, which is not
        // recursive, so holding it across that call would deadlock.
        std::lock_guard lock(mutex);
        first_at_move = true;
      }
      changed.notify_all();
      // The first move stays here until the second download reaches its own move. A timeout is
      // only noted in a flag; the rename then goes ahead.
      if (!wait_for(second_moving)) {
        std::lock_guard lock(mutex);
        waited_in_vain = true;
      }
    } else if (name == "second.bin") {
      {
        // This is set before the second file is renamed: reaching the move is enough to release
        // the first one.
        std::lock_guard lock(mutex);
        second_moving = true;
      }
      changed.notify_all();
    }
  });
  const fs::path folder = dest_.parent_path();
  // The coroutine uses the lambda's captures after its first suspension, so the lambda has to
  // outlive it. As a named local it does: run returns before it is destroyed. Calling a temporary
  // lambda here would leave the captures dangling.
  auto both = [&]() -> boost::asio::awaitable<bool> {
    namespace asio = boost::asio;
    // Both downloads are spawned on the executor of the surrounding job, the very setting in which
    // blocking file work of one could stop the other.
    const auto executor = co_await asio::this_coro::executor;
    // wait_for_all lets both operations finish and cancels neither. The result holds the
    // completion order, then for each download the exception it threw, if any, and its returned
    // result.
    auto [order, first_error, first_done, second_error, second_done] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor,
                           download_remote_blob(handle(), storage_url("/objects/first"), folder / "first.bin",
                                                olvex::test::sha1_hex(first), instance_, ops),
                           asio::deferred),
            asio::co_spawn(executor,
                           download_remote_blob(handle(), storage_url("/objects/second"), folder / "second.bin",
                                                olvex::test::sha1_hex(second), instance_, ops),
                           asio::deferred))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    // A download counts as successful when it threw nothing and its result is a success; both are
    // needed, since a failure can come either way.
    co_return !first_error && !second_error && first_done && second_done;
  };
  EXPECT_TRUE(run(both()));
  // This is the check that shows blocking. After a timeout the first rename still goes ahead, so
  // both downloads could succeed and both files be right, only ten seconds late.
  EXPECT_FALSE(waited_in_vain);
  EXPECT_EQ(read_file(folder / "first.bin"), first);
  EXPECT_EQ(read_file(folder / "second.bin"), second);
}

// The engine's warnings go to a log file of the test's own, as the launcher's go to its run's.
class LoggedBlobDownloadTest : public testing::ChannelDownloadFakesTest {
 protected:
  // The logger is configured before the task monitor gets its address, so warnings from the first
  // task on have a file to go to.
  LoggedBlobDownloadTest() {
    utils::logging::LoggerConfig config;
    config.log_file = log_file_;
    EXPECT_TRUE(log_.configure(std::move(config)));
    start_task_monitor(dir_.path() / "cache", &log_);
  }

  test::TempDir dir_{"olvex-signed-blob"};
  // The initializer reads dir_, so this member has to stay declared after it.
  std::filesystem::path log_file_ = dir_.path() / "launcher.log";
  utils::logging::Logger log_;
};

// The located address is pre-signed: its query is the storage's credential. A download that
// fails on it leaves the address in the log, the error text, the task's record and its events
// only without that query.
TEST_F(LoggedBlobDownloadTest, TheSignatureOfALocatedAddressReachesNoLogRecordOrEvent) {
  // The checks below search for "s3cr3t" and not for the whole pair, so a leak with the name cut
  // off or the equals sign encoded is found too.
  const std::string secret = "Signature=s3cr3tS1gn4tur3";
  const std::string sha1(40, 'c');
  // The storage answers 404, so the download fails on the located address itself and the made-up
  // checksum never comes into play.
  storage.route("/objects/o9", status_reply(404));
  community.route("/api/modpacks/blobs/" + sha1 + "/location",
                  json_reply(R"({"url":")" + storage_url("/objects/o9?Expires=1&" + secret) + R"(","method":"GET"})"));
  const std::filesystem::path instance = dir_.path() / "instance";
  auto done = run(download_remote_blob(handle(), modpack_api_base() + "/blobs/" + sha1,
                                       instance / ".olvex-update" / "remote" / "pack.zip", sha1, instance,
                                       utils::system_file_ops()));
  ASSERT_FALSE(done);
  // One request is enough to give up: a 404 is not tried again on the same address.
  ASSERT_EQ(storage.requests().size(), 1U);
  EXPECT_EQ(storage.requests()[0].target, "/objects/o9?Expires=1&" + secret) << "the storage gets it whole";

  const std::string address = storage_url("/objects/o9");
  EXPECT_EQ(done.error().message.find("s3cr3t"), std::string::npos) << done.error().message;
  // The error text still names the address up to its path, so that a reader can tell which object
  // failed.
  EXPECT_NE(done.error().message.find("for url (" + address + ")"), std::string::npos) << done.error().message;
  const std::string log = read_file(log_file_);
  // The log must first be shown to hold the failure with the shortened address; otherwise an empty
  // log would pass the search for the secret.
  EXPECT_NE(log.find("Download failed (attempt 1/"), std::string::npos) << log;
  EXPECT_NE(log.find(" from " + address + ", NextSource): "), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  for (const std::string& event : host_->lines_of("task:progress-update")) {
    EXPECT_EQ(event.find("s3cr3t"), std::string::npos) << event;
  }
  // The task monitor was started with this cache folder, so each file below it is searched,
  // whatever its name or format.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / "cache")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find("s3cr3t"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(BlobDownloadTest, UpperCaseChecksumAndReplacingAnExistingFile) {
  const std::string body = pattern_bytes(5000, 3);
  std::string upper = olvex::test::sha1_hex(body);
  // The checksum is given in upper case, so the comparison with the computed digest has to ignore
  // case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  storage.route("/cdn/pack.zip", static_file(body));
  std::filesystem::create_directories(dest_.parent_path());
  // A file already at the destination must be replaced by the final move and not make it fail.
  std::ofstream(dest_) << "old";
  auto done = download(storage_url("/cdn/pack.zip"), upper);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(dest_), body);
  // A platform URL is fetched as it is: the channel is not asked.
  EXPECT_TRUE(community.requests().empty());
  // No location answer was involved, so none of its headers may appear on a direct fetch.
  EXPECT_TRUE(storage.requests()[0].header("x-amz-security-token") == std::nullopt);
}

TEST_F(BlobDownloadTest, ChecksumMismatchLeavesNothing) {
  storage.route("/cdn/pack.zip", static_file("not the pack"));
  auto done = download(storage_url("/cdn/pack.zip"), std::string(40, 'a'));
  ASSERT_FALSE(done);
  // After a wrong checksum neither the destination nor the part remains, unlike after a failed
  // final move, which keeps the part. Listing the folder also shows that the download had made it,
  // as a missing one would throw.
  EXPECT_TRUE(workspace().empty()) << ::testing::PrintToString(workspace());
}

TEST_F(BlobDownloadTest, LocationAnswersThatAreRefused) {
  const std::string sha1(40, 'b');
  const std::string location = community_url("/api/modpacks/blobs/" + sha1 + "/location");
  const std::string ok_url = storage_url("/objects/o2");
  struct Case {
    test::http::Reply answer;
    std::string error;
  };
  // The answers fall into three groups. A well-formed answer is invalid when its method is not
  // GET, its URL is plain http to this host, has an upper-case scheme or lacks a host, or a header
  // has a space in its name or a line break or NUL in its value. An answer without a URL is a
  // decoding error, and an HTTP error keeps its status text. The escapes stand in raw strings, so
  // it is the JSON parser that turns them into control characters.
  for (const Case& c : std::vector<Case>{
           {json_reply(R"({"url":")" + ok_url + R"(","method":"POST"})"), "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":")" + ok_url + R"(","method":"GETS"})"), "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":"http://objects.kelm.test/o2","method":"GET"})"), "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":"HTTPS://objects.kelm.test/o2","method":"GET"})"), "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":"https://","method":"GET"})"), "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":")" + ok_url + R"(","method":"GET","headers":{"X Bad":"v"}})"),
            "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":")" + ok_url + R"(","method":"GET","headers":{"X-A":"v\r\nHost: evil"}})"),
            "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"url":")" + ok_url + R"(","method":"GET","headers":{"X-A":"v\u0000"}})"),
            "MODPACK_UPDATE_REMOTE_INVALID"},
           {json_reply(R"({"method":"GET"})"), "error decoding response body for url (" + location + ")"},
           {status_reply(500), "HTTP status server error (500 Internal Server Error) for url (" + location + ")"},
           {status_reply(404), "HTTP status client error (404 Not Found) for url (" + location + ")"},
       }) {
    // The same path is routed again for each case, so the latest answer is the one in force.
    community.route("/api/modpacks/blobs/" + sha1 + "/location", c.answer);
    auto done = download(blob_url(sha1));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.error) << c.answer.body;
    // The folder may not exist at all after a refusal; that is tested first because workspace()
    // would throw on it.
    EXPECT_FALSE(std::filesystem::exists(dest_.parent_path()) && !workspace().empty()) << c.answer.body;
  }
  // Requests add up over the loop, so one check at the end covers all the cases: no refused answer
  // led to a fetch.
  EXPECT_TRUE(storage.requests().empty());
}

TEST_F(BlobDownloadTest, LocationWithoutHeadersSendsNone) {
  const std::string body = "bundle bytes";
  storage.route("/objects/b", static_file(body));
  // A version's bundle is the other kind of located address; its answer has no "headers" member at
  // all, which is valid.
  community.route("/api/modpacks/versions/12/bundle/location",
                  json_reply(R"({"url":")" + storage_url("/objects/b") + R"(","method":"GET"})"));
  ASSERT_TRUE(download(modpack_api_base() + "/versions/12/bundle"));
  EXPECT_EQ(read_file(dest_), body);
  EXPECT_FALSE(storage.requests()[0].header("x-amz-security-token"));
}

TEST_F(BlobDownloadTest, LeftoverPartFilesAreRemovedFirst) {
  std::filesystem::create_directories(dest_.parent_path());
  // A leftover is the destination's name, a dot, anything or nothing, and ".part". The first two
  // names fit; "pack.zipper" is another file, ".partial" another ending and "other.zip" another
  // destination.
  for (const char* name : {"pack.zip.0123.part", "pack.zip..part", "pack.zipper.1.part", "pack.zip.1.partial",
                           "other.zip.1.part"}) {
    std::ofstream(dest_.parent_path() / name) << "x";
  }
  storage.route("/cdn/pack.zip", static_file("fresh"));
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip")));
  EXPECT_EQ(workspace(), (std::vector<std::string>{"other.zip.1.part", "pack.zip", "pack.zip.1.partial",
                                                   "pack.zipper.1.part"}));
}

TEST_F(BlobDownloadTest, OneSweepRemovesTheLeftoversOfManyDestinationsAndSparesTheirDownloadsTheLook) {
  const fs::path remote = dest_.parent_path();
  const fs::path staging = instance_ / ".olvex-update" / "staging" / "config";
  fs::create_directories(remote);
  fs::create_directories(staging);
  // Two leftovers of one destination, an empty middle and a middle with a dot in it ("x.y") all
  // have to go.
  const std::vector<std::string> stale{"remote/pack.zip.0123.part", "remote/pack.zip..part", "remote/b.dat.1.part",
                                       "remote/b.dat.2.part",       "config/a.cfg.7.part",   "config/a.cfg.x.y.part"};
  // The names kept are near misses. c.dat is no destination of the sweep, and config/b.dat.1.part
  // stays although remote/b.dat is one: a leftover is matched within its destination's own folder.
  const std::vector<std::string> kept{"remote/b.dat",           "remote/c.dat.1.part", "remote/b.datx.1.part",
                                      "remote/b.dat.1.partial", "config/a.cfg",        "config/b.dat.1.part"};
  // "remote/" and "config/" are both seven characters long, so one substr(7) strips either prefix.
  auto at = [&](const std::string& name) {
    return name.starts_with("remote/") ? remote / name.substr(7) : staging / name.substr(7);
  };
  for (const auto& name : stale) std::ofstream(at(name)) << "x";
  for (const auto& name : kept) std::ofstream(at(name)) << "x";

  // The removal happens in the constructor. The optional lets the test end the sweep midway with
  // reset(), because the destinations count as swept only during its lifetime.
  auto sweep = std::make_optional<StalePartSweep>(
      std::vector<std::string>{dest_, remote / "b.dat", staging / "a.cfg"}, utils::system_file_ops());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(at(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(at(name))) << name;
  EXPECT_TRUE(stale_parts_swept(dest_));
  // c.dat lies in a swept folder but was not named to the sweep, so its download still has to look
  // for leftovers itself.
  EXPECT_FALSE(stale_parts_swept(remote / "c.dat"));

  // While the sweep lives its destinations' downloads do not list the folder again: a leftover
  // that appears meanwhile waits for a download after the sweep.
  std::ofstream(remote / "pack.zip.late.part") << "x";
  storage.route("/cdn/pack.zip", static_file("fresh"));
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip")));
  EXPECT_TRUE(fs::exists(remote / "pack.zip.late.part"));
  // With the sweep gone the same download goes back to listing the folder, which is why the late
  // part disappears this time.
  sweep.reset();
  EXPECT_FALSE(stale_parts_swept(dest_));
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip")));
  EXPECT_FALSE(fs::exists(remote / "pack.zip.late.part"));
  EXPECT_EQ(read_file(dest_), "fresh");
}

TEST_F(BlobDownloadTest, ASweepMakesEachFolderOnceAndLeavesOneItCannotMakeToItsDownloads) {
  const fs::path staging = instance_ / ".olvex-update" / "staging";
  fs::create_directories(staging);
  // A file where a folder should be: nothing can make that folder.
  std::ofstream(staging / "blocked") << "x";
  // Two destinations share the nested folder config/deep, of which not even the parent exists yet,
  // and a third needs a folder of its own.
  const std::vector<fs::path> made{staging / "config" / "deep" / "a.cfg", staging / "config" / "deep" / "b.cfg",
                                   staging / "mods" / "m.jar"};
  std::vector<std::string> destinations(made.begin(), made.end());
  destinations.push_back(staging / "blocked" / "c.cfg");
  // The sweep is a named local so that it lives through the checks below; a temporary would have
  // ended its marks at the semicolon.
  StalePartSweep sweep(destinations, utils::system_file_ops());
  for (const fs::path& dest : made) {
    EXPECT_TRUE(fs::is_directory(dest.parent_path())) << dest;
    EXPECT_TRUE(stale_parts_swept(dest)) << dest;
  }
  // The failure stays with the destinations of the blocked folder: it neither stops the sweep nor
  // marks them, so their downloads meet the fault themselves.
  EXPECT_FALSE(stale_parts_swept(staging / "blocked" / "c.cfg"));
}

TEST_F(BlobDownloadTest, KilledDownloadLeavesAPartThatTheNextOneRemoves) {
  const std::string body = pattern_bytes(8 << 20, 5);
  test::http::Reply stalled;
  stalled.body = body;
  // The body is 8 MiB and the server stops after 6 MiB (6,291,456 bytes), so the download cannot
  // complete, yet bytes have arrived to be written.
  stalled.stall_after = 6 << 20;
  storage.route("/cdn/pack.zip", stalled);
  // Spawned and not run to its end, because the test has to go on while the download hangs and
  // then abort it.
  auto running = shell_runtime().spawn(download_remote_blob(handle(), storage_url("/cdn/pack.zip"), dest_, std::nullopt,
                                                            instance_));
  // Polled while the download works, so the folder may not exist yet. A part of zero bytes does
  // not count: the kill should come after data has reached the disk.
  auto part_with_bytes = [&] {
    if (!std::filesystem::exists(dest_.parent_path())) return false;
    for (const auto& entry : std::filesystem::directory_iterator(dest_.parent_path())) {
      if (entry.path().extension() == ".part" && entry.file_size() > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(olvex::test::eventually(part_with_bytes)) << ::testing::PrintToString(workspace());
  // The wait that follows the abort lets the task come to its end, so the old download no longer
  // touches the folder when the next one starts.
  running.abort();
  (void)std::move(running).wait();
  EXPECT_FALSE(std::filesystem::exists(dest_));

  storage.route("/cdn/pack.zip", static_file(body));
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip"), olvex::test::sha1_hex(body)));
  EXPECT_EQ(workspace(), std::vector<std::string>{"pack.zip"});
  EXPECT_EQ(read_file(dest_), body);
}

TEST_F(BlobDownloadTest, FailedFinalMoveKeepsThePartAndNamesIt) {
  storage.route("/cdn/pack.zip", static_file("content"));
  // The first download makes the folder. The counting run and the failing runs then start from the
  // same state, with the folder there and the destination missing, and so take the same steps.
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip")));
  std::filesystem::remove(dest_);
  // Step 0 is never reached, so this run fails nowhere and merely counts the file operations.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip"), std::nullopt, counting));
  std::filesystem::remove(dest_);
  // The rename is the last step of a successful download, so the total is its number. A file
  // operation added after the rename would move the injected fault away from it.
  const std::size_t rename_step = counting.steps();

  struct Case {
    int error;
    std::string code;
  };
  const std::vector<Case> cases{{ENOSPC, "DISK_FULL"}, {EROFS, "FILE_INACCESSIBLE"}, {EIO, "FILE_IO_FAILED"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    utils::StepFaultFileOps failing(rename_step, utils::StepFaultFileOps::Mode::Fail, cases[i].error);
    auto done = download(storage_url("/cdn/pack.zip"), std::nullopt, failing);
    ASSERT_FALSE(done);
    const std::string& text = done.error().message;
    // The file is named relative to the instance with backslashes. In this raw string each doubled
    // backslash is two characters, the JSON escape of one.
    EXPECT_TRUE(text.starts_with(cases[i].code + R"(:{"file":".olvex-update\\remote\\pack.zip.)")) << text;
    const auto names = workspace();
    ASSERT_EQ(names.size(), 1U) << cases[i].code;  // the part, and no destination
    EXPECT_TRUE(names[0].ends_with(".part"));
    // The random name in the message is that of the file on disk, so the reader of the error can
    // find the part.
    EXPECT_NE(text.find(names[0]), std::string::npos);
    // The next case counts the same steps; the last leftover is left for the next download.
    if (i + 1 < cases.size()) std::filesystem::remove(dest_.parent_path() / names[0]);
  }
  ASSERT_TRUE(download(storage_url("/cdn/pack.zip")));
  EXPECT_EQ(workspace(), std::vector<std::string>{"pack.zip"});
}

TEST_F(BlobDownloadTest, FolderThatCannotBeMadeIsAFileFault) {
  storage.route("/cdn/pack.zip", static_file("content"));
  for (const auto& [error, code] : std::vector<std::pair<int, std::string>>{{ENOSPC, "DISK_FULL"},
                                                                             {EROFS, "FILE_INACCESSIBLE"}}) {
    // Making the folder is the first file operation, so a fault in step 1 hits it.
    utils::StepFaultFileOps failing(1, utils::StepFaultFileOps::Mode::Fail, error);
    auto done = download(storage_url("/cdn/pack.zip"), std::nullopt, failing);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message.starts_with(code + ":")) << done.error().message;
    // The folder is made before anything is fetched: its failure costs no request.
    EXPECT_TRUE(storage.requests().empty());
  }
}

// The archive listing's fetches in the launcher go through the blob download: the storage gets
// one plain GET per file, a wrong SHA-1 leaves no cache file and the listing fails with the
// download's text.
TEST_F(BlobDownloadTest, ArchiveFilesAreFetchedThroughTheBlobDownload) {
  const std::string body = pattern_bytes(40'000, 5);
  storage.route("/cdn/a.jar", static_file(body));
  storage.route("/cdn/b.jar", static_file("other bytes"));
  // Builds a listing entry without a size; the checksum is optional so that both the unchecked and
  // the mismatching file can use it.
  auto item = [&](const std::string& path, const std::string& name, std::optional<std::string> sha1) {
    helpers::modpack::ModpackDownloadItem out;
    out.download.src = utils::url::Url::parse(storage_url(path)).value();
    out.download.dest = instance_ / name;
    out.download.sha1 = std::move(sha1);
    return out;
  };
  // The archive gives no SHA-1 for this file, so the listing has to fetch it and take the digest
  // from the bytes, as the key checked below shows.
  auto listed = run(resolve_archive_downloads({item("/cdn/a.jar", "mods/a.jar", std::nullopt)}, instance_,
                                              blob_file_downloader(handle(), instance_)));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1U);
  const auto& cached = std::get<StoredFileSource::Cached>((*listed)[0].source.value);
  // The cache path follows from the URL and the path in the pack, so the test can compute it
  // independently.
  EXPECT_EQ(cached.path, archive_file_cache_path(instance_, storage_url("/cdn/a.jar"), "mods/a.jar"));
  EXPECT_EQ(read_file(cached.path), body);
  EXPECT_EQ((*listed)[0].key.sha1, olvex::test::sha1_hex(body));
  ASSERT_EQ(storage.requests().size(), 1U);
  EXPECT_EQ(storage.requests()[0].method, "GET");
  EXPECT_EQ(storage.requests()[0].target, "/cdn/a.jar");
  EXPECT_TRUE(community.requests().empty());

  // Forty times "c" does not match the served bytes, so the download is refused after the fetch.
  auto refused = run(resolve_archive_downloads({item("/cdn/b.jar", "mods/b.jar", std::string(40, 'c'))}, instance_,
                                               blob_file_downloader(handle(), instance_)));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
  const fs::path files = instance_ / ".olvex-update" / "remote" / "files";
  // The file cached by the first listing survives, and the refused one has left neither a cache
  // file nor a part.
  EXPECT_EQ(names_in(files), std::vector<std::string>{cached.path.filename().string()});
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
