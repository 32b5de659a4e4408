/*
 * Fixes the exact JSON text that encode_compact gives for the resource records and how strictly
 * decode_text reads a version pack query. The records are filled in only partly before they are
 * written, so the expected strings also show what an untouched field turns into. The query is read
 * from good and bad texts, and a bad one must be refused as a whole.
 */
#include "resource/models/other_resource.hpp"

#include <gtest/gtest.h>

#include "utils/codec/api.hpp"

namespace olvex::resource::models {
namespace {

TEST(OtherResourceRecordsTest, WrittenWithEveryKeyAndNullForAbsent) {
  OtherResourceFileInfo file;
  file.resource_id = "238222";
  file.file_id = "4567012";
  file.dependencies.push_back({"306612", "required"});
  OtherResourceVersionPack pack{"1.20.1", {file}};
  auto written = codec::encode_compact(pack);
  ASSERT_TRUE(written);
  // Whole strings are compared, so the order of the keys and the lack of spaces count as well.
  EXPECT_EQ(*written,
            R"({"name":"1.20.1","items":[{"resourceId":"238222","fileId":"4567012","name":"","releaseType":"",)"
            R"("downloads":0,"fileDate":"","downloadUrl":"","sha1":"","fileName":"",)"
            R"("dependencies":[{"resourceId":"306612","relation":"required"}],"loader":null,"updateExcluded":false}]})");

  // Unset optional texts such as author come out as null, while unset plain texts come out as "".
  OtherResourceInfo info;
  info.id = "AANobbMI";
  info.source = OtherResourceSource::Modrinth;
  info.tags = {"optimization"};
  auto info_written = codec::encode_compact(info);
  ASSERT_TRUE(info_written);
  EXPECT_EQ(*info_written,
            R"({"id":"AANobbMI","mcmodId":0,"type":"","name":"","slug":"","translatedName":null,"description":"",)"
            R"("translatedDescription":null,"iconSrc":"","tags":["optimization"],"lastUpdated":"","downloads":0,)"
            R"("source":"Modrinth","websiteUrl":"","author":null})");
}

TEST(OtherResourceRecordsTest, TheQueryNeedsEveryKeyAndNoOther) {
  OtherResourceVersionPackQuery query;
  ASSERT_TRUE(codec::decode_text(R"({"resourceId":"P7dR8mSH","modLoader":"Fabric","gameVersions":["1.20.1"]})", query));
  EXPECT_EQ(query, (OtherResourceVersionPackQuery{"P7dR8mSH", "Fabric", {"1.20.1"}}));
  // In turn: a missing key, an unknown key, null for the list, and a repeated key.
  for (const char* bad : {R"({"resourceId":"a","modLoader":"All"})",
                          R"({"resourceId":"a","modLoader":"All","gameVersions":[],"extra":1})",
                          R"({"resourceId":"a","modLoader":"All","gameVersions":null})",
                          R"({"resourceId":"a","resourceId":"b","modLoader":"All","gameVersions":[]})"}) {
    SCOPED_TRACE(bad);
    OtherResourceVersionPackQuery refused;
    EXPECT_FALSE(codec::decode_text(bad, refused));
  }
}

}  // namespace
}  // namespace olvex::resource::models
