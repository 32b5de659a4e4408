// Omission marks, members left off the positional form, tag-anywhere unions and the sorted
// writer of kept documents.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/codec/sorted_value_codec.hpp"
#include "utils/codec/tagged.hpp"
#include "utils/json/sorted_writer.hpp"

namespace olvex::codec::omit_testing {

// `count` and `flag` are both optional but are written differently: `count` carries omit_none and
// vanishes when unset, while `flag` has no mark and is written as null. An empty `list` and a
// false `restored` vanish as well.
struct Marked {
  std::string name;
  std::optional<int> count;
  std::optional<bool> flag;
  std::vector<int> list;
  bool restored = false;
};
OLVEX_RECORD_DECLARE(Marked)
OLVEX_RECORD_DEFINE(Marked, "Marked", Lenient, field("name", &Marked::name, Required),
                    omit_none(field("count", &Marked::count, Optional)),
                    field("flag", &Marked::flag, OptionalDefaulted),
                    omit_empty(field("list", &Marked::list, Defaulted)),
                    omit_false(field("restored", &Marked::restored, Defaulted)));

struct Alpha {
  std::string path;
};
OLVEX_RECORD_DECLARE(Alpha)
OLVEX_RECORD_DEFINE(Alpha, "Sample::Alpha", Lenient, field("path", &Alpha::path, Required));
struct Beta {
  std::string entry;
  bool exact = false;
};
OLVEX_RECORD_DECLARE(Beta)
OLVEX_RECORD_DEFINE(Beta, "Sample::Beta", Lenient, field("entry", &Beta::entry, Required),
                    field("exact", &Beta::exact, Required));

using Sample = std::variant<Alpha, Beta>;
// The order matters: `read_sample` picks the record by the index of the tag in this list, 0 for
// Alpha and 1 for Beta.
constexpr std::array<std::string_view, 2> kTags{"alpha", "beta"};

template <class Rec>
json::Status read_variant(const tagged::TaggedParts& parts, std::size_t field_count, Sample& out) {
  const auto& table = olvex_record_table(Tag<Rec>{});
  // `find` gives the table's size for a key it does not know. A repeated member therefore fails
  // only if the chosen record has it: `path` twice is an error for Alpha, `other` twice is not.
  for (const std::string& key : parts.repeated) {
    if (table.find(key) != table.size) return utils::fail(json::duplicate_field(key));
  }
  // The tag is no longer among the fields here, so `["alpha", "x", "y"]` counts 2 against 1.
  // Arrays that are too short are left to `decode_value`, which has its own text for them.
  if (parts.fields.is_array() && parts.fields.as_array().size() > field_count) {
    return utils::fail(tagged::too_many_fields(parts.fields.as_array().size(), field_count));
  }
  // The record is filled separately and moved into `out` only on success, so a failed read does
  // not change the caller's value.
  Rec rec;
  OLVEX_CHECK(decode_value(parts.fields, rec));
  out = std::move(rec);
  return utils::ok;
}

template <class R>
json::Status read_sample(R& r, Sample& out) {
  // The numbers 1 and 2 are the member counts of Alpha and Beta and have to follow any change to
  // those records.
  return tagged::decode_tagged(r, "kind", "internally tagged enum Sample", kTags, [&](const tagged::TaggedParts& p) {
    return p.index == 0 ? read_variant<Alpha>(p, 1, out) : read_variant<Beta>(p, 2, out);
  });
}

std::string text_error(std::string_view text) {
  json::TextReader reader(text);
  Sample s;
  auto st = read_sample(reader, s);
  return st ? std::string("ok") : st.error().to_string();
}

TEST(OmitMarksTest, LeftOutOnlyWhenEmptyOrFalse) {
  Marked m{"a", std::nullopt, std::nullopt, {}, false};
  EXPECT_EQ(*encode_compact(m), R"({"name":"a","flag":null})");
  m = Marked{"a", 3, true, {1}, true};
  EXPECT_EQ(*encode_compact(m), R"({"name":"a","count":3,"flag":true,"list":[1],"restored":true})");
  EXPECT_EQ(encode_value(m)->find("restored")->as_bool(), true);
  // The omission holds for the value form as well as for text: a left-out member is absent, not
  // present as false.
  EXPECT_EQ(encode_value(Marked{})->find("restored"), nullptr);
}

TEST(OmitMarksTest, OptionalDefaultedMayBeLeftOffThePositionalForm) {
  Marked m;
  // Two elements are enough because `flag`, `list` and `restored` may all be left off the end.
  // `count` may not, yet the error for `["a"]` names 5 elements, the full number of members.
  ASSERT_TRUE(decode_text(R"(["a", 3])", m));
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(m.flag, std::nullopt);
  // An Optional member of a record with required ones still needs its element.
  EXPECT_EQ(decode_text(R"(["a"])", m).error().to_string(),
            "invalid length 1, expected struct Marked with 5 elements at line 1 column 5");
}

TEST(TaggedTest, TagAnywhereAndItsFailures) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The columns show when a failure is noticed. A second `kind` fails right at its key, column 24,
  // but a second `path` only at the closing brace, column 43, because the tag may come last and
  // the record must be known first.
  const Case cases[] = {
      {R"({"path": "x", "kind": "alpha"})", "ok"},
      {R"({"kind": "beta", "entry": "e", "exact": true, "more": [1, {"a": 2}]})", "ok"},
      {R"({"path": "x"})", "missing field `kind` at line 1 column 13"},
      {R"({"kind": "gamma", "path": "x"})", "unknown variant `gamma`, expected `alpha` or `beta` at line 1 column 16"},
      {R"({"kind": "alpha", "kind": "alpha"})", "duplicate field `kind` at line 1 column 24"},
      {R"({"kind": "beta", "entry": "e"})", "missing field `exact` at line 1 column 30"},
      {R"({"kind": "alpha", "path": "x", "path": "y"})", "duplicate field `path` at line 1 column 43"},
      {R"({"kind": "alpha", "other": 1, "other": 2, "path": "x"})", "ok"},
      {R"(["alpha", "x"])", "ok"},
      {R"([])", "missing field `kind` at line 1 column 2"},
      {R"(["beta", "e"])", "invalid length 1, expected struct variant Sample::Beta with 2 elements at line 1 column 13"},
      {R"(["alpha"])", "invalid length 0, expected struct variant Sample::Alpha with 1 element at line 1 column 9"},
      {R"(["alpha", "x", "y"])", "invalid length 2, expected 1 element in sequence at line 1 column 19"},
      {R"("alpha")", "invalid type: string \"alpha\", expected internally tagged enum Sample at line 1 column 7"},
      {R"(null)", "invalid type: null, expected internally tagged enum Sample at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_error(c.text), c.expected) << c.text;
}

TEST(TaggedTest, ValueReaderHasNoPositions) {
  // The tag comes last and `exact` is missing. The text has no position, since a parsed value does
  // not keep where its parts stood.
  auto value = json::parse(R"({"entry": "e", "kind": "beta"})");
  ASSERT_TRUE(value);
  json::ValueReader reader(*value);
  Sample s;
  EXPECT_EQ(read_sample(reader, s).error().to_string(), "missing field `exact`");
}

TEST(SortedWriterTest, ObjectKeysInByteOrderAtEveryDepth) {
  auto value = json::parse(R"({"b": 1, "a": {"z": [{"y": 1, "x": 2}], "B": null}, "\u00e9": 0, "a": {"k": 1}})");
  ASSERT_TRUE(value);
  SortedValue sorted{*value};
  // Of the two `a` members the later one stays, so its value is `{"k":1}`. The accented key comes
  // last because its first byte, 0xC3, is above the ASCII letters.
  EXPECT_EQ(*encode_compact(sorted), "{\"a\":{\"k\":1},\"b\":1,\"\xC3\xA9\":0}");
  // The first `a` of the text above is lost to the second, so its nested content is tried
  // separately. `B` comes before `z`, and the object inside the array is sorted too.
  auto nested = json::parse(R"({"z": [{"y": 1, "x": 2}], "B": null})");
  EXPECT_EQ(*encode_compact(SortedValue{*nested}), R"({"B":null,"z":[{"x":2,"y":1}]})");
}

}  // namespace olvex::codec::omit_testing
