// The texts a plan's conflicts need, against the HTTPS channel fake: the installed channel
// version serving its files from a pack of stored entries made here, a lost text baseline
// fetched again and stored under its SHA-1, every way that recovery fails (warned, answering
// false), and the target's texts of files edited on both sides (only mergeable ones, by path,
// without binary or non-UTF-8 texts), after which no scratch folder is left.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/channel_download_fakes.hpp"
#include "instance/modpack_update/plan/text_baselines.hpp"
#include "instance/modpack_update/sources/campus_pack_source.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "utils/url/url.hpp"
#include "utils/zip/crc32.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using modpack_update::testing::key_of;
using modpack_update::testing::write;
using test::http::json_reply;
using test::http::status_reply;

// Drives recover_text_baselines and fetch_remote_conflict_texts through fake servers: community
// answers the version and locate requests and records them, and storage hands out the file bytes.
// A test first routes what it needs with serve_installed or serve_pack, then calls recover or
// remote_texts, which run the operation to its end. It then checks the answer, the requests sent,
// the warnings logged and what is left under .olvex-update. Tests that count log lines clear
// LogLines beforehand, so that only their own lines are counted.
constexpr const char* kInstalledVersionPath = "/api/modpacks/versions/42";
constexpr const char* kInstalledLocatePath = "/api/modpacks/versions/42/locate";
constexpr const char* kBaselineRecoveryWarning = "cannot recover modpack text baseline: ";

// A file of the served channel version: the content its manifest lists and the bytes its pack
// entry holds (the same unless a test corrupts them).
struct TextPackFile {
  std::string path;
  std::string listed;
  std::optional<std::string> served = std::nullopt;
};

// The key is computed from the content, so the entry matches a served file only when that file
// lists the very same bytes. The remaining members keep their defaults.
BaselineFile text_baseline_file(const std::string& path, const std::string& content) {
  const FileKey key = key_of(content);
  return BaselineFile{path, key.sha1, key.size};
}

// The default kind is the one whose remote text is fetched for merging; tests pass another kind to
// show that it is left out.
Conflict text_conflict_on(const std::string& path, ConflictKind kind = ConflictKind::ModifiedLocallyChangedRemotely) {
  Conflict conflict;
  conflict.path = path;
  conflict.kind = kind;
  return conflict;
}

class TextBaselinesTest : public modpack_update::testing::ChannelDownloadFakesTest {
 protected:
  TextBaselinesTest() {
    start_task_monitor(dir_.path() / "tasks");
    view_.directory = dir_.path() / "versions" / "pack";
    // The version id 42 has to agree with the two API paths at the top, as the routes are
    // registered under those fixed paths.
    view_.origin = InstanceOrigin{OriginPlatform::Campus, "kelm/pack", "42", "1.20.1", ModLoaderType::Fabric, true, {}};
    view_.instance.id = "pack";
    view_.instance.name = "Pack";
    // A copy of the origin. Tests that change the platform or version id change view_.origin
    // alone, and the recovery follows that one.
    view_.instance.origin = view_.origin;
    view_.instance.version_path = view_.directory;
    fs::create_directories(view_.directory);
  }

  ModpackJobContext context() {
    return ModpackJobContext{handle(), "pack", std::chrono::steady_clock::now(), nullptr, std::nullopt, std::nullopt};
  }

  // The files in one pack of stored entries on the object storage, and the locate answer
  // naming where each listed SHA-1 lies in it.
  void serve_pack(const std::vector<TextPackFile>& files) {
    std::string pack;
    std::string entries;
    for (const TextPackFile& file : files) {
      // value_or returns a temporary; binding it to a const reference keeps it alive until the end
      // of this loop pass.
      const std::string& bytes = file.served.value_or(file.listed);
      if (!entries.empty()) entries += ",";
      // The entry is keyed by the SHA-1 of the listed content, while its sizes and CRC-32 describe
      // the bytes really served. Corrupted bytes therefore agree with their entry in size and
      // checksum, and only the SHA-1 gives them away. The offset is the pack's length so far:
      // after a first file of 6 bytes the second one starts at 6.
      entries += "\"" + test::sha1_hex(file.listed) + "\":{\"pack\":7,\"data_offset\":" + std::to_string(pack.size()) +
                 ",\"compress_type\":0,\"compressed_size\":" + std::to_string(bytes.size()) +
                 ",\"size\":" + std::to_string(bytes.size()) +
                 ",\"crc32\":" + std::to_string(utils::zip::crc32_update(0, bytes.data(), bytes.size())) + "}";
      // Appended only after the entry is written, since the entry takes the pack's size before
      // this file as its offset.
      pack += bytes;
    }
    storage.route("/packs/p7", test::http::static_file(pack));
    community.route(kInstalledLocatePath, json_reply(R"({"packs":[{"id":7,"url":")" + storage_url("/packs/p7") +
                                            R"(","method":"GET","headers":{}}],"entries":{)" + entries + "}}"));
  }

  // Version 42 of the channel with these files, all in its pack.
  void serve_installed(const std::vector<TextPackFile>& files) {
    std::string listed;
    for (const TextPackFile& file : files) {
      if (!listed.empty()) listed += ",";
      const FileKey key = key_of(file.listed);
      // Path and digest are put into the JSON without escaping, so test paths must not contain
      // quotes or backslashes. Size and SHA-1 come from the listed content even when the pack
      // serves something else.
      listed += R"({"path":")" + file.path + R"(","size":)" + std::to_string(key.size) + R"(,"sha1":")" + key.sha1 +
                R"(","source":{"kind":"pack"}})";
    }
    community.route(kInstalledVersionPath, json_reply(R"({"id":42,"version_number":"1.4.0","game_version":"1.20.1",
      "loader_type":"fabric","loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[)" +
                                             listed + "]}}"));
    // This routes the locate path too, so a test that wants the locate request to fail must set
    // its own route after this call.
    serve_pack(files);
  }

  bool recover(const std::vector<BaselineFile>& files, const std::vector<Conflict>& conflicts) {
    ModpackBaseline baseline;
    baseline.files = files;
    const ModpackJobContext progress = context();
    // baseline and progress are locals of this function, so they stay alive until run has brought
    // the recovery to its answer.
    return run(recover_text_baselines(handle(), view_, baseline, conflicts, progress));
  }

  utils::Result<RemoteConflictTexts, std::string> remote_texts(const std::vector<Conflict>& conflicts,
                                                                std::vector<StoredRemoteFile> files) {
    sources::RemoteModpack remote;
    remote.record.files = std::move(files);
    // The locator is stored under 42, the number that packed() writes into a file's source; a
    // packed file with another number would find no locator here. It is made for version 42 as
    // well, so its requests reach the routed locate path.
    remote.locators.emplace(42, packs::make_pack_locator(handle(), 42));
    const ModpackJobContext progress = context();
    return run(fetch_remote_conflict_texts(view_, conflicts, remote, progress));
  }

  std::optional<std::string> base_copy(const std::string& content) {
    auto read = read_base_copy(view_.directory, test::sha1_hex(content));
    // A failed read and a copy that does not exist both become nullopt. EXPECT_FALSE on the result
    // therefore says that no copy can be read, not which of the two is the case.
    if (!read || !*read) return std::nullopt;
    return **read;
  }
  void keep_base_copy(const std::string& content) {
    // The file name is derived from the content's own SHA-1, so the copy is found by a baseline
    // entry made from the same content.
    write(base_copy_path(view_.directory, test::sha1_hex(content)), content);
  }

  // The workspace entries a step may leave behind only by a fault.
  std::vector<std::string> scratch_left() const {
    std::vector<std::string> names;
    const fs::path work = view_.directory / ".olvex-update";
    // directory_iterator throws on a missing folder, and several tests end without the workspace
    // ever being made, so its absence counts as nothing left.
    if (!fs::exists(work)) return names;
    for (const auto& entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename().string();
      // The preview folder has one fixed name, while recovery folders are matched by prefix: rfind
      // with position 0 can only match at the start of the name. Other workspace entries, such as
      // stored baselines, are allowed to stay and are not reported.
      if (name == kRemotePreviewFolder || name.rfind(kBaseRecoveryFolderPrefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // The pack file at a path of the target version.
  static StoredRemoteFile packed(const std::string& path, const std::string& content) {
    return StoredRemoteFile{path, key_of(content), StoredFileSource{StoredFileSource::Pack{42}}, false, false};
  }
  StoredRemoteFile cached(const std::string& path, const std::string& content) {
    // The counter gives every copy its own file (copies/0, copies/1 and so on), so two files with
    // the same name or content never share one, and removing one copy leaves the others in place.
    const fs::path copy = dir_.path() / "copies" / std::to_string(copies_++);
    write(copy, content);
    return StoredRemoteFile{path, key_of(content), StoredFileSource{StoredFileSource::Cached{copy}}, false, false};
  }

  test::TempDir dir_{"olvex-text-baselines"};
  LinkedInstance view_;
  int copies_ = 0;
};

TEST_F(TextBaselinesTest, WhichBaselineFilesNeedTheirTextFetchedAgain) {
  const std::string text = "a = 1\n";
  // All cases share this one content and so this one path; they differ in what stands there.
  const fs::path base = base_copy_path(view_.directory, test::sha1_hex(text));
  struct Case {
    const char* what;
    std::string path;
    std::vector<Conflict> conflicts;
    std::function<void()> base_copy;  // how the stored copy stands
    bool expected;
  };
  const auto missing = [] {};
  const auto present = [&] { write(base, text); };
  const auto folder = [&] { fs::create_directories(base); };
  // A link to itself cannot be opened (even by root): the copy is unreadable.
  const auto unreadable = [&] {
    fs::create_directories(base.parent_path());
    // The link's target is the bare file name, which is resolved in the link's own folder, so the
    // link leads back to itself. The parent folder has to exist first, as creating a link does not
    // make it.
    fs::create_symlink(base.filename(), base);
  };
  // A file needs recovery when a conflict names exactly its path, its name counts as text and its
  // copy cannot be read. The extension is compared without regard to case, so A.TOML is text, but
  // the path is not: a conflict on config/A.toml does nothing for config/a.toml. The kind of
  // conflict does not matter.
  const std::vector<Case> cases = {
      {"lost", "config/a.toml", {text_conflict_on("config/a.toml")}, missing, true},
      {"the extension in capitals", "config/A.TOML", {text_conflict_on("config/A.TOML")}, missing, true},
      {"a conflict of another kind", "config/a.toml", {text_conflict_on("config/a.toml", ConflictKind::UnmanagedFileInTheWay)},
       missing, true},
      {"a folder in the copy's place", "config/a.toml", {text_conflict_on("config/a.toml")}, folder, true},
      {"an unreadable copy", "config/a.toml", {text_conflict_on("config/a.toml")}, unreadable, true},
      {"a copy that reads", "config/a.toml", {text_conflict_on("config/a.toml")}, present, false},
      {"not text by its name", "mods/a.jar", {text_conflict_on("mods/a.jar")}, missing, false},
      {"no conflict", "config/a.toml", {}, missing, false},
      {"a conflict on another path", "config/a.toml", {text_conflict_on("config/b.toml"), text_conflict_on("config/A.toml")},
       missing, false},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Clears what the previous case put at the shared path before the next one sets up its own
    // state. The error code overload is used so that a failed removal is ignored and does not
    // throw.
    fs::remove_all(view_.directory / ".olvex-update", ignored);
    c.base_copy();
    EXPECT_EQ(needs_text_baseline_recovery(BaselineFile{c.path, test::sha1_hex(text), text.size()}, c.conflicts, view_),
              c.expected)
        << c.what;
  }
}

TEST_F(TextBaselinesTest, ALostBaselineIsFetchedFromTheInstalledVersionAndStored) {
  const std::string lost = "[client]\nfov = 90\n";
  const std::string kept = "lang:en_us\n";
  const std::string jar = "PK jar";
  const std::string quiet = "quiet = true\n";
  // One file for each outcome: lost.toml has a conflict and no copy, options.txt has its copy,
  // a.jar is not text, and quiet.ini has no conflict. All four are served, so a missing copy
  // afterwards means it was not asked for, not that it could not be had.
  serve_installed({{"config/lost.toml", lost}, {"options.txt", kept}, {"mods/a.jar", jar}, {"config/quiet.ini", quiet}});
  keep_base_copy(kept);
  const std::vector<BaselineFile> files = {text_baseline_file("config/lost.toml", lost), text_baseline_file("options.txt", kept),
                                           text_baseline_file("mods/a.jar", jar), text_baseline_file("config/quiet.ini", quiet)};
  const std::vector<Conflict> conflicts = {text_conflict_on("config/lost.toml"), text_conflict_on("options.txt"),
                                           text_conflict_on("mods/a.jar")};
  LogLines::get().clear();

  EXPECT_TRUE(recover(files, conflicts));
  EXPECT_EQ(base_copy(lost), lost);
  EXPECT_FALSE(base_copy(jar));
  EXPECT_FALSE(base_copy(quiet));
  // Only the lost file's content is asked where it lies.
  const auto asked = community.requests();
  // The version's record is asked first, then where the content lies. The pack bytes come from
  // storage, so they do not appear in this list.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target, kInstalledVersionPath);
  EXPECT_EQ(asked[1].target, kInstalledLocatePath);
  EXPECT_NE(asked[1].body.find(test::sha1_hex(lost)), std::string::npos) << asked[1].body;
  for (const std::string& other : {kept, jar, quiet}) {
    EXPECT_EQ(asked[1].body.find(test::sha1_hex(other)), std::string::npos) << asked[1].body;
  }
  EXPECT_EQ(LogLines::get().with("modpack progress: instance=pack stage=Locating").size(), 1u);
  EXPECT_TRUE(LogLines::get().with(kBaselineRecoveryWarning).empty());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});

  // Now stored, nothing is lost: no request and no scratch folder.
  community.clear_requests();
  // False here means that nothing new was stored, not that something failed. The answer tells the
  // caller whether the baselines changed.
  EXPECT_FALSE(recover(files, conflicts));
  EXPECT_TRUE(community.requests().empty());
  EXPECT_FALSE(fs::exists(view_.directory / ".olvex-update" / "remote-preview"));
}

TEST_F(TextBaselinesTest, OnlyAChannelInstanceWithAnInstalledVersionRecovers) {
  const std::string lost = "a = 1\n";
  // The version is served in full, so the false answers below come from the instance's origin and
  // not from a missing route.
  serve_installed({{"config/a.toml", lost}});
  for (const OriginPlatform platform : {OriginPlatform::Modrinth, OriginPlatform::Curseforge, OriginPlatform::Local}) {
    view_.origin.platform = platform;
    EXPECT_FALSE(recover({text_baseline_file("config/a.toml", lost)}, {text_conflict_on("config/a.toml")}));
  }
  // Set back to the channel's platform first; otherwise the platform would still be the reason for
  // the refusal and the empty version id would go untested.
  view_.origin.platform = OriginPlatform::Campus;
  view_.origin.version_id = "";
  EXPECT_FALSE(recover({text_baseline_file("config/a.toml", lost)}, {text_conflict_on("config/a.toml")}));
  EXPECT_TRUE(community.requests().empty());
  EXPECT_FALSE(base_copy(lost));
  // The check on the origin comes before any work on disk, so not even the workspace folder is
  // made.
  EXPECT_FALSE(fs::exists(view_.directory / ".olvex-update"));
}

TEST_F(TextBaselinesTest, ThePlatformsOtherContentForAPathIsNotTakenAsItsBaseline) {
  const std::string lost = "a = 1\n";
  // Same path and same size (6 bytes), but another SHA-1. The recovery must go by the digest: a
  // baseline taken from these bytes would make a later merge compare against a text that was never
  // installed.
  serve_installed({{"config/a.toml", "a = 2\n"}});
  LogLines::get().clear();
  EXPECT_FALSE(recover({text_baseline_file("config/a.toml", lost)}, {text_conflict_on("config/a.toml")}));
  EXPECT_FALSE(base_copy(lost));
  EXPECT_FALSE(base_copy("a = 2\n"));
  // Differing content is an ordinary outcome, not a failure, so no warning is expected.
  EXPECT_TRUE(LogLines::get().with(kBaselineRecoveryWarning).empty());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

TEST_F(TextBaselinesTest, EveryFailureIsWarnedAndAnswersFalse) {
  const std::string lost = "a = 1\n";
  // The length is given because the text contains a NUL byte; without it the string would end
  // after the 4 characters before that byte.
  const std::string binary("a = \0\n", 6);
  struct Case {
    const char* what;
    std::string version_id;
    std::function<void()> serve;
    std::string path;
    std::string content;
    std::string warning;  // the start of the failure's text
  };
  // The cases fail one step further each time: reading the version id, asking for the version,
  // locating the content, verifying the pack's bytes, and accepting the result as text. Each
  // expected warning names the failure of its own step.
  const std::vector<Case> cases = {
      {"an installed version id that is no number", "17a", [] {}, "config/a.toml", lost,
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"the installed version gone", "42", [&] { community.route(kInstalledVersionPath, status_reply(404)); }, "config/a.toml",
       lost, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
      {"the channel failing", "42", [&] { community.route(kInstalledVersionPath, status_reply(400)); }, "config/a.toml", lost,
       "HTTP status client error (400"},
      {"the locate request refused", "42",
       [&] {
         serve_installed({{"config/a.toml", lost}});
         // Placed after serve_installed, which sets a working locate answer that this one has to
         // replace.
         community.route(kInstalledLocatePath, status_reply(400));
       },
       "config/a.toml", lost, "HTTP status client error (400"},
      {"the pack holding other bytes", "42",
       [&] { serve_installed({{"config/a.toml", lost, std::string("a = 9\n")}}); }, "config/a.toml", lost,
       "MODPACK_UPDATE_VERIFY_FAILED"},
      {"a content that is no mergeable text", "42", [&] { serve_installed({{"config/a.toml", binary}}); },
       "config/a.toml", binary, "invalid text baseline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.origin.version_id = c.version_id;
    // A channel version never changes, so its prepared record is kept: each case starts afresh.
    fs::remove_all(view_.directory / ".olvex-update");
    c.serve();
    // Cleared in every round, so the count of one warning below belongs to this case alone.
    LogLines::get().clear();
    EXPECT_FALSE(recover({text_baseline_file(c.path, c.content)}, {text_conflict_on(c.path)}));
    const auto warned = LogLines::get().with(kBaselineRecoveryWarning);
    // An ASSERT, because the next line reads warned[0].
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(std::string(kBaselineRecoveryWarning) + c.warning), std::string::npos) << warned[0];
    EXPECT_FALSE(base_copy(c.content));
    EXPECT_EQ(scratch_left(), std::vector<std::string>{});
  }
}

TEST_F(TextBaselinesTest, ABaselineStoredBeforeALaterFailureStaysAndIsReported) {
  const std::string good = "a = 1\n";
  const std::string binary("b = \0\n", 6);
  // Both files are served correctly. The first one is stored, then the NUL byte in the second ends
  // the step with a warning, so the answer is true and a warning is logged in the same run.
  serve_installed({{"config/a.toml", good}, {"config/b.toml", binary}});
  LogLines::get().clear();
  // The plan must be made again: what it can merge changed with the stored baseline.
  EXPECT_TRUE(recover({text_baseline_file("config/a.toml", good), text_baseline_file("config/b.toml", binary)},
                      {text_conflict_on("config/a.toml"), text_conflict_on("config/b.toml")}));
  EXPECT_EQ(base_copy(good), good);
  EXPECT_FALSE(base_copy(binary));
  EXPECT_EQ(LogLines::get().with(std::string(kBaselineRecoveryWarning) + "invalid text baseline").size(), 1u);
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

TEST_F(TextBaselinesTest, RemoteTextsOfFilesEditedOnBothSides) {
  // The limit is inclusive: a text of exactly this size is fetched, and one byte more is left out.
  // Parentheses are needed in these two constructors, as braces would build a string from a list
  // of characters.
  const std::string exact(kRemoteConflictTextLimit, 'e');
  const std::string too_large(kRemoteConflictTextLimit + 1, 'l');
  const std::string toml = "[client]\nfov = 100\n";
  // The oversized text's pack entry is corrupt: fetching it would fail the whole step.
  serve_pack({{"config/b.toml", toml}, {"config/big.txt", too_large, std::string(too_large.size(), 'x')},
              {"config/exact.txt", exact}});
  storage.route("/files/server.properties", json_reply("motd=Kelm\n"));
  StoredRemoteFile downloaded{"server.properties", key_of("motd=Kelm\n"), {}, false, false};
  // This file comes by a direct download and not from the pack, so the step is tested with all
  // three kinds of source at once: pack, cached copy and download.
  StoredFileSource::Download download;
  download.param.src = utils::url::Url::parse(storage_url("/files/server.properties")).value();
  downloaded.source.value = download;
  // Not fetched either: their copies are missing, which would fail the step.
  StoredRemoteFile jar = cached("mods/a.jar", "PK");
  StoredRemoteFile deleted = cached("config/deleted.txt", "new\n");
  // cached() wrote the copy a moment ago; removing it leaves an entry whose source points at
  // nothing, so any attempt to fetch it would show up as an error.
  fs::remove(std::get<StoredFileSource::Cached>(jar.source.value).path);
  fs::remove(std::get<StoredFileSource::Cached>(deleted.source.value).path);
  // A stale folder of an interrupted run is cleared first.
  write(view_.directory / ".olvex-update" / "remote-preview" / "options.txt", "stale");

  // zero.json has a NUL byte, with its length of 7 given so that the closing brace is kept, and
  // latin.txt has a lone 0xE9, which is not valid UTF-8. Their names count as text, yet both are
  // dropped from the answer without failing the step.
  const std::vector<StoredRemoteFile> files = {
      cached("options.txt", "fov:90\n"),
      packed("config/b.toml", toml),
      packed("config/big.txt", too_large),
      packed("config/exact.txt", exact),
      downloaded,
      cached("config/zero.json", std::string("{\"a\":\0}", 7)),
      cached("config/latin.txt", "caf\xe9\n"),
      jar,
      deleted,
      cached("config/unconflicted.txt", "same\n"),
  };
  // options.txt is named twice and must still appear once in the answer. The list is not sorted by
  // path either, so the result cannot simply follow the order of the conflicts.
  const std::vector<Conflict> conflicts = {
      text_conflict_on("options.txt"),
      text_conflict_on("server.properties"),
      text_conflict_on("config/zero.json"),
      text_conflict_on("config/latin.txt"),
      text_conflict_on("config/exact.txt"),
      text_conflict_on("config/big.txt"),
      text_conflict_on("config/b.toml"),
      text_conflict_on("options.txt"),
      text_conflict_on("mods/a.jar"),
      text_conflict_on("config/deleted.txt", ConflictKind::DeletedLocallyChangedRemotely),
      text_conflict_on("config/unconflicted.txt", ConflictKind::ModifiedLocallyRemovedRemotely),
  };
  LogLines::get().clear();
  auto texts = remote_texts(conflicts, files);
  ASSERT_TRUE(texts) << texts.error();
  const RemoteConflictTexts expected = {
      {"config/b.toml", toml}, {"config/exact.txt", exact}, {"options.txt", "fov:90\n"}, {"server.properties", "motd=Kelm\n"}};
  EXPECT_EQ(*texts, expected);
  // The oversized text was located with the others.
  const auto asked = community.requests();
  // One request covers all the pack files; cached copies and the direct download need none from
  // this server.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].body.find(test::sha1_hex(too_large)), std::string::npos);
  EXPECT_EQ(LogLines::get().with("modpack progress: instance=pack stage=Locating").size(), 1u);
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

TEST_F(TextBaselinesTest, NoMergeableConflictFetchesNothingAndTouchesNoFolder) {
  // In the test above, files in this folder are cleared as stale. Here the file must survive,
  // which shows that the clearing happens only when there is something to fetch.
  write(view_.directory / ".olvex-update" / "remote-preview" / "kept.txt", "kept");
  // Two conflicts are left out for their kind and one for its name. No pack is served, so an
  // attempt to fetch any of them would turn the answer into an error.
  auto texts = remote_texts({text_conflict_on("config/a.txt", ConflictKind::DeletedLocallyChangedRemotely),
                             text_conflict_on("config/b.txt", ConflictKind::Remanage), text_conflict_on("mods/a.jar")},
                            {packed("config/a.txt", "a\n"), packed("config/b.txt", "b\n"), packed("mods/a.jar", "PK")});
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_TRUE(texts->empty());
  EXPECT_TRUE(community.requests().empty());
  EXPECT_TRUE(fs::exists(view_.directory / ".olvex-update" / "remote-preview" / "kept.txt"));
}

TEST_F(TextBaselinesTest, AFailedFetchOfRemoteTextsAnswersItsText) {
  const std::string toml = "a = 2\n";
  struct Case {
    const char* what;
    std::function<void()> serve;
    std::string error;  // the start of the answer's text
  };
  // Unlike the recovery, which logs a warning and answers false, this step hands the failure's
  // text back to the caller.
  const std::vector<Case> cases = {
      {"the locate request refused", [&] { community.route(kInstalledLocatePath, status_reply(400)); },
       "HTTP status client error (400"},
      {"the pack holding other bytes", [&] { serve_pack({{"config/a.toml", toml, std::string("a = 3\n")}}); },
       "MODPACK_UPDATE_VERIFY_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    auto texts = remote_texts({text_conflict_on("config/a.toml")}, {packed("config/a.toml", toml)});
    ASSERT_FALSE(texts);
    // rfind with position 0 matches only at the start, so the error must begin with the expected
    // text and may go on with details.
    EXPECT_EQ(texts.error().rfind(c.error, 0), 0u) << texts.error();
    // The preview folder has to be gone after a failure too, not only after a successful run.
    EXPECT_EQ(scratch_left(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
