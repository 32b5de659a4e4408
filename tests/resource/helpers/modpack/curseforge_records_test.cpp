// The CurseForge records of the modpack import: what each member takes when absent or null,
// the widths of the numbers, the positional form, the envelope, and the metadata built from a
// file and its project.

#include <gtest/gtest.h>

#include "resource/helpers/modpack/curseforge_records.hpp"
#include "utils/codec/api.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

// Reduces a decode to success or failure. The error text is dropped, so callers print the input
// when an expectation fails.
template <class T>
bool reads(std::string_view text, T& out) {
  return codec::decode_text(text, out).has_value();
}

TEST(CurseForgeModpackRecordsTest, FileDataMembers) {
  CurseForgeFileData file;
  ASSERT_TRUE(reads(R"({"fileName":"a.jar"})", file));
  // Just the name is required: absent numbers become 0, and the absent address, length and hashes
  // stay empty.
  EXPECT_EQ(file, (CurseForgeFileData{0, 0, std::nullopt, "a.jar", std::nullopt, std::nullopt}));

  // The members displayName and gameVersions, and extra inside a hash, are unknown to the record
  // and are skipped, so additions to the service's replies do not break the reading.
  ASSERT_TRUE(reads(R"({"id":987,"modId":5,"downloadUrl":null,"fileName":"b.jar","fileLength":12,
      "hashes":[{"value":"m","algo":2},{"value":"s","algo":1,"extra":[1]}],"displayName":"x","gameVersions":["1.20.1"]})",
                    file));
  EXPECT_EQ(file.id, 987u);
  EXPECT_FALSE(file.download_url);
  EXPECT_EQ(file.file_length, 12u);
  ASSERT_TRUE(file.hashes);
  EXPECT_EQ(file.hashes->size(), 2u);

  ASSERT_TRUE(reads(R"({"fileName":"c.jar","downloadUrl":"","hashes":null,"fileLength":null})", file));
  // At this level an empty address is kept apart from null; curseforge_file_meta() is what later
  // turns it into no address.
  EXPECT_EQ(file.download_url, "");
  // Null gives no list at all, which differs from an empty list.
  EXPECT_FALSE(file.hashes);

  // An absent id reads as 0, yet a null id is refused, so the default covers absence alone. A
  // repeated member fails too, where many JSON readers would keep the last value.
  for (const char* bad : {
           R"({"id":1})",                                        // no fileName
           R"({"fileName":null})",                               // null fileName
           R"({"fileName":"a","id":null})",                      // null id
           R"({"fileName":"a","id":-1})",                        // negative
           R"({"fileName":"a","id":1.5})",                       // fraction
           R"({"fileName":"a","id":"1"})",                       // text
           R"({"fileName":"a","fileName":"b"})",                 // repeated
           R"({"fileName":"a","hashes":[{"value":"s"}]})",       // hash without algo
           R"({"fileName":"a"} x)",                              // trailing text
           R"(["a"])",                                           // short positional form
       }) {
    // A fresh record for each text, so nothing read from an earlier one can carry over.
    CurseForgeFileData out;
    EXPECT_FALSE(reads(bad, out)) << bad;
  }
  // The positional form follows the member order: id, modId, downloadUrl, fileName, fileLength,
  // hashes. It needs exactly six places: the single value above is too few, and the seven below
  // are too many.
  ASSERT_TRUE(reads(R"([7,8,null,"p.jar",null,null])", file));
  EXPECT_EQ(file, (CurseForgeFileData{7, 8, std::nullopt, "p.jar", std::nullopt, std::nullopt}));
  EXPECT_FALSE(reads(R"([7,8,null,"p.jar",null,null,1])", file));
}

TEST(CurseForgeModpackRecordsTest, ProjectClassIsSigned32Bit) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::int32_t> class_id;
  };
  // 2147483647 is the largest signed 32-bit value. One more fails the whole record; it neither
  // wraps to a negative number nor drops just the class. Negative classes are accepted, and an
  // absent or null class reads as none.
  for (const Case& c : std::vector<Case>{
           {R"({"id":1})", true, std::nullopt},
           {R"({"id":1,"classId":null})", true, std::nullopt},
           {R"({"id":1,"classId":-1})", true, -1},
           {R"({"id":1,"classId":2147483647,"name":"full","links":{"a":1},"authors":[{}]})", true, 2147483647},
           {R"({"id":1,"classId":2147483648})", false, std::nullopt},
           {R"({"classId":6})", false, std::nullopt},
           {R"({"id":null})", false, std::nullopt},
       }) {
    CurseForgeProject project;
    EXPECT_EQ(reads(c.text, project), c.ok) << c.text;
    // The class is compared just for texts that should read; the record's contents after a failed
    // decode are left open.
    if (c.ok) {
      EXPECT_EQ(project.class_id, c.class_id) << c.text;
    }
  }
}

TEST(CurseForgeModpackRecordsTest, EnvelopeAndMeta) {
  CurseForgeDataRes<std::vector<CurseForgeProject>> projects;
  ASSERT_TRUE(reads(R"({"pagination":{},"data":[{"id":3,"classId":6}]})", projects));
  EXPECT_EQ(projects.data.size(), 1u);
  // In positional form the outer array is the envelope with its single place, and the inner array
  // is the list it carries.
  EXPECT_TRUE(reads(R"([[{"id":3}]])", projects));
  // The data member is required: a reply without it is an error and not an empty list.
  EXPECT_FALSE(reads(R"({})", projects));
  EXPECT_FALSE(reads(R"({"data":[],"data":[]})", projects));

  CurseForgeFileMeta meta;
  ASSERT_TRUE(reads(R"({"projectId":1,"fileName":"a.jar"})", meta));
  // Members that were absent on reading are written out as null, so the encoded form has the same
  // six members in the same order.
  EXPECT_EQ(codec::encode_compact(meta).value(),
            R"({"projectId":1,"classId":null,"downloadUrl":null,"fileName":"a.jar","fileLength":null,"sha1":null})");
  // The project id has no default here, unlike modId in the file record, which becomes 0 when
  // absent.
  EXPECT_FALSE(reads(R"({"fileName":"a.jar"})", meta));
}

TEST(CurseForgeModpackRecordsTest, MetaOfAFile) {
  // The record is built to mislead: its modId 999 differs from the project 5 passed in, its
  // address is empty, and two hashes have algo 1. The md5 entry is passed over and the first
  // match, "sha", wins over "sha-late".
  CurseForgeFileData file{987, 999, std::string(""), "a.jar", 10,
                          std::vector<CurseForgeFileHash>{{"md5", 2}, {"sha", 1}, {"sha-late", 1}}};
  const CurseForgeProject project{5, 6945};
  CurseForgeFileMeta meta = curseforge_file_meta(file, 5, &project);
  // The manifest's project, not the record's modId; no address for an empty one.
  EXPECT_EQ(meta, (CurseForgeFileMeta{5, 6945, std::nullopt, "a.jar", 10, std::string("sha")}));
  // With no hash of algo 1 left, the result has no sha1; the md5 value is not used in its place.
  file.hashes = std::vector<CurseForgeFileHash>{{"md5", 2}};
  file.download_url = "https://x/a.jar";
  // A null project is allowed and leaves the class empty, while the address, now not empty, is
  // carried over unchanged.
  meta = curseforge_file_meta(file, 5, nullptr);
  EXPECT_EQ(meta, (CurseForgeFileMeta{5, std::nullopt, std::string("https://x/a.jar"), "a.jar", 10, std::nullopt}));
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
