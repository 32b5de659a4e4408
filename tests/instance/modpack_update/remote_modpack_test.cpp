// The stored remote modpack: defaults, positional lengths, the component pack's kept documents,
// file sources tagged by "kind" anywhere, rules, and the bytes of the cache forms.

#include "instance/modpack_update/remote_modpack.hpp"

#include <gtest/gtest.h>

#include "record_cases.hpp"
#include "utils/json/value.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// The object form of a loader; the positional form, such as ["Forge", "1"], appears in the length
// cases below.
constexpr std::string_view kLoader = R"({"type": "Fabric", "version": "0.15.0"})";

// The extra text is spliced in just before the closing brace, so it must be empty or start with a
// comma. The base holds the five members these tests treat as required, which lets each case add
// the one member it is about.
std::string remote_with(std::string_view extra) {
  return std::string(R"({"versionId": "7", "label": "L", "gameVersion": "1.20.1", "loader": )") + std::string(kLoader) +
         R"(, "files": [])" + std::string(extra) + "}";
}

TEST(StoredRemoteModpackTest, MinimalRemoteReadsDefaultsAndWritesAllTwelveKeys) {
  const auto remote = read_ok<StoredRemoteModpack>(remote_with(""));
  EXPECT_FALSE(remote.components);
  EXPECT_FALSE(remote.component_pack);
  EXPECT_FALSE(remote.recommended_memory_mb);
  EXPECT_FALSE(remote.rules_manifest);
  EXPECT_FALSE(remote.disabled_authoritative);
  // Unset optional members are written as null and empty lists as [], never left out, so the
  // written form has the same twelve keys whatever was read. The second text is the pretty form,
  // where an empty list stays on one line.
  expect_written(remote,
                 R"({"versionId":"7","label":"L","gameVersion":"1.20.1","loader":{"type":"Fabric","version":"0.15.0"},)"
                 R"("components":null,"componentPack":null,"recommendedMemoryMb":null,"files":[],"rules":[],)"
                 R"("rulesManifest":false,"disabledAuthoritative":false,"optional":[]})",
                 "{\n  \"versionId\": \"7\",\n  \"label\": \"L\",\n  \"gameVersion\": \"1.20.1\",\n"
                 "  \"loader\": {\n    \"type\": \"Fabric\",\n    \"version\": \"0.15.0\"\n  },\n"
                 "  \"components\": null,\n  \"componentPack\": null,\n  \"recommendedMemoryMb\": null,\n"
                 "  \"files\": [],\n  \"rules\": [],\n  \"rulesManifest\": false,\n"
                 "  \"disabledAuthoritative\": false,\n  \"optional\": []\n}");
}

TEST(StoredRemoteModpackTest, RequiredMembersMemoryRangeAndPositionalLength) {
  // Memory must fit 32 unsigned bits: 4294967295 is taken, one more is refused, and null means
  // unset. In the positional form the reported length is the index of the first required element
  // that is absent, not the number given: five elements leave out componentPack and the memory,
  // which may be absent, and fail at index 7, files. Eight elements are enough, since the last
  // four have defaults.
  expect_text_cases<StoredRemoteModpack>({
      {R"({"versionId": "7", "label": "L", "gameVersion": "g", "loader": ["Forge", "1"], "rules": []})",
       "missing field `files`"},
      {R"({"label": "L"})", "missing field `versionId`"},
      {remote_with(R"(, "recommendedMemoryMb": 4294967295)"), "ok"},
      {remote_with(R"(, "recommendedMemoryMb": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {remote_with(R"(, "recommendedMemoryMb": -1)"), "invalid value: integer `-1`, expected u32"},
      {remote_with(R"(, "recommendedMemoryMb": 2048.5)"), "invalid type: floating point `2048.5`, expected u32"},
      {remote_with(R"(, "recommendedMemoryMb": null)"), "ok"},
      {remote_with(R"(, "components": [{"uid": "net.minecraft", "version": "1.20.1"}])"), "ok"},
      {remote_with(R"(, "components": {"net.minecraft": "1"})"), "invalid type: map, expected a sequence"},
      {R"(["7", "L", "g", ["Forge", "1"], null])", "invalid length 7, expected struct StoredRemoteModpack with 12 elements"},
      {R"(["7", "L", "g", ["Forge", "1"], null, null, null, []])", "ok"},
      {R"(["7", "L", "g"])", "invalid length 3, expected struct StoredRemoteModpack with 12 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct StoredRemoteModpack"},
  });
  // The component list keeps the order of the text, "b" before "a"; it is neither sorted nor
  // turned into a map, which is also why an object is refused above.
  const auto listed =
      read_ok<StoredRemoteModpack>(remote_with(R"(, "components": [{"uid": "b", "version": "2"}, {"uid": "a", "version": "1"}])"));
  ASSERT_TRUE(listed.components);
  EXPECT_EQ(*listed.components, (std::vector<ComponentRef>{{"b", "2"}, {"a", "1"}}));
}

TEST(StoredComponentPackTest, KeptDocumentAndSettingsInByteOrder) {
  // The two members treat null in opposite ways. mmcPack has to be present but may be null, since
  // it is kept as an arbitrary document. instanceCfg may be absent, which gives an empty map, but
  // null is refused because it is not a map.
  expect_text_cases<StoredComponentPack>({
      {R"({})", "missing field `mmcPack`"},
      {R"({"mmcPack": null, "instanceCfg": null})", "invalid type: null, expected a map"},
      {R"([])", "invalid length 0, expected struct StoredComponentPack with 3 elements"},
  });
  expect_written(read_ok<StoredComponentPack>(R"({"mmcPack": null})"), R"({"mmcPack":null,"instanceCfg":{},"files":[]})");
  // The input has a repeated "b" and unsorted keys. The last value wins, giving "3", and the keys
  // inside both kept documents come out sorted, "components" before "formatVersion". The pack's
  // own members keep their fixed order, with mmcPack first although instanceCfg was read first.
  const auto pack = read_ok<StoredComponentPack>(
      R"({"instanceCfg": {"b": "1", "a": "2", "b": "3"}, "mmcPack": {"formatVersion": 1, "components": [{"uid": "x", "cachedName": "X"}]}})");
  EXPECT_EQ(*codec::encode_compact(pack),
            R"({"mmcPack":{"components":[{"cachedName":"X","uid":"x"}],"formatVersion":1},)"
            R"("instanceCfg":{"a":"2","b":"3"},"files":[]})");
}

TEST(StoredComponentPackTest, KeptDocumentsDeeperThanTheLimitAreRefused) {
  // Makes arrays nested to the given depth inside mmcPack; the enclosing object adds one more
  // level.
  const auto nested = [](int depth) {
    return R"({"mmcPack": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(text_outcome<StoredComponentPack>(nested(120)), "ok");
  EXPECT_EQ(text_outcome<StoredComponentPack>(nested(200)), "recursion limit exceeded");
  // The deep value sits in a member that the cached variant does not use, so skipping an unknown
  // member must respect the nesting limit too. The comparison covers just the start of the
  // message.
  const std::string deep_source = R"({"kind": "cached", "path": "x", "extra": )" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(text_outcome<StoredFileSource>(deep_source).rfind("recursion limit exceeded", 0), 0u);
}

TEST(StoredFileSourceTest, KindAnywhereAndTheVariantTexts) {
  // The tag may stand anywhere in an object but must come first in an array. Array lengths are
  // counted after the tag is taken off: ["listed", "e"] reports length 1 of 2, and ["cached", "a",
  // "b"] reports 2 where 1 is expected. The pack's field is version_id, so "versionId" counts as
  // unknown and the field as missing. Its range is signed 64-bit, so -1 passes and
  // 9223372036854775808 does not.
  expect_text_cases<StoredFileSource>({
      {R"({"path": "mods/a.jar", "kind": "cached"})", "ok"},
      {R"({"kind": "Cached", "path": "x"})",
       "unknown variant `Cached`, expected one of `download`, `archiveEntry`, `cached`, `pack`, `listed`"},
      {R"({"kind": "pack", "versionId": 12})", "missing field `version_id`"},
      {R"({"kind": "pack", "version_id": -1})", "ok"},
      {R"({"kind": "pack", "version_id": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind": "pack", "version_id": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"kind": "listed", "entry": "overrides/config/a.cfg"})", "missing field `exact`"},
      {R"({"kind": "listed", "entry": "e", "exact": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"kind": "archiveEntry"})", "missing field `archive`"},
      {R"({"kind": "archiveEntry", "archive": "a"})", "missing field `entry`"},
      {R"({"kind": "cached", "kind": "cached", "path": "x"})", "duplicate field `kind`"},
      {R"({"kind": "cached", "path": "x", "path": "y"})", "duplicate field `path`"},
      {R"({"path": "x"})", "missing field `kind`"},
      {R"(["cached", "C:/x/a.jar"])", "ok"},
      {R"([])", "missing field `kind`"},
      {R"(["cached"])", "invalid length 0, expected struct variant StoredFileSource::Cached with 1 element"},
      {R"(["listed", "e"])", "invalid length 1, expected struct variant StoredFileSource::Listed with 2 elements"},
      {R"(["cached", "a", "b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["listed", "e", true, 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"("cached")", "invalid type: string \"cached\", expected internally tagged enum StoredFileSource"},
      {R"(null)", "invalid type: null, expected internally tagged enum StoredFileSource"},
  });
  // The index follows the order of the variant's alternatives: download is 0, archiveEntry 1 and
  // cached 2. Reordering them would break this check even if the stored text stayed the same.
  EXPECT_EQ(read_ok<StoredFileSource>(R"({"path": "mods/a.jar", "kind": "cached"})").value.index(), 2u);
  // The tag is written first in each form, whatever its place in the text that was read.
  expect_written(StoredFileSource{StoredFileSource::Pack{-1}}, R"({"kind":"pack","version_id":-1})");
  expect_written(StoredFileSource{StoredFileSource::Listed{"e", true}}, R"({"kind":"listed","entry":"e","exact":true})");
  expect_written(StoredFileSource{StoredFileSource::ArchiveEntry{"/tmp/a.zip", "x"}},
                 R"({"kind":"archiveEntry","archive":"/tmp/a.zip","entry":"x"})",
                 "{\n  \"kind\": \"archiveEntry\",\n  \"archive\": \"/tmp/a.zip\",\n  \"entry\": \"x\"\n}");
  expect_written(StoredFileSource{StoredFileSource::Cached{"a"}}, R"({"kind":"cached","path":"a"})");
}

TEST(StoredFileSourceTest, DownloadKeepsItsParamAndDropsUnknownMembers) {
  // The tag comes last here, so the param is met before the reader knows which variant it belongs
  // to and has to be held until then.
  const auto source = read_ok<StoredFileSource>(
      R"({"extra": 1, "param": {"src": "https://example.org/a.jar", "dest": "/tmp/a.jar"}, "kind": "download"})");
  ASSERT_EQ(source.value.index(), 0u);
  const std::string written = *codec::encode_compact(source);
  // Just the beginning is fixed, because the param may write more members after "src". Reading the
  // text back and comparing the values covers the rest.
  EXPECT_EQ(written.rfind(R"({"kind":"download","param":{"src":"https://example.org/a.jar")", 0), 0u) << written;
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(read_ok<StoredFileSource>(written), source);
}

// The written form, "kind" first, is read from the text straight into the variant; what that
// reading cannot take is read again the general way, with the general texts and positions.
TEST(StoredFileSourceTest, KindFirstReadsAsTheGeneralReadingDoes) {
  const std::string download =
      R"({"kind": "download", "param": {"src": "https://example.org/a.jar", "dest": "/tmp/a.jar", "sha1": null}})";
  for (const std::string& text : {download,
                                  std::string(R"({"kind": "pack", "extra": {"a": [1, 2]}, "version_id": 4})"),
                                  std::string(R"({"kind": "listed", "exact": true, "entry": "overrides/x"})"),
                                  std::string(R"({"kind": "archiveEntry", "archive": "/tmp/a.zip", "entry": "e"})"),
                                  std::string(R"({"kind": "cached", "path": "a", "other": null})"),
                                  std::string(R"({"kind": "cached", "path": "a\u00e9"})")}) {
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text;
    StoredFileSource general;
    // Parsing to a value and decoding that gives the general result, which serves as the reference
    // for the reading straight from text.
    ASSERT_TRUE(codec::decode_value(*parsed, general)) << text;
    EXPECT_EQ(read_ok<StoredFileSource>(text), general) << text;
  }
  // A second "kind" is refused whether it repeats the first value or differs from it, and even
  // when it follows a complete variant, so the reading cannot stop once the fields it needs are
  // present.
  expect_text_cases<StoredFileSource>({
      {R"({"kind": "cached", "path": "x", "kind": "pack"})", "duplicate field `kind`"},
      {R"({"kind": "download", "param": {"src": "https://example.org/a"}, "kind": "download"})", "duplicate field `kind`"},
      {R"({"kind": "listed", "entry": "e", "entry": "f", "exact": true})", "duplicate field `entry`"},
      {R"({"kind": "listed", "exact": true})", "missing field `entry`"},
      {R"({"kind": "pack", "version_id": "4"})", "invalid type: string \"4\", expected i64"},
      {R"({"kind": 3, "path": "x"})", "invalid type: integer `3`, expected variant identifier"},
  });
  // Positions as the general reading gives them: a variant's failure at the object's end.
  EXPECT_EQ(text_outcome<StoredFileSource>(R"({"kind": "cached", "path": 5})", true),
            "invalid type: integer `5`, expected path string at line 1 column 29");
  EXPECT_EQ(text_outcome<StoredFileSource>("{\"kind\": \"cached\",\n \"path\": \"x\",\n \"path\": \"y\"}", true),
            "duplicate field `path` at line 3 column 13");
}

// Here the text is parsed to a value before decoding, and a value no longer knows where it stood
// in the text, so the messages are compared without line or column.
TEST(StoredFileSourceTest, ValueReaderGivesTheSameTextsWithoutPositions) {
  expect_value_cases<StoredFileSource>({
      {R"({"exact": false, "kind": "listed", "entry": "e"})", "ok"},
      {R"({"kind": "listed", "entry": "e"})", "missing field `exact`"},
      {R"(["cached", "a", "b"])", "invalid length 2, expected 1 element in sequence"},
  });
}

TEST(StoredRemoteFileTest, FlagsDefaultAndAreAlwaysWritten) {
  // Three of the five positional elements are enough, since both flags default to false. Stopping
  // after the key gives length 2, the index of the required source. The key may be positional as
  // well, with sha1 before size.
  expect_text_cases<StoredRemoteFile>({
      {R"({"path": "a", "source": {"kind": "cached", "path": "x"}})", "missing field `key`"},
      {R"({})", "missing field `path`"},
      {R"(["a", ["s", 1]])", "invalid length 2, expected struct StoredRemoteFile with 5 elements"},
      {R"(["a", ["s", 1], ["pack", 3]])", "ok"},
  });
  // The positional source ["pack", 3] is written back as an object with its tag, so positional
  // input is normalised on the first write.
  expect_written(read_ok<StoredRemoteFile>(R"({"path": "a", "key": {"sha1": "s", "size": 1}, "source": ["pack", 3]})"),
                 R"({"path":"a","key":{"sha1":"s","size":1},"source":{"kind":"pack","version_id":3},"disabled":false,"once":false})");
}

TEST(RemoteRuleTest, KindsStatesAndTheValueReader) {
  // Names are matched by exact letter case, so "Dir" is unknown. A kind may also be given as an
  // object with the name as its one key and null as the value, as in {"file": null}, which reads
  // the same as "file".
  expect_text_cases<RemoteRule>({
      {R"({"path": "config", "kind": "dir", "state": "ignore"})", "ok"},
      {R"({"path": "config", "kind": "Dir", "state": "ignore"})", "unknown variant `Dir`, expected `dir` or `file`"},
      {R"({"path": "config", "kind": {"file": null}, "state": "delete"})", "ok"},
      {R"({"path": "config", "kind": "file", "state": "keep"})", "unknown variant `keep`, expected `ignore` or `delete`"},
      {R"({"path": "config", "kind": "file"})", "missing field `state`"},
      {R"(["config", "file"])", "invalid length 2, expected struct RemoteRule with 3 elements"},
  });
  expect_text_cases<std::vector<RemoteRule>>({{"[]", "ok"}, {"{}", "invalid type: map, expected a sequence"}});
  // A rule with too many elements is reported by its full length, 4, in a wording of its own,
  // unlike one that is too short, which names the struct and its 3 elements.
  expect_value_cases<std::vector<RemoteRule>>({
      {R"([{"path": "config", "kind": "Dir", "state": "ignore"}])", "unknown variant `Dir`, expected `dir` or `file`"},
      {R"([["config", "file"]])", "invalid length 2, expected struct RemoteRule with 3 elements"},
      {R"([["config", "file", "ignore", 1]])", "invalid length 4, expected fewer elements in array"},
  });
  // Reads rules from an already parsed value, and the positional rule is written back in object
  // form. The parsed value is a temporary that lives until the end of this statement.
  auto rules = remote_rules_from_value(*json::parse(R"([["config", "dir", "ignore"]])"));
  ASSERT_TRUE(rules);
  EXPECT_EQ(*codec::encode_compact(*rules), R"([{"path":"config","kind":"dir","state":"ignore"}])");
}

TEST(RemoteMemberWritersTest, KeysThenArraysInPrettyForm) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  // The field writers add a key and its array to an object that is already open, so the caller
  // must begin and end that object itself. They can then be called in turn on one writer, which
  // places the commas and indentation between them.
  w.begin_object();
  // Empty lists are still written, as [] on the key's own line, while the single rule spreads its
  // members over indented lines.
  ASSERT_TRUE(serialize_files_field(w, "files", {}));
  ASSERT_TRUE(serialize_rules_field(w, {{"a", RuleKind::File, RuleState::Delete}}));
  ASSERT_TRUE(serialize_optional_field(w, {}));
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"files\": [],\n  \"rules\": [\n    {\n      \"path\": \"a\",\n      \"kind\": \"file\",\n"
            "      \"state\": \"delete\"\n    }\n  ],\n  \"optional\": []\n}");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
