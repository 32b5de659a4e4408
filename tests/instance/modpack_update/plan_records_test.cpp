// The records of an update plan: reading by both forms, the canonical compact bytes, and the
// log forms.

#include "instance/modpack_update/plan_records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "record_cases.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Reads the records of an update plan from JSON, both as objects and as positional arrays, and
// compares each outcome with an exact message. Records are then written and compared byte for
// byte, in compact form and in some cases indented too, so member order, nulls and escapes are all
// fixed. The two input forms treat missing members differently: an object may omit a nullable
// member that an array must still hold as null. The last test covers the text forms used for
// logging.
TEST(FileChangeRecordTest, ReadsObjectAndPositionalForms) {
  expect_text_cases<FileChange>({
      {R"({"path": "a", "kind": "update"})", "ok"},
      {R"({"path": "a", "kind": "rename"})",
       "unknown variant `rename`, expected one of `add`, `update`, `delete`, `disable`, `enable`, `retire`"},
      {R"({"path": "a", "kind": {"add": null}})", "ok"},
      {R"({"path": "a", "path": "b", "kind": "add"})", "duplicate field `path`"},
      {R"({"x": 1, "x": [2], "path": "a", "kind": "add"})", "ok"},
      {R"({"kind": "add"})", "missing field `path`"},
      {R"({})", "missing field `path`"},
      {R"({"path": "a", "kind": "add", "localSize": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"path": "a", "kind": "add", "localSize": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"path": "a", "kind": "add", "restored": null})", "invalid type: null, expected a boolean"},
      {R"(["a", "add"])", "invalid length 2, expected struct FileChange with 5 elements"},
      {R"(["a", "add", null])", "invalid length 3, expected struct FileChange with 5 elements"},
      {R"(["a", "add", null, null])", "ok"},
      {R"(["a", "add", null, 3, true])", "ok"},
      {R"(["a", "add", null, 3, true, 1])", "trailing characters"},
      {R"("a")", "invalid type: string \"a\", expected struct FileChange"},
  });
  // With the flag set, the outcome also carries the position. Column 29 is the sixth element, the
  // 1 that follows true: reading stops at the first value beyond the five members.
  EXPECT_EQ(text_outcome<FileChange>(R"(["a", "add", null, 3, true, 1])", true),
            "trailing characters at line 1 column 29");
}

TEST(FileChangeRecordTest, CanonicalCompactFormLeavesOutRestoredWhenFalse) {
  const FileChange bare = read_ok<FileChange>(R"({"path": "a", "kind": "update"})");
  EXPECT_EQ(bare, (FileChange{"a", ChangeKind::Update, std::nullopt, std::nullopt, false}));
  // An absent remote and local size are written as null, whereas restored disappears when false.
  // Dropping the nulls or adding the flag would change the bytes.
  expect_written(bare, R"({"path":"a","kind":"update","remote":null,"localSize":null})",
                 "{\n  \"path\": \"a\",\n  \"kind\": \"update\",\n  \"remote\": null,\n  \"localSize\": null\n}");
  // An explicit false in the input must give the same bytes as no flag, so the written form does
  // not depend on how the input spelled it.
  EXPECT_EQ(*codec::encode_compact(read_ok<FileChange>(R"({"path": "a", "kind": "update", "restored": false})")),
            *codec::encode_compact(bare));
  // The size is the largest 64-bit unsigned value. It has to be written as an integer, since a
  // double would round it up to 18446744073709551616. The local size of 0 must appear as 0,
  // because null means that it is absent.
  const FileChange full{"mods/\"é\".jar", ChangeKind::Retire, FileKey{"ab", 18446744073709551615ULL}, 0, true};
  expect_written(full,
                 "{\"path\":\"mods/\\\"\xC3\xA9\\\".jar\",\"kind\":\"retire\",\"remote\":{\"sha1\":\"ab\","
                 "\"size\":18446744073709551615},\"localSize\":0,\"restored\":true}");
  EXPECT_EQ(*codec::encode_compact(std::vector<FileChange>{}), "[]");
  const FileChange control{"a\x01\x1f\b\f\r\t\n\\/\x7f", ChangeKind::Add, std::nullopt, std::nullopt, false};
  EXPECT_EQ(*codec::encode_compact(control),
            "{\"path\":\"a\\u0001\\u001f\\b\\f\\r\\t\\n\\\\/\x7f\",\"kind\":\"add\",\"remote\":null,\"localSize\":null}");
}

TEST(FileKeyRecordTest, SizeRangeAndExtraKeys) {
  // 18446744073709551616 is one more than a 64-bit unsigned integer can hold, so the number is
  // read as floating point and fails as a wrong type. -1 is still an integer and fails as a wrong
  // value, which is why the two messages differ.
  expect_text_cases<FileKey>({
      {R"({"sha1": "x", "size": 18446744073709551615})", "ok"},
      {R"({"sha1": "x", "size": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"sha1": "x", "size": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"sha1": "x", "size": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"sha1": "x"})", "missing field `size`"},
      {R"(["x"])", "invalid length 1, expected struct FileKey with 2 elements"},
      {R"(null)", "invalid type: null, expected struct FileKey"},
  });
  // Members may come in any order and unknown ones are dropped, but writing puts sha1 first again.
  expect_written(read_ok<FileKey>(R"({"size": 5, "extra": {"a": [1]}, "sha1": "x"})"), R"({"sha1":"x","size":5})");
}

TEST(ConflictRecordTest, HunksAreRequiredAndDisabledFlagsMayBeLeftOff) {
  // Objects may omit everything here except path, kind and hunks. In an array the three keys must
  // be present, if only as null, so three elements fail at index 3, the local key. With five
  // elements both disabled flags fall back to their default and hunks, at index 7, is the first
  // one missing. That is why inputs of five and of seven elements both report length 7.
  expect_text_cases<Conflict>({
      {R"({"path": "a", "kind": "remanage", "baseline": null, "local": null, "remote": null,
           "remoteDisabled": true, "localDisabled": false})",
       "missing field `hunks`"},
      {R"({"path": "a", "kind": "remanage", "hunks": []})", "ok"},
      {R"({"path": "a", "kind": "Remanage", "hunks": []})",
       "unknown variant `Remanage`, expected one of `modifiedLocallyChangedRemotely`, "
       "`modifiedLocallyRemovedRemotely`, `deletedLocallyChangedRemotely`, `unmanagedFileInTheWay`, `remanage`"},
      {R"(["a", "remanage", null])", "invalid length 3, expected struct Conflict with 8 elements"},
      {R"(["a", "remanage", null, null, null])", "invalid length 7, expected struct Conflict with 8 elements"},
      {R"(["a", "remanage", null, null, null, true, null])", "invalid length 7, expected struct Conflict with 8 elements"},
      {R"(["a", "remanage", null, null, null, null, null, []])", "ok"},
      {R"(["a", "remanage", null, null, null, null, null, [], 0])", "trailing characters"},
  });
  const Conflict c = read_ok<Conflict>(R"(["a", "remanage", null, null, null, null, null, []])");
  // Nulls in the array read as empty optionals, the same as a record whose nullable members were
  // never set.
  EXPECT_EQ(c, (Conflict{"a", ConflictKind::Remanage, {}, {}, {}, {}, {}, {}}));
  // Unset disabled flags are written as null, unlike the restored flag of a file change, which is
  // left out when false.
  expect_written(c,
                 R"({"path":"a","kind":"remanage","baseline":null,"local":null,"remote":null,)"
                 R"("remoteDisabled":null,"localDisabled":null,"hunks":[]})");
  // The three keys have different sizes and the two flags opposite values, so swapped members
  // would show in the output. Start and end are both 4 and the base list is empty: the conflict
  // covers no base lines, only the differing local and remote text.
  Conflict merged{"config/a.cfg", ConflictKind::ModifiedLocallyChangedRemotely, FileKey{"b", 1}, FileKey{"l", 2},
                  FileKey{"r", 3}, false, true, {MergeConflict{4, 4, {}, {"x"}, {"y"}}}};
  expect_written(merged,
                 R"({"path":"config/a.cfg","kind":"modifiedLocallyChangedRemotely","baseline":{"sha1":"b","size":1},)"
                 R"("local":{"sha1":"l","size":2},"remote":{"sha1":"r","size":3},"remoteDisabled":false,)"
                 R"("localDisabled":true,"hunks":[{"baseStart":4,"baseEnd":4,"base":[],"local":["x"],"remote":["y"]}]})",
                 "{\n  \"path\": \"config/a.cfg\",\n  \"kind\": \"modifiedLocallyChangedRemotely\",\n"
                 "  \"baseline\": {\n    \"sha1\": \"b\",\n    \"size\": 1\n  },\n"
                 "  \"local\": {\n    \"sha1\": \"l\",\n    \"size\": 2\n  },\n"
                 "  \"remote\": {\n    \"sha1\": \"r\",\n    \"size\": 3\n  },\n"
                 "  \"remoteDisabled\": false,\n  \"localDisabled\": true,\n  \"hunks\": [\n    {\n"
                 "      \"baseStart\": 4,\n      \"baseEnd\": 4,\n      \"base\": [],\n      \"local\": [\n"
                 "        \"x\"\n      ],\n      \"remote\": [\n        \"y\"\n      ]\n    }\n  ]\n}");
}

TEST(MergeConflictRecordTest, AllFiveMembersRequired) {
  // None of the five members has a default here, but an empty list counts as present. A wrong
  // element inside a list is reported by its own type, not by the name of the list.
  expect_text_cases<MergeConflict>({
      {R"({"baseStart": 1, "baseEnd": 1, "base": [], "local": [], "remote": []})", "ok"},
      {R"({"baseEnd": 1, "base": [], "local": [], "remote": []})", "missing field `baseStart`"},
      {R"([1, 2, ["a"], [], []])", "ok"},
      {R"([1, 2, ["a"], []])", "invalid length 4, expected struct MergeConflict with 5 elements"},
      {R"({"baseStart": 1, "baseEnd": 1, "base": [1], "local": [], "remote": []})",
       "invalid type: integer `1`, expected a string"},
  });
}

TEST(ComponentAndLoaderChangeTest, NullableVersionsAndRequiredLoaders) {
  // Either version may be null. An object may leave "to" out, but the array form needs the third
  // element even though null would do, so two elements are refused.
  expect_text_cases<ComponentChange>({
      {R"({"uid": "net.minecraft", "from": "1.20"})", "ok"},
      {R"(["u", null, "1"])", "ok"},
      {R"(["u", null])", "invalid length 2, expected struct ComponentChange with 3 elements"},
  });
  // The version that was left out comes back as an explicit null.
  expect_written(read_ok<ComponentChange>(R"({"uid": "u", "from": "1.20"})"), R"({"uid":"u","from":"1.20","to":null})");
  expect_written(ComponentChange{"u", std::nullopt, "1.2"}, R"({"uid":"u","from":null,"to":"1.2"})");

  // Null stands for no loader change, but once a change is given both sides are required. Each
  // side may use its own form: the last case has an array for the old loader and an object for the
  // new one. An unknown loader type is reported from inside the nested record.
  expect_text_cases<std::optional<LoaderChange>>({
      {R"(null)", "ok"},
      {R"({"from": {"type": "Fabric", "version": "0.15"}})", "missing field `to`"},
      {R"({"from": {"type": "fabric", "version": ""}, "to": ["Forge", "1"]})",
       "unknown variant `fabric`, expected one of `Unknown`, `Fabric`, `Forge`, `LegacyForge`, `NeoForge`, "
       "`LiteLoader`, `Quilt`"},
      {R"([["Fabric", "1"], {"type": "Quilt", "version": "2"}])", "ok"},
  });
  EXPECT_EQ(read_ok<std::optional<LoaderChange>>("null"), std::nullopt);
  expect_written(LoaderChange{{ModLoaderType::Fabric, "0.15"}, {ModLoaderType::NeoForge, "21.1"}},
                 R"({"from":{"type":"Fabric","version":"0.15"},"to":{"type":"NeoForge","version":"21.1"}})");
}

TEST(ConflictResolutionTest, ReadFromParsedArguments) {
  // A choice is either a plain string or an object with exactly one key whose value is null. No
  // keys and two keys give the same message, and a value other than null is refused even when the
  // name is known.
  expect_value_cases<ConflictResolution>({
      {R"("keepLocal")", "ok"},
      {R"({"takeRemote": null})", "ok"},
      {R"("keep")", "unknown variant `keep`, expected `keepLocal` or `takeRemote`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"keepLocal": null, "takeRemote": null})", "invalid value: map, expected map with a single key"},
      {R"({"keepLocal": 1})", "invalid type: integer `1`, expected unit"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
  });
  // The log names start with a capital, whereas the JSON names accepted above start in lower case,
  // so one cannot stand in for the other.
  EXPECT_EQ(conflict_resolution_log_name(ConflictResolution::KeepLocal), "KeepLocal");
  EXPECT_EQ(conflict_resolution_log_name(ConflictResolution::TakeRemote), "TakeRemote");
  EXPECT_EQ(conflict_kind_log_name(ConflictKind::UnmanagedFileInTheWay), "UnmanagedFileInTheWay");
}

TEST(OptionalFileRecordTest, ObjectAndArrayFormsReadTheSame) {
  expect_text_cases<OptionalFile>({
      {R"({"key": "k", "path": "p"})", "missing field `name`"},
      {R"(["k", "p"])", "invalid length 2, expected struct OptionalFile with 3 elements"},
  });
  // The object lists its members in reverse and still equals the array, because only the array
  // form depends on position: key, path, name.
  EXPECT_EQ(read_ok<OptionalFile>(R"(["k", "p", "n"])"), read_ok<OptionalFile>(R"({"name": "n", "path": "p", "key": "k"})"));
  expect_written(std::vector<OptionalFile>{{"k", "p", "n"}}, R"([{"key":"k","path":"p","name":"n"}])",
                 "[\n  {\n    \"key\": \"k\",\n    \"path\": \"p\",\n    \"name\": \"n\"\n  }\n]");
}

TEST(PlanLogTextTest, KeysAndLoaderChanges) {
  // Quotes inside a value are escaped in the log text, so a hash containing one stays readable as
  // a single string. An absent key prints as None.
  EXPECT_EQ(file_key_log_text(FileKey{"ab\"c", 5}), R"(FileKey { sha1: "ab\"c", size: 5 })");
  EXPECT_EQ(file_key_log_text(std::optional<FileKey>()), "None");
  // An empty version is printed as an empty pair of quotes, not left out.
  EXPECT_EQ(baseline_loader_debug_text({ModLoaderType::Fabric, ""}), R"(BaselineLoader { loader_type: Fabric, version: "" })");
  EXPECT_EQ(baseline_loader_debug_text({ModLoaderType::NeoForge, "2\"1"}),
            R"(BaselineLoader { loader_type: NeoForge, version: "2\"1" })");
  const LoaderChange change{{ModLoaderType::Forge, "1"}, {ModLoaderType::NeoForge, "2"}};
  // A present loader change is wrapped in Some(...), while the plain key above is printed without
  // a wrapper.
  EXPECT_EQ(loader_change_debug_text(std::optional<LoaderChange>(change)),
            R"(Some(LoaderChange { from: BaselineLoader { loader_type: Forge, version: "1" }, )"
            R"(to: BaselineLoader { loader_type: NeoForge, version: "2" } }))");
  EXPECT_EQ(loader_change_debug_text(std::optional<LoaderChange>()), "None");
  // Loaders that differ only in version must give different texts, so a version change remains
  // visible in the log.
  EXPECT_NE(baseline_loader_debug_text({ModLoaderType::Forge, "1"}), baseline_loader_debug_text({ModLoaderType::Forge, "2"}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
