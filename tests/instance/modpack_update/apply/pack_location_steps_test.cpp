// Grouping pack files by their locator and locating each group once: which requests are made
// and for which SHA-1s, the two log lines, what a failing group leaves, the texts of the
// service's refusals, and a stop while a request is in flight.

#include <atomic>
#include <map>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/scripted_pack_source.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

using packs::PackLocator;
using packs::PackSourceError;
using ScriptedSource = ScriptedPackSource;

// `version` is what ties the file to a locator: it is the key looked up in the LocatorMap.
StoredRemoteFile pack_file(std::string path, std::string sha1, std::int64_t version) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.key = FileKey{std::move(sha1), 1};
  file.source.value = StoredFileSource::Pack{version};
  return file;
}

// A file from another source, used to show that locating passes over it.
StoredRemoteFile cached_file(std::string path, std::string sha1) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.key = FileKey{std::move(sha1), 1};
  file.source.value = StoredFileSource::Cached{"/nowhere"};
  return file;
}

// The pointers lead into `files`, which must outlive the result and must not grow while it is in
// use.
std::vector<const StoredRemoteFile*> refs(const std::vector<StoredRemoteFile>& files) {
  std::vector<const StoredRemoteFile*> out;
  for (const StoredRemoteFile& file : files) out.push_back(&file);
  return out;
}

class PackLocationStepsTest : public ::testing::Test {
 protected:
  // The captured log lines are shared by the whole process. Without clearing them, the counts
  // would include lines from earlier tests.
  PackLocationStepsTest() { testing::LogLines::get().clear(); }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    // Blocks until the work has finished on the runtime's threads. value() unwraps the outcome of
    // the spawn, so a failure reported by the work itself still reaches the test as T.
    return runtime_->spawn(std::move(work)).wait().value();
  }
  // Replaces an earlier locator for the same version. The test keeps the returned pointer to look
  // at what the step stored in it.
  std::shared_ptr<PackLocator> locator(std::int64_t version) {
    auto made = std::make_shared<PackLocator>(source_, version);
    locators_[version] = made;
    return made;
  }
  // `list` is a named local because the coroutine uses it while it runs; run() returns only after
  // the work is done, so it lives long enough.
  Done locate(const std::vector<StoredRemoteFile>& files) {
    auto list = refs(files);
    return run(locate_update_packs(list, locators_));
  }
  // The colon straight after "locate" keeps the request lines out: this prefix matches the line
  // for a group, the next one the line for a request sent.
  static std::vector<std::string> apply_lines() {
    return testing::LogLines::get().with("modpack pack locate: version");
  }
  static std::vector<std::string> request_lines() {
    return testing::LogLines::get().with("modpack pack locate request: version=");
  }

  // Declared first and therefore destroyed last, after the locators and the source that work on it
  // may have used.
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
  LocatorMap locators_;
};

TEST_F(PackLocationStepsTest, GroupsFollowLocatorIdentityAndFirstAppearance) {
  auto seven = locator(7);
  auto three = locator(3);
  // Equal contents, another object: a group of its own.
  auto twin = std::make_shared<PackLocator>(source_, 7);
  locators_[8] = twin;
  std::vector<StoredRemoteFile> files{pack_file("a", "cc", 7), cached_file("b", "zz"), pack_file("c", "bb", 3),
                                      pack_file("d", "aa", 7),  pack_file("e", "cc", 7),  pack_file("f", "aa", 8)};
  auto list = refs(files);
  // The cached file "b" starts no group. The others open theirs in the order 7, 3, twin, by the
  // first file that uses each locator.
  const std::vector<PackGroup> groups = pack_sourced_files(list, locators_);
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].locator, seven);
  // The files bring "cc", "aa", "cc"; the group holds each SHA-1 once, sorted.
  EXPECT_EQ(groups[0].sha1s, (std::vector<std::string>{"aa", "cc"}));
  EXPECT_EQ(groups[1].locator, three);
  EXPECT_EQ(groups[1].sha1s, std::vector<std::string>{"bb"});
  EXPECT_EQ(groups[2].locator, twin);
}

TEST_F(PackLocationStepsTest, EachSourceIsAskedOnceForItsDistinctSha1s) {
  locator(7);
  locator(3);
  std::vector<StoredRemoteFile> files;
  // Ten paths share one SHA-1, which must be asked for once.
  for (int i = 0; i < 10; ++i) files.push_back(pack_file("shared/" + std::to_string(i), "ab", 7));
  files.push_back(pack_file("other", "cd", 3));
  // Comes after the file of version 3 but joins the first group: version 7 is asked for "aa" and
  // "ab" together, not in two requests.
  files.push_back(pack_file("more", "aa", 7));
  ASSERT_TRUE(locate(files));
  EXPECT_EQ(source_->asked, (std::vector<std::pair<std::int64_t, std::vector<std::string>>>{
                                {7, {"aa", "ab"}}, {3, {"cd"}}}));
  // The elapsed time differs from run to run, so only its form and its unit are matched.
  const std::regex line(R"(modpack pack locate: version 7, 2 sha1s, [0-9.]+(s|ms|µs|ns) elapsed)");
  ASSERT_EQ(apply_lines().size(), 2U);
  EXPECT_TRUE(std::regex_search(apply_lines()[0], line)) << apply_lines()[0];
  EXPECT_NE(apply_lines()[1].find("modpack pack locate: version 3, 1 sha1s, "), std::string::npos);
  ASSERT_EQ(request_lines().size(), 2U);
  EXPECT_TRUE(std::regex_search(request_lines()[0],
                                std::regex(R"(modpack pack locate request: version=7, sha1s=2, elapsed_ms=[0-9]+$)")))
      << request_lines()[0];
}

TEST_F(PackLocationStepsTest, CoveredDigestsAreNotAskedAgainButStillLogged) {
  auto seven = locator(7);
  ASSERT_TRUE(locate({pack_file("a", "aa", 7), pack_file("b", "bb", 7)}));
  ASSERT_TRUE(locate({pack_file("b", "bb", 7)}));
  // The second step is answered from what the locator already holds. It writes its line for the
  // group again, but no request line, as none was sent.
  EXPECT_EQ(source_->asked.size(), 1U);
  EXPECT_EQ(apply_lines().size(), 2U);
  EXPECT_EQ(request_lines().size(), 1U);
  // The second part of the snapshot goes up with each request answered: still 1 after two steps,
  // and 2 once a new digest forces another request.
  EXPECT_EQ(run(seven->snapshot())->second, 1U);

  // A digest outside the last request: the group's whole list is asked and replaces the old.
  ASSERT_TRUE(locate({pack_file("b", "bb", 7), pack_file("c", "cc", 7)}));
  EXPECT_EQ(source_->asked.back().second, (std::vector<std::string>{"bb", "cc"}));
  EXPECT_EQ(run(seven->snapshot())->second, 2U);
  // "aa" from the first request is gone. The new answer takes the place of the old one and is not
  // merged with it, which would leave three digests.
  EXPECT_EQ(run(seven->state().lock())->located_sha1s, (std::vector<std::string>{"bb", "cc"}));
}

TEST_F(PackLocationStepsTest, RefusalsAndTheirTexts) {
  struct Case {
    PackSourceError failure;
    std::string text;
  };
  // The conflict code is compared exactly: a trailing space or lower case turns "stale" into
  // "unavailable". A general failure keeps its own message.
  for (const Case& c : std::vector<Case>{
           {{PackSourceError::Conflict{"NOT_LATEST"}}, "MODPACK_UPDATE_STALE"},
           {{PackSourceError::Conflict{"NOT_LATEST "}}, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
           {{PackSourceError::Conflict{"not_latest"}}, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
           {{PackSourceError::Conflict{"GONE"}}, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
           {{PackSourceError::Unavailable{}}, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
           {PackSourceError::failed("connection reset"), "connection reset"},
       }) {
    // A new locator for each case, so nothing carries over from the case before.
    locators_.clear();
    locator(7);
    source_->failures[7] = c.failure;
    auto located = locate({pack_file("a", "aa", 7)});
    ASSERT_FALSE(located);
    EXPECT_EQ(located.error().message, c.text);
  }
}

TEST_F(PackLocationStepsTest, FailingGroupStopsTheStepAndKeepsEarlierAnswers) {
  auto one = locator(1);
  auto two = locator(2);
  auto three = locator(3);
  // Placed between two groups that would succeed, to show both what is kept and what is not
  // started.
  source_->failures[2] = PackSourceError{PackSourceError::Conflict{"NOT_LATEST"}};
  auto located = locate({pack_file("a", "aa", 1), pack_file("b", "bb", 2), pack_file("c", "cc", 3)});
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().message, "MODPACK_UPDATE_STALE");
  EXPECT_TRUE(run(one->snapshot()));
  EXPECT_FALSE(run(two->snapshot()));
  EXPECT_FALSE(run(three->snapshot()));
  // The third group was not asked. The failing one was, and it still wrote its line, hence two
  // lines below.
  EXPECT_EQ(source_->asked.size(), 2U);
  EXPECT_EQ(apply_lines().size(), 2U);
}

TEST_F(PackLocationStepsTest, NoPackFilesAndFilesWithoutALocator) {
  ASSERT_TRUE(locate({cached_file("a", "aa")}));
  EXPECT_TRUE(source_->asked.empty());
  EXPECT_TRUE(apply_lines().empty());
  EXPECT_TRUE(request_lines().empty());

  // A version no locator was made for: refused before anything is asked.
  locator(1);
  // Version 9 has no locator. The file before it could be located, yet nothing is asked: the
  // grouping has to succeed as a whole before the first request goes out.
  auto located = locate({pack_file("a", "aa", 1), pack_file("b", "bb", 9)});
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  EXPECT_TRUE(source_->asked.empty());
}

TEST_F(PackLocationStepsTest, StopWhileARequestIsInFlight) {
  auto seven = locator(7);
  source_->stall = true;
  testing::FakeApplyHost host;
  std::vector<StoredRemoteFile> files{pack_file("a", "aa", 7)};
  auto list = refs(files);
  auto running = runtime_->spawn(locate_update_packs_cancellable(host, list, locators_));
  while (source_->calls.load() == 0 || host.stop_waiters() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above waits until the request has reached the source and the step is listening for a
  // stop. Stopping sooner could end the step before there was a request to drop.
  host.request_stop();
  auto located = std::move(running).wait().value();
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().message, "MODPACK_INSTALL_INTERRUPTED");
  // The request was dropped with its lock: the next step locates at once.
  source_->stall = false;
  // Would wait forever if the dropped request still held the locator's lock. The count of 2 below
  // includes the dropped request.
  EXPECT_TRUE(run(packs::pack_locate_request(*seven, {"aa"})));
  EXPECT_EQ(source_->asked.size(), 2U);
  EXPECT_EQ(host.stop_waiters(), 0U);

  // A step that finishes first is not turned into a stop, and leaves no wait behind.
  testing::FakeApplyHost idle;
  // "aa" is already located, so the step can finish without a request. The host is new and has not
  // been asked to stop.
  EXPECT_TRUE(run(locate_update_packs_cancellable(idle, list, locators_)));
  EXPECT_EQ(idle.stop_waiters(), 0U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
