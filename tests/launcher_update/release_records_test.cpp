// The release answer of the community web service and the release offer the pages hand back.

#include <gtest/gtest.h>

#include "launcher_update/release_records.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launcher_update {
namespace {

TEST(ReleaseRecordsTest, ReadsTheLatestReleaseInBothFormsAndRefusesWhole) {
  // Only the tag is required: the other known keys may be absent, and the unknown `extra` is
  // skipped, whatever is nested in it.
  const auto only_tag = read_latest_release(R"({"tag":"v1.5.0","extra":{"a":[1,{"b":null}]}})");
  ASSERT_TRUE(only_tag) << only_tag.error().to_string();
  EXPECT_EQ(*only_tag, (LauncherLatestRelease{"v1.5.0", "", "", {}}));

  // The array form goes by position: tag, body, date, assets. Both forms may mix in one answer,
  // here an array asset beside an object one, and white space around the whole value is accepted.
  const auto full = read_latest_release(
      "  [\"1.5.0\", \"notes\", \"2026-12-01\", [[\"a-linux-x86_64\", \"Portable\", {\"mirror\": \"https://m/a\"}],"
      " {\"name\": \"b.exe\", \"kind\": \"setup\", \"downloads\": [], \"sha256\": \"ab\"}]] \r\n\t");
  ASSERT_TRUE(full) << full.error().to_string();
  // Stops here on a wrong count, since the lines below index both assets.
  ASSERT_EQ(full->assets.size(), 2u);
  EXPECT_EQ(full->assets[0], (LauncherReleaseAsset{"a-linux-x86_64", "Portable", {"", "https://m/a"}, std::nullopt}));
  EXPECT_EQ(full->assets[1].sha256, "ab");
  EXPECT_EQ(full->published_at, "2026-12-01");

  EXPECT_TRUE(read_latest_release(R"(["v2"])"));
  // An empty `downloads` passes, but an asset without that key is refused below.
  EXPECT_TRUE(read_latest_release(R"({"tag":"1","assets":[{"name":"a","kind":"k","downloads":{}}]})"));
  // Nothing is salvaged from a partly good answer: one bad asset refuses it all. A key that may be
  // absent may still not be null or of another type, and a repeated key, a fifth element or text
  // after the first value is refused too.
  for (const char* refused : {
           R"({"tag":"1","tag":"2"})", R"({"tag":null})", R"({"body":"x"})", R"([])", R"(["1","b","p",[],5])",
           R"("1.0.0")", R"(null)", R"({"tag":"1","assets":null})", R"({"tag":"1","body":5})",
           R"({"tag":"1","assets":[{"name":"a","kind":"k"}]})",
           R"({"tag":"1","assets":[{"name":"a","kind":"k","downloads":{"github":null}}]})",
           R"({"tag":"1","assets":[["a","k"]]})", R"({"tag":"1","assets":[{"name":"a","kind":"k","downloads":["g","m","x"]}]})",
           R"({"tag":"1"} {"tag":"2"})", R"({"tag":"1"}x)", R"({"tag":"1","assets":[5]})"}) {
    EXPECT_FALSE(read_latest_release(refused)) << refused;
  }
}

// Only a leading v goes: "vvv1.4.2" gives "1.4.2", while "1.4.2v" and "V1.4.2" stay as they are.
TEST(ReleaseRecordsTest, VersionTextDropsWhiteSpaceAndEveryLowerCaseV) {
  const struct {
    const char* tag;
    const char* text;
  } cases[] = {{"v1.4.2", "1.4.2"}, {" \t1.4.2\n", "1.4.2"}, {"vvv1.4.2", "1.4.2"}, {"V1.4.2", "V1.4.2"},
               {"\xE3\x80\x80v1.4.2\xC2\xA0", "1.4.2"}, {"v", ""}, {"1.4.2v", "1.4.2v"}};
  for (const auto& c : cases) EXPECT_EQ(release_version_text(c.tag), c.text) << c.tag;
}

TEST(ReleaseRecordsTest, OfferWritesSixKeysAndReadsBackStrictly) {
  EXPECT_EQ(codec::encode_compact(VersionMetaInfo{}).value(),
            R"({"version":"","fileName":"","releaseNotes":"","publishedAt":"","downloadUrl":"","fallbackDownloadUrl":""})");
  // Six different values, so that two swapped fields would fail the comparison.
  const VersionMetaInfo offer{"1.5.0", "a.exe", "n", "p", "https://m/a", "https://g/a"};
  VersionMetaInfo back;
  ASSERT_TRUE(codec::decode_text(codec::encode_compact(offer).value(), back));
  EXPECT_EQ(back, offer);

  // The two addresses may be left out, in the object and in the array form alike.
  VersionMetaInfo short_form;
  ASSERT_TRUE(codec::decode_text(R"({"version":"1","fileName":"f","releaseNotes":"","publishedAt":""})", short_form));
  EXPECT_EQ(short_form, (VersionMetaInfo{"1", "f", "", "", "", ""}));
  ASSERT_TRUE(codec::decode_text(R"(["1","f","n","p"])", short_form));

  // An offer is read more strictly than a release: the unknown key `size` is refused. Arrays hold
  // four to six elements, so three and seven both fail.
  const struct {
    const char* text;
    const char* message_part;
  } refused[] = {
      {R"({"version":"1","fileName":"f","publishedAt":""})", "missing field `releaseNotes`"},
      {R"({"version":"1","fileName":"f","releaseNotes":"","publishedAt":"","size":1})", "fallbackDownloadUrl"},
      {R"({"version":"1","fileName":"f","releaseNotes":"","publishedAt":"","fallbackDownloadUrl":null})",
       "expected a string"},
      {R"(["1","f","n"])", "struct VersionMetaInfo with 6 elements"},
      {R"(["1","f","n","p","d","f","x"])", ""},
  };
  for (const auto& c : refused) {
    VersionMetaInfo out;
    const auto read = codec::decode_text(c.text, out);
    // Must stop the test on success, because the next line reads the error.
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().to_string().find(c.message_part), std::string::npos) << read.error().to_string();
  }
}

}  // namespace
}  // namespace olvex::launcher_update
