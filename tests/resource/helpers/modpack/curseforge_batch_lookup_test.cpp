// The batch lookup over a scripted in-process API: how ids are batched and passed, the pause
// before the second pass, what a failed batch or a left-out id leads to, the one-by-one stage
// with its limit of four (the batches' too), and the metadata built from the two lookups.

#include <algorithm>
#include <map>
#include <set>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "resource/helpers/modpack/curseforge_batch_lookup.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/http/async_runner.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace asio = boost::asio;
using resource::helpers::testing::LogLines;
using Ids = std::vector<std::uint64_t>;

// Runs fetch_curseforge_file_meta against an API and a sleeper that record what they are asked, so
// the tests can check batching, retries and concurrency without a network or real waiting. A test
// first fills the sets of ids to leave out or calls to fail, then runs lookup(), then reads the
// recorded calls beside the result. The API's coroutines suspend before they answer, which lets
// several be open at once, and the highest number open is kept. The sleeper notes each pause and
// returns at once.
class RecordingSleeper final : public runtime::Sleeper {
 public:
  asio::awaitable<void> sleep(runtime::Duration duration) override {
    slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  std::vector<std::chrono::milliseconds> slept;
};

// Goes back through the executor's queue, so other coroutines get a turn. Without it each scripted
// call would finish before the next began, and the in-flight maximum would never rise above one.
asio::awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// Answers every id it is asked for, except the ones listed; batch calls listed by number fail.
class ScriptedApi final : public CurseForgeModpackApi {
 public:
  asio::awaitable<ApiResult<std::vector<CurseForgeProject>>> curseforge_modpack_fetch_mods(Ids ids) const override {
    // Recorded before the first suspension, so the batches are listed in the order the calls
    // began.
    mod_batches.push_back(ids);
    co_await yield();
    std::vector<CurseForgeProject> out;
    for (std::uint64_t id : ids) {
      if (!left_out_projects.contains(id)) out.push_back({id, class_of(id)});
    }
    out.push_back({424242, 6});  // never asked for: dropped
    co_return out;
  }
  asio::awaitable<ApiResult<std::vector<CurseForgeFileData>>> curseforge_modpack_fetch_mod_files(Ids ids) const override {
    file_batches.push_back(ids);
    // The call's number, counted from one, is taken before the yields because other batches may be
    // added while this one is suspended.
    const std::size_t call = file_batches.size();
    ++batches_in_flight;
    max_batches_in_flight = std::max(max_batches_in_flight, batches_in_flight);
    co_await yield();
    co_await yield();
    // Lowered before the failure check, so a failing batch does not stay counted as in flight. The
    // counters are plain integers and rely on the calls not running on several threads at once.
    --batches_in_flight;
    if (failing_file_batches.contains(call)) co_return utils::fail(std::string("NETWORK_ERROR"));
    std::vector<CurseForgeFileData> out;
    for (std::uint64_t id : ids) {
      if (!left_out_files.contains(id)) out.push_back(file_of(id));
    }
    // An answer without a usable id, added to every batch. The exact result sizes in the tests
    // show that it is not kept.
    out.push_back(CurseForgeFileData{0, 0, std::nullopt, "no-id.jar", std::nullopt, std::nullopt});
    co_return out;
  }
  asio::awaitable<ApiResult<CurseForgeProject>> curseforge_modpack_fetch_project(std::uint64_t id) const override {
    single_projects.push_back(id);
    co_await yield();
    co_return CurseForgeProject{id, class_of(id)};
  }
  asio::awaitable<ApiResult<CurseForgeFileData>> curseforge_modpack_fetch_file(std::uint64_t mod_id,
                                                                              std::uint64_t file_id) const override {
    single_files.emplace_back(mod_id, file_id);
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    co_await yield();
    co_await yield();
    --in_flight;
    if (failing_single_files.contains(file_id)) co_return utils::fail(std::string("NETWORK_ERROR"));
    // A single answer that names another id is still kept under the id asked for.
    CurseForgeFileData file = file_of(file_id);
    file.id = 1;
    co_return file;
  }

  static std::int32_t class_of(std::uint64_t id) { return id == 17 ? 17 : 6; }
  // The 999 matches no project the tests ask about, so a correct project id in the result must
  // come from the entry. The md5 hash stands first so that taking the first hash, rather than the
  // one with algorithm 1, would be noticed.
  static CurseForgeFileData file_of(std::uint64_t id) {
    return CurseForgeFileData{id, 999, std::string(""), "f" + std::to_string(id) + ".jar", id,
                              std::vector<CurseForgeFileHash>{{"md5", 2}, {"sha" + std::to_string(id), 1}}};
  }

  std::set<std::uint64_t> left_out_files, left_out_projects, failing_single_files;
  std::set<std::size_t> failing_file_batches;
  // The API's methods are const, so what they record has to be mutable.
  mutable std::vector<Ids> file_batches, mod_batches;
  mutable std::vector<std::uint64_t> single_projects;
  mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> single_files;
  mutable int in_flight = 0, max_in_flight = 0;
  mutable int batches_in_flight = 0, max_batches_in_flight = 0;
};

class CurseForgeBatchLookupTest : public ::testing::Test {
 protected:
  CurseForgeBatchLookupTest() { LogLines::get().clear(); }
  ApiResult<std::map<std::uint64_t, CurseForgeFileMeta>> lookup(std::vector<CurseForgeFiles> entries) {
    return runner.run(fetch_curseforge_file_meta(api, std::move(entries), sleeper));
  }
  // File i belongs to project 1000 + i, so file 17 goes with project 1017. Up to a count of 1000
  // the two ranges do not overlap, and an id passed to the wrong lookup would show.
  static std::vector<CurseForgeFiles> entries(std::uint64_t count) {
    std::vector<CurseForgeFiles> out;
    for (std::uint64_t i = 1; i <= count; ++i) out.push_back({1000 + i, i, true});
    return out;
  }

  test::http::AsyncRunner runner{1};
  ScriptedApi api;
  RecordingSleeper sleeper;
};

TEST_F(CurseForgeBatchLookupTest, NoEntriesAskNothing) {
  auto found = lookup({});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  EXPECT_TRUE(api.file_batches.empty());
  EXPECT_TRUE(api.mod_batches.empty());
}

TEST_F(CurseForgeBatchLookupTest, OnePassOfBatchesOfFiftyForBothLookups) {
  auto found = lookup(entries(120));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 120u);
  // 120 files make batches of 50, 50 and 20. Each file has its own project here, so the project
  // lookup needs three batches as well.
  ASSERT_EQ(api.file_batches.size(), 3u);
  EXPECT_EQ(api.file_batches[0].size(), 50u);
  EXPECT_EQ(api.file_batches[2].size(), 20u);
  EXPECT_EQ(api.file_batches[0].front(), 1u);
  EXPECT_EQ(api.mod_batches.size(), 3u);
  EXPECT_TRUE(sleeper.slept.empty());
  EXPECT_TRUE(api.single_files.empty());
  const CurseForgeFileMeta& meta = found->at(17);
  EXPECT_EQ(meta, (CurseForgeFileMeta{1017, 6, std::nullopt, "f17.jar", 17, std::string("sha17")}));
}

// A manifest of a thousand files makes twenty batches: they go four at a time, not all at once.
TEST_F(CurseForgeBatchLookupTest, ManyBatchesAreAskedFourAtATime) {
  auto found = lookup(entries(1000));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1000u);
  EXPECT_EQ(api.file_batches.size(), 20u);
  // Equality shows that the limit is reached as well as respected; a lookup sending one batch at a
  // time would fail here.
  EXPECT_EQ(api.max_batches_in_flight, 4);
}

TEST_F(CurseForgeBatchLookupTest, IdsAreAskedOnceInFirstOrderAndARepeatedFileTakesTheLastProject) {
  // The file ids 7, 3, 7, 5, 17 shrink to 7, 3, 5, 17 and the projects 1, 2, 3, 2, 17 to 1, 2, 3,
  // 17. File 7 appears under projects 1 and 3, and the later one is kept.
  auto found = lookup({{1, 7, true}, {2, 3, true}, {3, 7, true}, {2, 5, false}, {17, 17, true}});
  ASSERT_TRUE(found);
  ASSERT_EQ(api.file_batches.size(), 1u);
  EXPECT_EQ(api.file_batches[0], (Ids{7, 3, 5, 17}));
  EXPECT_EQ(api.mod_batches[0], (Ids{1, 2, 3, 17}));
  EXPECT_EQ(found->at(7).project_id, 3u);
  EXPECT_EQ(found->at(17).class_id, 17);
}

TEST_F(CurseForgeBatchLookupTest, AFailedBatchIsAskedAgainAfterThePause) {
  // The second call carries ids 51 to 100. Its repeat is call number four, which is not in the set
  // and so succeeds.
  api.failing_file_batches = {2};
  auto found = lookup(entries(120));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 120u);
  ASSERT_EQ(api.file_batches.size(), 4u);
  EXPECT_EQ(api.file_batches[3], api.file_batches[1]);
  EXPECT_EQ(sleeper.slept, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)}));
  EXPECT_EQ(LogLines::get().with("CurseForge batch lookup failed: NETWORK_ERROR").size(), 1u);
  // The project batches all succeeded, so the second pass repeats the file batch alone.
  EXPECT_EQ(api.mod_batches.size(), 3u);
}

TEST_F(CurseForgeBatchLookupTest, LeftOutIdsAreAskedOneByOneFourAtATime) {
  // Seven left-out ids are more than the limit of four, so the one-by-one stage has enough work to
  // reach it. The second pass asks for just these seven and misses them again.
  api.left_out_files = {3, 4, 5, 6, 7, 8, 9};
  api.left_out_projects = {1002};
  auto found = lookup(entries(10));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 10u);
  EXPECT_EQ(api.file_batches.size(), 2u);
  EXPECT_EQ(api.file_batches[1], (Ids{3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(api.single_files.size(), 7u);
  EXPECT_EQ(api.single_files[0], (std::pair<std::uint64_t, std::uint64_t>{1003, 3}));
  EXPECT_EQ(api.max_in_flight, 4);
  EXPECT_EQ(api.single_projects, (Ids{1002}));
  // The single answer named id 1, so finding the file under 3 shows that the requested id is the
  // key.
  EXPECT_EQ(found->at(3).file_name, "f3.jar");
  EXPECT_EQ(LogLines::get().with("CurseForge batch lookup left 7 ids out, asking one by one").size(), 1u);
  EXPECT_EQ(LogLines::get().with("CurseForge batch lookup left 1 ids out, asking one by one").size(), 1u);
}

TEST_F(CurseForgeBatchLookupTest, AFailedSingleRequestFailsTheLookup) {
  api.left_out_files = {3, 4, 5, 6, 7, 8, 9};
  // File 4 is among the first four single requests, so it fails while later ids are still waiting
  // to be asked.
  api.failing_single_files = {4};
  auto found = lookup(entries(10));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "NETWORK_ERROR");
  // Nothing new is started after the failure.
  EXPECT_LT(api.single_files.size(), 7u);
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
