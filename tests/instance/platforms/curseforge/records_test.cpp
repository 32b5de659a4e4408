// Reading CurseForge answers: defaults of missing keys, where null is absent and where it
// fails, integer widths, duplicates, trailing text, and a failure anywhere spoiling the answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/platforms/curseforge/records.hpp"
#include "resource/helpers/record_reading.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::platforms::curseforge {
namespace {

using resource::helpers::testing::read;
using resource::helpers::testing::reads;

// Goes from the smallest mod that reads, through one with every part filled, to the nulls that
// count as absent.
TEST(CurseForgeRecordsTest, AModWithOnlyItsIdTakesEveryDefault) {
  const CurseForgeMod mod = read<CurseForgeMod>(R"({"id":7})");
  // The expected value is a default-built record with the id set, so the defaults of the struct
  // are themselves the defaults of the reader.
  CurseForgeMod only_id;
  only_id.id = 7;
  EXPECT_EQ(mod, only_id);
  EXPECT_FALSE(mod.class_id || mod.links || mod.logo);

  // The download count is 2^64 - 1, the largest unsigned 64-bit value. "Name" differs from "name"
  // in case, so it is skipped and is no duplicate, and unknown keys may hold any nesting.
  const CurseForgeMod full = read<CurseForgeMod>(R"({
    "id": 238222, "gameId": 432, "name": "JEI", "slug": "jei", "summary": "View items",
    "downloadCount": 18446744073709551615, "classId": 6, "dateModified": "2024-05-01T10:00:00.000Z",
    "links": {"websiteUrl": "https://example.test/jei", "wikiUrl": null},
    "logo": {"thumbnailUrl": "t.png", "url": "l.png", "id": 3},
    "authors": [{"name": "mezz", "id": 1}], "categories": [{"id": 421, "name": "API", "slug": "api"}],
    "Name": "ignored", "latestFiles": [{"anything": [1, null]}]})");
  EXPECT_EQ(full.name, "JEI");
  EXPECT_EQ(full.download_count, 18446744073709551615ull);
  EXPECT_EQ(full.class_id, 6u);
  // The null "wikiUrl" is an unknown key here and leaves no trace in the record.
  EXPECT_EQ(full.links, (CurseForgeLinks{"https://example.test/jei"}));
  EXPECT_EQ(full.logo, (CurseForgeLogo{"t.png", "l.png"}));
  EXPECT_EQ(full.authors, (std::vector<CurseForgeAuthor>{{"mezz"}}));
  EXPECT_EQ(full.categories, (std::vector<CurseForgeCategory>{{421, "API"}}));

  // null is absent where the table allows it, inside the parts too.
  const CurseForgeMod nulls =
      read<CurseForgeMod>(R"({"id":1,"classId":null,"links":null,"logo":{"thumbnailUrl":null,"url":"u"}})");
  EXPECT_FALSE(nulls.class_id || nulls.links);
  EXPECT_EQ(nulls.logo, (CurseForgeLogo{std::nullopt, "u"}));
  // Links that are present but have no site differ from links that are null: the first gives an
  // empty record, the second none.
  const CurseForgeMod no_site = read<CurseForgeMod>(R"({"id":1,"links":{"websiteUrl":null}})");
  EXPECT_EQ(no_site.links, CurseForgeLinks{});
}

// Null fails for "name", "summary" and "authors", though "classId" and "links" accept it. 12.0 and
// 1e3 are whole in value but not written as integers, so they fail too. A key given twice fails
// even when both values agree, as with "id". The two large numbers are 2^32 and 2^64, each one
// past its field's range.
TEST(CurseForgeRecordsTest, ModsThatDoNotRead) {
  for (const char* text : {
           R"({"name":"no id"})",
           R"({"id":-1})",
           R"({"id":1.5})",
           R"({"id":"7"})",
           R"({"id":1,"summary":null})",
           R"({"id":1,"name":null})",
           R"({"id":1,"classId":-6})",
           R"({"id":1,"classId":4294967296})",
           R"({"id":1,"downloadCount":12.0})",
           R"({"id":1,"downloadCount":1e3})",
           R"({"id":1,"downloadCount":18446744073709551616})",
           R"({"id":1,"authors":null})",
           R"({"id":1,"categories":[{"id":1}]})",
           R"({"id":1,"categories":[{"name":"no id"}]})",
           R"({"id":1,"links":"https://x"})",
           R"({"id":1,"name":"a","name":"b"})",
           R"({"id":1,"id":1})",
           R"({"id":1} x)",
           R"({"id":1}{})",
           R"([{"id":1}])",
           R"(<html><body>Rate limited</body></html>)",
           R"({"id":1)",
       }) {
    // The text is added to the message because one assertion serves the whole list.
    EXPECT_FALSE(reads<CurseForgeMod>(text)) << text;
  }
  // White space alone may follow.
  EXPECT_TRUE(reads<CurseForgeMod>(" {\"id\":1} \n\t\r "));
  // A key that differs only in case is some other key: the listed one keeps its default.
  EXPECT_EQ(read<CurseForgeMod>(R"({"ID":9,"id":1,"Summary":null})").summary, "");
}

// A file needs its id, and the parts inside it have rules of their own: a hash needs both members,
// a dependency neither.
TEST(CurseForgeRecordsTest, FilesReadTheirWidthsAndNulls) {
  const CurseForgeFile file = read<CurseForgeFile>(R"({
    "id": 4589200, "gameId": 432, "modId": 238222, "isAvailable": true, "displayName": "jei-1.20.1-15.2.0.27",
    "fileName": "jei-1.20.1-forge-15.2.0.27.jar", "releaseType": 1, "fileStatus": 4,
    "hashes": [{"value": "aa11", "algo": 1}, {"value": "bb22", "algo": 2}],
    "fileDate": "2023-06-20T12:00:00.000Z", "fileLength": 1187654, "downloadCount": 42, "downloadUrl": null,
    "gameVersions": ["1.20.1", "Forge", "Client"], "dependencies": [{"modId": 1, "relationType": 3}, {}],
    "fileFingerprint": 4294967295, "isServerPack": false, "modules": [{"name": "META-INF", "fingerprint": 1}]})");
  EXPECT_EQ(file.id, 4589200u);
  EXPECT_EQ(file.mod_id, 238222u);
  // A null download address reads as absent and does not fail the file.
  EXPECT_FALSE(file.download_url);
  EXPECT_EQ(file.hashes, (std::vector<CurseForgeHash>{{"aa11", 1}, {"bb22", 2}}));
  // The empty object in the list stays an entry, with zero for both numbers, so the count of
  // dependencies is kept.
  EXPECT_EQ(file.dependencies, (std::vector<CurseForgeDependency>{{1, 3}, {0, 0}}));
  // This is 2^32 - 1, the largest value the field takes; the first text of the list below is one
  // higher and fails.
  EXPECT_EQ(file.file_fingerprint, 4294967295u);
  EXPECT_EQ(file.game_versions, (std::vector<std::string>{"1.20.1", "Forge", "Client"}));
  CurseForgeFile only_id;
  only_id.id = 3;
  EXPECT_EQ(read<CurseForgeFile>(R"({"id":3})"), only_id);

  // A key that may be missing is not always one that may be null: "modId" of a dependency can be
  // left out, yet null fails it. Flags take true or false, so 0 is refused.
  for (const char* text : {
           R"({"id":3,"fileFingerprint":4294967296})",
           R"({"id":3,"fileFingerprint":-1})",
           R"({"id":3,"hashes":null})",
           R"({"id":3,"hashes":[{"value":"aa"}]})",
           R"({"id":3,"hashes":[{"algo":1}]})",
           R"({"id":3,"gameVersions":null})",
           R"({"id":3,"gameVersions":["1.20",1]})",
           R"({"id":3,"isServerPack":0})",
           R"({"id":3,"isServerPack":null})",
           R"({"id":3,"dependencies":[{"modId":null}]})",
           R"({"id":3,"fileName":null})",
           R"({"modId":1})",
       }) {
    EXPECT_FALSE(reads<CurseForgeFile>(text)) << text;
  }
}

// The envelopes are templates, so a failure in an item has to pass up through the list and the
// envelope to fail the whole answer.
TEST(CurseForgeRecordsTest, EnvelopesAndOneBadItemSpoilingThePage) {
  const auto page = read<CurseForgeListRes<CurseForgeFile>>(
      R"({"data":[{"id":1},{"id":2}],"pagination":{"index":0,"pageSize":50,"resultCount":2,"totalCount":2}})");
  EXPECT_EQ(page.data.size(), 2u);
  // Of the four numbers sent, the page size and the total count are kept: 50 and 2.
  EXPECT_EQ(page.pagination, (CurseForgePagination{50, 2}));
  EXPECT_FALSE(read<CurseForgeListRes<CurseForgeMod>>(R"({"data":[]})").pagination);
  EXPECT_FALSE(read<CurseForgeListRes<CurseForgeMod>>(R"({"data":[],"pagination":null})").pagination);
  // An empty object counts as pagination with default values, unlike a missing key or null, which
  // both leave it absent.
  EXPECT_EQ(read<CurseForgeListRes<CurseForgeMod>>(R"({"data":[],"pagination":{}})").pagination,
            CurseForgePagination{});
  EXPECT_EQ(read<CurseForgeDataRes<CurseForgeMod>>(R"({"data":{"id":5}})").data.id, 5u);
  // The same envelope holds one record or a list of them, depending on its type argument.
  EXPECT_EQ(read<CurseForgeDataRes<std::vector<CurseForgeMod>>>(R"({"data":[{"id":5},{"id":6}]})").data.size(), 2u);
  EXPECT_EQ(read<CurseForgeCategoriesRes>(R"({"data":[{"id":6,"name":"Mods","classId":6}]})").data,
            (std::vector<CurseForgeCategory>{{6, "Mods"}}));

  // The first mod is good and the second lacks its id; no partial list comes back.
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeMod>>(R"({"data":[{"id":1},{"name":"no id"}]})"));
  // "data" must be there and must not be null, while everything about the pages is optional.
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeMod>>(R"({"pagination":null})"));
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeMod>>(R"({"data":null})"));
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeFile>>(R"({"data":[],"pagination":{"pageSize":4294967296}})"));
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeFile>>(R"({"data":[],"pagination":{"totalCount":-1}})"));
  EXPECT_FALSE(reads<CurseForgeDataRes<CurseForgeMod>>(R"({"data":null})"));
  EXPECT_FALSE(reads<CurseForgeDataRes<CurseForgeMod>>(R"({})"));
  EXPECT_FALSE(reads<CurseForgeCategoriesRes>(R"({"data":[{"id":6}]})"));
  EXPECT_FALSE(reads<CurseForgeListRes<CurseForgeMod>>(R"({"data":[],"data":[]})"));
}

// A match without a file is still a match, so entries must be tested for a file before it is used.
TEST(CurseForgeRecordsTest, FingerprintAnswers) {
  EXPECT_TRUE(read<CurseForgeFingerprintRes>(R"({"data":{}})").data.exact_matches.empty());
  const auto answer = read<CurseForgeFingerprintRes>(R"({"data":{"isCacheBuilt":true,
      "exactMatches":[{},{"id":1,"file":null},{"file":{"id":9,"fileFingerprint":123}}],
      "exactFingerprints":[123],"unmatchedFingerprints":[5]}})");
  // The entries are indexed next, so a wrong count has to end the test here. All three matches
  // stay in the list, including the two that carry no file.
  ASSERT_EQ(answer.data.exact_matches.size(), 3u);
  EXPECT_FALSE(answer.data.exact_matches[0].file);
  EXPECT_FALSE(answer.data.exact_matches[1].file);
  // The optional is dereferenced without a check, which the third entry allows because its file is
  // given.
  EXPECT_EQ(answer.data.exact_matches[2].file->file_fingerprint, 123u);

  EXPECT_FALSE(reads<CurseForgeFingerprintRes>(R"({})"));
  EXPECT_FALSE(reads<CurseForgeFingerprintRes>(R"({"data":null})"));
  EXPECT_FALSE(reads<CurseForgeFingerprintRes>(R"({"data":{"exactMatches":null}})"));
  // The file inside lacks its id, and that failure rises through the match and the list to the
  // whole answer.
  EXPECT_FALSE(reads<CurseForgeFingerprintRes>(R"({"data":{"exactMatches":[{"file":{"fileFingerprint":1}}]}})"));
}

// Both members are required in each of these records, and unknown keys are skipped even when null.
TEST(CurseForgeRecordsTest, ModpackImportParts) {
  EXPECT_EQ(read<CurseForgeFileHash>(R"({"value":"ab","algo":1,"x":null})"), (CurseForgeFileHash{"ab", 1}));
  EXPECT_FALSE(reads<CurseForgeFileHash>(R"({"value":"ab"})"));
  EXPECT_EQ(read<CurseForgeModLoader>(R"({"id":"forge-47.2.0","primary":true})"),
            (CurseForgeModLoader{"forge-47.2.0", true}));
  EXPECT_FALSE(reads<CurseForgeModLoader>(R"({"id":"forge-47.2.0"})"));
  // The word "true" in quotes is a string and is not converted to a flag.
  EXPECT_FALSE(reads<CurseForgeModLoader>(R"({"id":"forge-47.2.0","primary":"true"})"));
}

}  // namespace
}  // namespace olvex::instance::platforms::curseforge
