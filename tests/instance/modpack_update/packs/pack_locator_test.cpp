// The locator's stored answer: when a locate request is made and for which SHA-1s, what a
// failure leaves, relocation by generation, and the text of each pack service failure.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"

namespace olvex::instance::modpack_update::packs {
namespace {

// Answers every SHA-1 asked for with the same location and no packs, which is enough here because
// these tests look at the locator's state and read no content.
class ScriptedSource final : public PackSource {
 public:
  boost::asio::awaitable<utils::Result<Located, PackSourceError>> locate(std::int64_t version_id,
                                                                       std::vector<std::string> sha1s) override {
    // Noted before the failure is checked, so refused requests show up in the list too.
    asked.push_back(sha1s);
    EXPECT_EQ(version_id, 42);
    if (failure) co_return utils::fail(*failure);
    Located located;
    for (const std::string& sha1 : sha1s) located.entries[sha1] = EntryLocation{1, 0, 0, 1, 1, 0};
    co_return located;
  }
  boost::asio::awaitable<utils::Result<void, PackSourceError>> fetch(PackLocation, std::uint64_t, std::uint64_t,
                                                                   std::filesystem::path) override {
    co_return utils::ok;
  }
  runtime::Sleeper& sleeper() override { return time; }

  std::vector<std::vector<std::string>> asked;
  std::optional<PackSourceError> failure;
  runtime::VirtualTime time;
};

class PackLocatorTest : public ::testing::Test {
 protected:
  // Blocks until the work is done. The value() here unwraps the outcome of the spawned task; a
  // failed Result inside it is handed back for the test to check.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return runtime_->spawn(std::move(work)).wait().value();
  }
  utils::Result<void, utils::OlvexError> locate(std::vector<std::string> sha1s) {
    return run(pack_locate_request(*locator_, std::move(sha1s)));
  }
  // Valid only after a locate has succeeded, since there is no snapshot before that.
  std::uint64_t generation() { return run(locator_->snapshot())->second; }

  // Declared first, so the runtime is destroyed after the source and the locator that worked on
  // it.
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
  PackLocatorHandle locator_ = std::make_shared<PackLocator>(source_, 42);
};

// The stored answer covers a request when it holds all the SHA-1s asked for. Each answer that gets
// stored, even the empty one, raises the generation by one.
TEST_F(PackLocatorTest, RequestsOnlyForSha1sNotCovered) {
  EXPECT_FALSE(run(locator_->snapshot()));
  ASSERT_TRUE(locate({}));
  EXPECT_TRUE(source_->asked.empty());  // an empty answer without a request
  EXPECT_EQ(generation(), 1U);

  // The list is sorted and its repeats dropped before it is sent: c, a, c becomes a, c. The next
  // two lists are covered by that answer and send nothing.
  ASSERT_TRUE(locate({"c", "a", "c"}));
  ASSERT_TRUE(locate({"a"}));
  ASSERT_TRUE(locate({"c", "a"}));
  EXPECT_EQ(source_->asked, (std::vector<std::vector<std::string>>{{"a", "c"}}));
  EXPECT_EQ(generation(), 2U);

  // One new SHA-1: the whole list is asked for and replaces the stored set.
  ASSERT_TRUE(locate({"b", "a"}));
  // "c" was covered once, but the answer for a and b replaced that set, so it must be asked for
  // again.
  ASSERT_TRUE(locate({"c"}));
  EXPECT_EQ(source_->asked, (std::vector<std::vector<std::string>>{{"a", "c"}, {"a", "b"}, {"c"}}));
  EXPECT_EQ(generation(), 4U);
  EXPECT_EQ(run(locator_->state().lock())->located_sha1s, std::vector<std::string>{"c"});
}

// A refused locate must not damage what is there: readers can go on with the old answer, and its
// generation stays the same.
TEST_F(PackLocatorTest, FailureLeavesTheStoredAnswer) {
  ASSERT_TRUE(locate({"a"}));
  const auto before = run(locator_->snapshot());
  source_->failure = PackSourceError{PackSourceError::Conflict{"NOT_LATEST"}};
  auto failed = locate({"b"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "MODPACK_UPDATE_STALE");
  const auto after = run(locator_->snapshot());
  EXPECT_EQ(after->first, before->first);
  EXPECT_EQ(after->second, 1U);
  // Generation 1 is the current one, so this renewal really asks the source and meets the failure,
  // which is still set.
  EXPECT_EQ(run(renew_pack_location(*locator_, 1)).error().message, "MODPACK_UPDATE_STALE");
  EXPECT_EQ(generation(), 1U);
}

// The caller passes the generation its read was refused under. If that is still the current one,
// the stored SHA-1s are asked for again; if not, another reader has already renewed and no request
// is needed.
TEST_F(PackLocatorTest, RelocationAsksAgainOnlyForTheCurrentGeneration) {
  ASSERT_TRUE(locate({"b", "a"}));
  ASSERT_TRUE(run(renew_pack_location(*locator_, 1)));
  EXPECT_EQ(generation(), 2U);
  // A second read refused against the first answer finds the newer one.
  ASSERT_TRUE(run(renew_pack_location(*locator_, 1)));
  EXPECT_EQ(source_->asked, (std::vector<std::vector<std::string>>{{"a", "b"}, {"a", "b"}}));
  EXPECT_EQ(generation(), 2U);
}

// The conflict code is compared with its case, so "not_latest" falls under the general text. A
// plain failure keeps its own message.
TEST(RemoteStaleErrorTest, Texts) {
  EXPECT_EQ(remote_stale_error({PackSourceError::Unavailable{}}), "MODPACK_UPDATE_PACK_UNAVAILABLE");
  EXPECT_EQ(remote_stale_error({PackSourceError::Conflict{"NOT_LATEST"}}), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(remote_stale_error({PackSourceError::Conflict{"not_latest"}}), "MODPACK_UPDATE_PACK_UNAVAILABLE");
  EXPECT_EQ(remote_stale_error({PackSourceError::Conflict{""}}), "MODPACK_UPDATE_PACK_UNAVAILABLE");
  EXPECT_EQ(remote_stale_error(PackSourceError::failed("pack range ended early")), "pack range ended early");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::packs
