// The commit's pack batch against the pack fakes: decoded entries are checked once more
// against the SHA-1 their record names, exactly, and a pack file fetched on its own goes
// through its version's locator.

#include <gtest/gtest.h>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/packs/pack_fixture.hpp"
#include "support/digest.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

using packs::PackEntryTarget;
using packs::PackReadGroup;

class StagedPackBatchTest : public packs::testing::PackFakesTest {
 protected:
  std::vector<PackReadGroup> plan(const std::vector<std::pair<std::string, std::string>>& sha1_and_name) {
    std::vector<PackEntryTarget> targets;
    for (const auto& [sha1, name] : sha1_and_name) targets.push_back({sha1, staging_ / name, 0});
    auto snapshot = run(locator_->snapshot());
    auto groups = packs::plan_pack_reads(*snapshot->first, snapshot->second, targets);
    EXPECT_TRUE(groups);
    return groups ? *groups : std::vector<PackReadGroup>{};
  }
  testing::FakeApplyHost host_;
};

TEST_F(StagedPackBatchTest, EntriesAreCheckedAgainstTheirRecordedSha1) {
  ASSERT_TRUE(locate_all());
  auto groups = plan({{entries_.at("stored").sha1, "stored"}, {entries_.at("small").sha1, "small"}});
  ASSERT_EQ(groups.size(), 1U);
  ASSERT_TRUE(run(fetch_staged_pack_batch(host_, locator_, groups[0])));
  EXPECT_EQ(staged(), (std::vector<std::string>{"small", "stored"}));

  // The service keyed an entry by its SHA-1 in upper case: it decodes, but the record's text
  // never matches, so the staged file goes.
  std::filesystem::remove_all(staging_);
  std::string upper = entries_.at("small").sha1;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  entries_["upper"] = packs::testing::FixtureEntry{upper, entries_.at("small").location};
  answer_with(storage_url("/packs/p7"));
  locator_ = std::make_shared<packs::PackLocator>(source_, 42);
  ASSERT_TRUE(locate_all());
  groups = plan({{entries_.at("stored").sha1, "stored"}, {upper, "upper"}});
  ASSERT_EQ(groups.size(), 1U);
  auto checked = run(fetch_staged_pack_batch(host_, locator_, groups[0]));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  EXPECT_EQ(staged(), std::vector<std::string>{"stored"});

  EXPECT_EQ(run(fetch_staged_pack_batch(host_, nullptr, groups[0])).error().message, "MODPACK_UPDATE_REMOTE_INVALID");
}

TEST_F(StagedPackBatchTest, PackFileFetchedOnItsOwn) {
  ASSERT_TRUE(locate_all());
  StoredRemoteFile file;
  file.path = "mods/deflated.jar";
  file.key = FileKey{entries_.at("deflated").sha1, entries_.at("deflated").location.size};
  file.source.value = StoredFileSource::Pack{42};
  const LocatorMap locators{{42, locator_}};
  ASSERT_TRUE(run(fetch_remote_file(host_, file, locators, staging_ / "deflated")));
  EXPECT_EQ(olvex::test::sha1_hex(packs::testing::read_file(staging_ / "deflated")), file.key.sha1);
  file.source.value = StoredFileSource::Pack{41};
  EXPECT_EQ(run(fetch_remote_file(host_, file, locators, staging_ / "other")).error().message,
            "MODPACK_UPDATE_REMOTE_INVALID");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
