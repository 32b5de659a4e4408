// The file diff of a prepared update, on a linked instance of the application's map with a plan
// cache written by the test: replaced files against their new text (a local copy, or an entry
// of a pack archive that Python's zipfile wrote, read by ranges from the loopback server),
// merged files against the merge, the stale views, and every way the new text can fail to
// come, after which no staging folder is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/commands/file_diff_command.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/range_pack_fixture.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "support/digest.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/api.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using testing::key_of;
using testing::python_zip;
using testing::write;
using testing::ZipItem;

// The complete compact answer, compared byte for byte, so key order and the explicit null both
// matter. It is a successful answer that gives a reason for having no hunks, unlike an error,
// which diff() returns as bare text.
constexpr const char* kDiffUnavailable = R"({"hunks":null,"unavailable":"unavailable"})";
// The start of the warning; the path, a colon and the error text follow it. Tests search the log
// for it to tell a failed read of the new text from a path that was turned down without trying.
constexpr const char* kCannotReadNew = "modpack file diff: cannot read the new ";

// The key is computed from the text itself, so a source built by cached() or listed() with the
// same text carries the same key. The default of 1 for the local value is not derived from the
// file on disk, and no test here passes another.
FileChange planned_update(const std::string& path, const std::string& remote, std::optional<std::uint64_t> local = 1) {
  return FileChange{path, ChangeKind::Update, key_of(remote), local, false};
}

// The order inside a test matters: local files are written first, prepare() then fingerprints them
// into the plan cache, and diff() asks the command. A planned file touched after prepare() makes
// the answer stale.
class FileDiffCommandTest : public helpers::testing::InstanceAppTest {
 protected:
  // The HTTP client has to be managed by the handle before a listed source can be read from the
  // server. Two instances are registered: "pack", linked and with a baseline, and "plain", which
  // has no origin and so stands for an instance the command does not support.
  FileDiffCommandTest() {
    testing::install_fake_manifest_parser(handle());
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    // Bounds a stalled read from the loopback server, so a broken range request fails the test
    // instead of hanging it.
    options.read_timeout = std::chrono::seconds(10);
    handle().manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());

    dir_ = add_instance("pack", OriginPlatform::Modrinth);
    add_instance("plain", std::nullopt);
    baseline_.origin = BaselineOrigin{OriginPlatform::Modrinth, "p", "v1"};
    baseline_.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
    save_baseline();
  }

  // Creates the version folder and puts the record in the map. Without a platform the origin stays
  // empty, which makes the instance unlinked. An id added twice replaces the earlier record.
  fs::path add_instance(const std::string& id, std::optional<OriginPlatform> platform) {
    Instance instance;
    instance.id = id;
    instance.name = id;
    instance.version_path = tmp_ / "versions" / id;
    fs::create_directories(instance.version_path);
    if (platform) {
      instance.origin = InstanceOrigin{*platform, "p", "v1", "1.20.1", ModLoaderType::Fabric, true, {}};
    }
    // The map stays locked until the function returns, so nothing that takes the same lock may be
    // called below this point.
    auto guard = handle().state<ManagedInstanceMap>().lock();
    EXPECT_TRUE(guard);
    (*guard)->insert_or_assign(id, instance);
    return instance.version_path;
  }
  // Writes baseline_ as it stands now. The command sees the file, not the member, so a test that
  // edits baseline_ must call this again.
  void save_baseline() { ASSERT_TRUE(save_modpack_baseline(baseline_, dir_)); }

  // A target file whose bytes are a copy on this machine.
  StoredRemoteFile cached(const std::string& path, const std::string& content) {
    // The counter gives every copy a file of its own (store/0, store/1 and so on), so two sources
    // with equal paths or contents never overwrite each other.
    const fs::path copy = tmp_ / "store" / std::to_string(stored_++);
    write(copy, content);
    return StoredRemoteFile{path, key_of(content), StoredFileSource{StoredFileSource::Cached{copy}}, false, false};
  }
  // The entry name has to match what serve_pack() puts in the archive: config/a.txt is looked for
  // as overrides/config/a.txt. Such a source also needs a range archive in the plan.
  static StoredRemoteFile listed(const std::string& path, const std::string& content) {
    return StoredRemoteFile{path, key_of(content), StoredFileSource{StoredFileSource::Listed{"overrides/" + path, true}},
                            false, false};
  }
  // The target archive on the server: its manifest and the listed files under "overrides/".
  void serve_pack(const std::vector<std::pair<std::string, std::string>>& files) {
    // The manifest is always included, so even a pack without listed files is an archive with an
    // index. The archive is also left on disk as zip/pack.zip, which the archive entry case opens
    // directly.
    std::vector<ZipItem> items = {{"modrinth.index.json", testing::kModrinthIndex}};
    for (const auto& [path, content] : files) items.push_back({"overrides/" + path, content});
    archive_ = python_zip(tmp_ / "zip", items);
    server_.route("/pack.zip", test::http::static_file(archive_));
  }
  // The address answers only once serve_pack() has set the route. The version id equals the plan's
  // target version, and the listing kept on disk is named after it, v2.listing.json.
  RangeArchive range() const {
    return RangeArchive{OriginPlatform::Modrinth, "v2", server_.url("/pack.zip"), std::string(40, 'd')};
  }

  // Writes the plan cache directly instead of running a real prepare, so a test can combine
  // changes, merges and sources freely. Each call replaces the previous plan.
  void prepare(std::vector<FileChange> changes, std::vector<FileChange> merged, std::vector<StoredRemoteFile> sources,
               std::optional<RangeArchive> archive) {
    PlanCache cache;
    cache.to_version_id = "v2";
    cache.from_version_id = "v1";
    // The paths must be collected before the lists are moved into the plan below; afterwards the
    // lists could be empty and the fingerprint would cover nothing.
    for (const auto* list : {&changes, &merged}) {
      for (const FileChange& change : *list) cache.paths.push_back(change.path);
    }
    // Taken from the files as they are at this moment. A planned path without a file, such as
    // config/gone.txt, still has to be accepted here.
    cache.fingerprint = local_files_fingerprint(dir_, cache.paths).value();
    // The hash diff() passes by default; any other, such as "h0", stands for a view of an older
    // plan.
    cache.plan.plan_hash = "h1";
    cache.plan.changes = std::move(changes);
    cache.plan.auto_merged = std::move(merged);
    cache.diff_sources.files = std::move(sources);
    cache.diff_sources.range = std::move(archive);
    ASSERT_TRUE(write_plan_cache(dir_, cache));
  }

  // The answer as compact JSON, or the error's text; no staging folder may be left.
  std::string diff(const std::string& path, const std::string& hash = "h1", const std::string& id = "pack") {
    // The staging check comes before the answer is looked at, so it covers errors, unavailable
    // answers and real diffs alike.
    auto answer = run(modpack_update_file_diff(handle(), id, hash, path));
    EXPECT_EQ(staging_folders(), 0u) << path;
    if (!answer) return answer.error().message;
    return codec::encode_compact(*answer).value();
  }
  // Counts the direct entries below the "pack" instance, whichever id was asked about. A folder
  // that was never created counts as zero.
  std::size_t staging_folders() const {
    std::error_code ignored;
    const fs::path folder = dir_ / ".olvex-update" / "file-diff";
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, ignored), fs::directory_iterator()));
  }
  // The hunks' lines as "-old", "+new" and " same", or the reason there are none.
  static std::vector<std::string> lines_of(const std::string& answer) {
    FileDiff parsed;
    // An error text such as MODPACK_UPDATE_STALE is not JSON and ends up here; returning it marked
    // makes a failed comparison print the real answer.
    if (!codec::decode_text(answer, parsed)) return {"(not a diff) " + answer};
    // Null hunks mean that no diff could be given, while an empty list means that the texts are
    // equal and yields an empty vector.
    if (!parsed.hunks) return {"(none) " + answer};
    std::vector<std::string> out;
    // Hunk boundaries are dropped: the lines of successive hunks follow one another in a single
    // list.
    for (const DiffHunk& hunk : *parsed.hunks) {
      for (const DiffLine& line : hunk.lines) {
        const char mark = line.kind == DiffLineKind::Add ? '+' : line.kind == DiffLineKind::Delete ? '-' : ' ';
        out.push_back(mark + line.text);
      }
    }
    return out;
  }

  fs::path dir_;
  // The baseline in memory; it takes effect only through save_baseline().
  ModpackBaseline baseline_;
  test::http::TestServer server_;
  // Kept after serve_pack() so that a test can build the honest reply again and then spoil it.
  std::string archive_;
  int stored_ = 0;
};

// Runs the same four files through each kind of source, expecting identical answers, so where the
// new text comes from must not show in the diff.
TEST_F(FileDiffCommandTest, AReplacedFileIsDiffedAgainstItsNewTextFromEitherSource) {
  write(dir_ / "config/a.txt", "one\ntwo\n");
  write(dir_ / "config/same.txt", "same\r\n");
  // Only the disabled name exists on disk while the plan says config/off.txt, so the local text
  // must be found under the .disabled name.
  write(dir_ / "config/off.txt.disabled", "off\n");
  // The length is needed because the text holds a NUL: without it the string would end after the
  // first 5 of its 7 bytes. That NUL is what makes the answer "binary".
  write(dir_ / "config/zero.json", std::string("{\"a\":\0}", 7));
  const std::vector<std::pair<std::string, std::string>> news = {
      {"config/a.txt", "one\nthree\n"}, {"config/same.txt", "same\n"}, {"config/off.txt", "on\n"}, {"config/zero.json", "{}"}};
  serve_pack(news);
  for (const char* kind : {"cached", "listed", "archive entry"}) {
    SCOPED_TRACE(kind);
    std::vector<FileChange> changes;
    std::vector<StoredRemoteFile> sources;
    for (const auto& [path, content] : news) {
      changes.push_back(planned_update(path, content));
      // The archive entry case starts as a cached source and only has its location replaced below,
      // so it keeps the right key.
      StoredRemoteFile source = kind == std::string("listed") ? listed(path, content) : cached(path, content);
      if (kind == std::string("archive entry")) {
        source.source.value = StoredFileSource::ArchiveEntry{tmp_ / "zip" / "pack.zip", "overrides/" + path};
      }
      sources.push_back(source);
    }
    prepare(changes, {}, sources, range());
    // Text is split at newlines, so the final newline leaves an empty last line, seen here as the
    // lone " ". "one" is unchanged, "two" becomes "three".
    EXPECT_EQ(lines_of(diff("config/a.txt")), (std::vector<std::string>{" one", "-two", "+three", " "}));
    // The same text up to its line endings: hunks, none of them.
    EXPECT_EQ(diff("config/same.txt"), R"({"hunks":[],"unavailable":null})");
    EXPECT_EQ(lines_of(diff("config/off.txt")), (std::vector<std::string>{"-off", "+on", " "}));
    EXPECT_EQ(diff("config/zero.json"), R"({"hunks":null,"unavailable":"binary"})");
  }
}

// Every path but config/a.txt breaks exactly one condition: the kind of change, the restored flag,
// the source, the local file, or being in the plan under that exact spelling.
TEST_F(FileDiffCommandTest, OnlyADiffableUpdateWithASourceAndALocalFileIsDiffed) {
  for (const char* path : {"config/add.txt", "config/delete.txt", "config/disable.txt", "config/enable.txt",
                           "config/retire.txt", "config/restored.txt", "config/unsourced.txt", "config/a.txt"}) {
    write(dir_ / path, "local\n");
  }
  std::vector<FileChange> changes;
  std::vector<StoredRemoteFile> sources;
  const std::vector<std::pair<const char*, ChangeKind>> kinds = {
      {"config/add.txt", ChangeKind::Add},         {"config/delete.txt", ChangeKind::Delete},
      {"config/disable.txt", ChangeKind::Disable}, {"config/enable.txt", ChangeKind::Enable},
      {"config/retire.txt", ChangeKind::Retire}};
  for (const auto& [path, kind] : kinds) {
    // Key, source and local file are all good, so the kind set next is the only reason left for
    // having no diff.
    FileChange change = planned_update(path, "new\n");
    change.kind = kind;
    changes.push_back(change);
    sources.push_back(cached(path, "new\n"));
  }
  FileChange restored = planned_update("config/restored.txt", "new\n");
  restored.restored = true;
  changes.push_back(restored);
  sources.push_back(cached("config/restored.txt", "new\n"));
  changes.push_back(planned_update("config/unsourced.txt", "new\n"));
  // Planned and sourced, but deliberately never written to disk.
  changes.push_back(planned_update("config/gone.txt", "new\n"));
  sources.push_back(cached("config/gone.txt", "new\n"));
  changes.push_back(planned_update("config/a.txt", "new\n"));
  sources.push_back(cached("config/a.txt", "new\n"));
  prepare(changes, {}, sources, std::nullopt);

  LogLines::get().clear();
  for (const char* path : {"config/add.txt", "config/delete.txt", "config/disable.txt", "config/enable.txt",
                           "config/retire.txt", "config/restored.txt", "config/unsourced.txt", "config/gone.txt",
                           "config/nowhere.txt", "CONFIG/A.TXT", "../config/a.txt", "/config/a.txt"}) {
    EXPECT_EQ(diff(path), kDiffUnavailable) << path;
  }
  // These paths are turned down before the new text is read, so none of them may leave a warning.
  EXPECT_TRUE(LogLines::get().with(kCannotReadNew).empty());
  EXPECT_EQ(lines_of(diff("config/a.txt")), (std::vector<std::string>{"-local", "+new", " "}));
}

// The plan is first shown to work, so each stale answer after that comes from the one thing that
// was changed.
TEST_F(FileDiffCommandTest, AnOutdatedViewIsStale) {
  write(dir_ / "config/a.txt", "one\n");
  EXPECT_EQ(diff("config/a.txt"), "MODPACK_UPDATE_STALE");
  prepare({planned_update("config/a.txt", "two\n")}, {}, {cached("config/a.txt", "two\n")}, std::nullopt);
  EXPECT_EQ(lines_of(diff("config/a.txt")), (std::vector<std::string>{"-one", "+two", " "}));
  EXPECT_EQ(diff("config/a.txt", "h0"), "MODPACK_UPDATE_STALE");
  // The bytes stay the same and only the time moves, which is enough to change the fingerprint.
  fs::last_write_time(dir_ / "config/a.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(diff("config/a.txt"), "MODPACK_UPDATE_STALE");
  // A stale answer leaves the cache for the next prepare to replace.
  EXPECT_TRUE(fs::exists(dir_ / ".olvex-update" / "plan-cache.json"));

  EXPECT_EQ(diff("config/a.txt", "h1", "plain"), "MODPACK_UPDATE_UNSUPPORTED");
  EXPECT_EQ(diff("config/a.txt", "h1", "missing"), "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(FileDiffCommandTest, ANewTextThatCannotBeHadIsWarnedAndUnavailable) {
  // 2 * 1024 * 1024 is 2097152, so this text is a single byte over the limit named in the expected
  // warning.
  const std::string big(2'097'153, 'x');
  serve_pack({{"config/big.txt", big}, {"config/ok.txt", "new\n"}});
  for (const char* path : {"config/big.txt", "config/ok.txt", "config/unlisted.txt", "config/wrong.txt",
                           "config/fetched.txt"}) {
    write(dir_ / path, "local\n");
  }
  // Marked as an entry of the archive, though serve_pack() above did not put it there.
  StoredRemoteFile unlisted = listed("config/unlisted.txt", "new\n");
  StoredRemoteFile wrong = cached("config/wrong.txt", "new\n");
  // The planned change keeps the true key while the source claims another, so the copied bytes
  // cannot pass the check against the source's key.
  wrong.key.sha1 = std::string(40, 'f');
  // Downloads go through the download engine, which this application does not run.
  StoredRemoteFile fetched = cached("config/fetched.txt", "new\n");
  StoredFileSource::Download download;
  download.param.src = utils::url::Url::parse(server_.url("/new.txt")).value();
  fetched.source.value = download;
  const std::vector<FileChange> changes = {
      planned_update("config/big.txt", big),          planned_update("config/ok.txt", "new\n"),
      planned_update("config/unlisted.txt", "new\n"), planned_update("config/wrong.txt", "new\n"),
      planned_update("config/fetched.txt", "new\n")};
  const std::vector<StoredRemoteFile> sources = {listed("config/big.txt", big), listed("config/ok.txt", "new\n"),
                                                 unlisted, wrong, fetched};
  struct Case {
    const char* what;
    std::optional<RangeArchive> archive;
    const char* path;
    // What must follow the path in the warning. An empty string leaves the wording open and checks
    // only that one warning names the path.
    std::string error;
  };
  // Only the address differs from the working archive, so the failure can come from nothing else.
  RangeArchive bad_url = range();
  bad_url.url = "not an address";
  const std::vector<Case> cases = {
      {"entry over the limit", range(), "config/big.txt", "overrides/config/big.txt is larger than 2097152 bytes"},
      {"entry not listed", range(), "config/unlisted.txt", "MODPACK_MANIFEST_PARSE_ERROR"},
      {"no range", std::nullopt, "config/ok.txt", "MODPACK_UPDATE_STALE"},
      {"bad address", bad_url, "config/ok.txt", "MODPACK_UPDATE_REMOTE_INVALID"},
      {"staged copy fails its check", std::nullopt, "config/wrong.txt", ""},
      {"download", std::nullopt, "config/fetched.txt", "the download engine is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The archive belongs to the plan, so each case needs its own plan cache. The log is shared by
    // the process and is cleared to count this case's warning alone.
    prepare(changes, {}, sources, c.archive);
    LogLines::get().clear();
    EXPECT_EQ(diff(c.path), kDiffUnavailable);
    const auto warned = LogLines::get().with(kCannotReadNew + std::string(c.path) + ": " + c.error);
    EXPECT_EQ(warned.size(), 1u);
  }
  // The archive itself is fine: the listed text that fits is read.
  prepare(changes, {}, sources, range());
  EXPECT_EQ(lines_of(diff("config/ok.txt")), (std::vector<std::string>{"-local", "+new", " "}));
}

TEST_F(FileDiffCommandTest, ARangeServerCutOffMidEntryAnswersUnavailable) {
  // Large enough, at 300001 bytes, for a cut in the middle to lose a real part of the entry.
  const std::string news = test::http::pattern_bytes(300'000) + "\n";
  std::string text;
  // NUL would make the file binary, and bytes above 0x7e are replaced to keep the text ASCII. The
  // cast matters where char is signed: 0x80 would be negative and slip past the comparison. The
  // length does not change.
  for (char c : news) text += (c == '\0' || static_cast<unsigned char>(c) > 0x7e) ? 'x' : c;
  serve_pack({{"config/long.txt", text}});
  write(dir_ / "config/long.txt", "local\n");
  prepare({planned_update("config/long.txt", text)}, {}, {listed("config/long.txt", text)}, range());
  // Stored by the first call: the listing comes from the cache, the entry from the server.
  ASSERT_NE(diff("config/long.txt"), kDiffUnavailable);
  // With the listing on disk, the failure provoked below falls on reading the entry.
  ASSERT_TRUE(fs::exists(dir_ / ".olvex-update" / "remote" / "v2.listing.json"));

  auto honest = test::http::static_file(archive_);
  // Setting the route again replaces the honest handler, which is captured by value because the
  // server calls it after this statement. The cut comes at half of each reply's own body and is
  // followed by a connection reset.
  server_.route("/pack.zip", [honest](const test::http::RecordedRequest& request) {
    test::http::Reply reply = honest(request);
    reply.cut_after = reply.body.size() / 2;
    reply.cut = test::http::Reply::Cut::Rst;
    return reply;
  });
  LogLines::get().clear();
  EXPECT_EQ(diff("config/long.txt"), kDiffUnavailable);
  EXPECT_EQ(LogLines::get().with(kCannotReadNew + std::string("config/long.txt: ")).size(), 1u);
}

TEST_F(FileDiffCommandTest, AMergedFileShowsTheMergeOfItsBaseCopy) {
  const std::string base = "a\nb\nc\nd\ne\n";
  // Two files share one digest and therefore one base copy. config/unbased.txt is planned below
  // but has no entry here.
  baseline_.files = {BaselineFile{"config/clean.txt", test::sha1_hex(base), base.size(), false, {}},
                     BaselineFile{"config/conflict.txt", test::sha1_hex(base), base.size(), false, {}},
                     BaselineFile{"config/no-copy.txt", std::string(40, 'e'), 6, false, {}},
                     BaselineFile{"config/upper.txt", std::string(40, 'E'), 6, false, {}}};
  save_baseline();
  write(base_copy_path(dir_, test::sha1_hex(base)), base);
  write(base_copy_path(dir_, std::string(40, 'e')), base);
  // A copy stored under a name no well-formed SHA-1 has is never read.
  write(base_copy_path(dir_, std::string(40, 'E')), base);
  // The local edit is on the second line and the pack's on the fourth, so both fit into one merge;
  // in config/conflict.txt both sides change the second line.
  write(dir_ / "config/clean.txt", "a\nB\nc\nd\ne\n");
  write(dir_ / "config/conflict.txt", "a\nX\nc\nd\ne\n");
  write(dir_ / "config/no-copy.txt", "a\nB\nc\nd\ne\n");
  write(dir_ / "config/upper.txt", "a\nB\nc\nd\ne\n");
  write(dir_ / "config/unbased.txt", "a\nB\nc\nd\ne\n");
  const std::vector<std::pair<std::string, std::string>> news = {{"config/clean.txt", "a\nb\nc\nD\ne\n"},
                                                                 {"config/conflict.txt", "a\nY\nc\nd\ne\n"},
                                                                 {"config/no-copy.txt", "a\nb\nc\nD\ne\n"},
                                                                 {"config/upper.txt", "a\nb\nc\nD\ne\n"},
                                                                 {"config/unbased.txt", "a\nb\nc\nD\ne\n"}};
  serve_pack(news);
  std::vector<FileChange> merged;
  std::vector<StoredRemoteFile> sources;
  for (const auto& [path, content] : news) {
    merged.push_back(planned_update(path, content));
    sources.push_back(listed(path, content));
  }
  // The base copy of "no-copy" is removed after the plan was made.
  fs::remove(base_copy_path(dir_, std::string(40, 'e')));
  // The files are given as merged, not as changes, so the answer must compare the local text with
  // the merge rather than with the pack's text.
  prepare({}, merged, sources, range());

  // Local a B c d e and new a b c D e over base a b c d e merge to a B c D e. Against the local
  // file only d changes, and the user's B shows as unchanged.
  EXPECT_EQ(lines_of(diff("config/clean.txt")), (std::vector<std::string>{" a", " B", " c", "-d", "+D", " e", " "}));
  // In order: overlapping edits, a base copy that is gone, a digest in capitals, and no baseline
  // entry. None of them falls back to a plain diff against the new text.
  for (const char* path : {"config/conflict.txt", "config/no-copy.txt", "config/upper.txt", "config/unbased.txt"}) {
    EXPECT_EQ(diff(path), kDiffUnavailable) << path;
  }

  // The baseline is not among the planned paths, so the plan still counts as current and the
  // missing file is what gets answered.
  fs::remove(dir_ / kModpackBaselineFileName);
  EXPECT_EQ(diff("config/clean.txt"), "MODPACK_UPDATE_BASELINE_MISSING");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
