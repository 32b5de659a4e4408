// The change record's JSON form and the member writers of the records that carry its kind.

#include "instance/modpack_update/changes/change_detail.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Rule, size, keys, hunks and the no-diff reason are unset here and must not appear, not even as
// null. The two flags are written although they are false.
TEST(ChangeDetailTest, AbsentMembersAreLeftOutAndFlagsAlwaysWritten) {
  ChangeDetail bare;
  bare.path = "mods/a.jar";
  bare.change_class = PublishChangeKind::Deleted;
  bare.counted = true;
  auto text = file_diff_detail_serialize(bare);
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text, R"({"path":"mods/a.jar","class":"deleted","counted":true,"toggled":false,"disabled":false})");
}

// The members are set in the order they must be written, and the whole text is compared, so a
// moved member fails. The combination need not occur in a real scan: hunks and a reason for having
// none are both set.
TEST(ChangeDetailTest, FullRecordKeepsTheMemberOrder) {
  ChangeDetail full;
  full.path = "config/a.txt";
  full.change_class = PublishChangeKind::Modified;
  full.counted = true;
  full.rule = RuleState::Delete;
  full.size = 7;
  full.baseline = FileKey{"a9993e364706816aba3e25717850c26c9cd0d89d", 3};
  full.local = FileKey{"cb4cc28df0fdbe0ecf9d9662e294b118092a5735", 7};
  // An empty list is still present and is written as [], unlike an unset one, which is left out.
  full.hunks = std::vector<DiffHunk>{};
  full.no_diff = NoDiffReason::BothVariants;
  full.toggled = true;
  full.disabled = true;
  auto text = file_diff_detail_serialize(full);
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text,
            R"({"path":"config/a.txt","class":"modified","counted":true,"rule":"delete","size":7,)"
            R"("baseline":{"sha1":"a9993e364706816aba3e25717850c26c9cd0d89d","size":3},)"
            R"("local":{"sha1":"cb4cc28df0fdbe0ecf9d9662e294b118092a5735","size":7},"hunks":[],)"
            R"("noDiff":"bothVariants","toggled":true,"disabled":true})");
}

// The word is produced by two writers, the single member and the full record, and they must agree.
// Toggled, for instance, gives "kind":"toggled" in one and "class":"toggled" in the other.
TEST(ChangeDetailTest, EveryKindWritesItsWordInBothPlaces) {
  const std::pair<PublishChangeKind, std::string> cases[] = {
      {PublishChangeKind::Modified, "modified"},  {PublishChangeKind::Deleted, "deleted"},
      {PublishChangeKind::Toggled, "toggled"},    {PublishChangeKind::OnceChanged, "onceChanged"},
      {PublishChangeKind::Added, "added"},        {PublishChangeKind::AddedExcluded, "addedExcluded"},
  };
  for (const auto& [kind, word] : cases) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("path");
    writer.string("a");
    // The object already has a member, so this call must also produce the comma before its key.
    file_change_kind_serialize_compact(writer, "kind", kind);
    writer.end_object();
    EXPECT_EQ(out, R"({"path":"a","kind":")" + word + R"("})");

    ChangeDetail detail;
    detail.path = "a";
    detail.change_class = kind;
    auto text = file_diff_detail_serialize(detail);
    ASSERT_TRUE(text);
    // A search is enough, since the complete record text is compared in the tests above.
    EXPECT_NE(text->find(R"("class":")" + word + '"'), std::string::npos) << *text;
  }
}

TEST(ChangeDetailTest, RuleKindMemberAsFirstAndLaterMember) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  // As the first member it gets no comma in front, while the same call further down does.
  entry_kind_serialize_compact(writer, "kind", RuleKind::Dir);
  writer.key("path");
  writer.string("saves");
  entry_kind_serialize_compact(writer, "other", RuleKind::File);
  writer.end_object();
  EXPECT_EQ(out, R"({"kind":"dir","path":"saves","other":"file"})");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
