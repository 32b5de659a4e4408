// The update preview by range reads end to end, with the platform half installed as the
// launcher installs it: a real Modrinth index inside an archive made at test time, served by
// the loopback server with ranges. Planned from ranges, again from the listing cache, and every
// failure turned into the one fall-back line.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "instance/modpack_update/preview/preview_pack.hpp"
#include "instance/modpack_update/preview/range_preview.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "resource/helpers/modpack/pack_manifest_entry.hpp"
#include "resource/helpers/modpack/preview_download_lister.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_directory.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace fs = std::filesystem;
namespace mu = instance::modpack_update;
using instance::ModLoaderType;
using mu::testing::key_of;
using mu::testing::make_pack;
using mu::testing::PackEntry;
using mu::testing::PackForm;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::TestServer;

// The three texts form one three-way merge. The local copy changes only a (1 to 9) and the release
// changes only c (3 to 4), so the edits never touch the same line and the merge must give a=9,
// b=2, c=4.
const std::string kOptsBase = "a=1\nb=2\nc=3\n";
const std::string kOptsLocal = "a=9\nb=2\nc=3\n";
const std::string kOptsRelease = "a=1\nb=2\nc=4\n";

// Fixture holding one instance on disk and the request that describes it. The constructor fills in
// everything except archive_url, so a test calls serve() or sets the address before preview().
// Tests may change request and the instance's files freely between previews, since preview() reads
// them anew on each call.
class RangePreviewTest : public ::testing::Test {
 protected:
  RangePreviewTest() : app_(shell_.build()) {
    testing::LogLines::get().clear();
    handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    // Bounds the case where the server stalls: without a short timeout that test would hang on a
    // reply that never completes.
    options.read_timeout = std::chrono::seconds(2);
    handle().manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
    install_pack_manifest_parser(handle());
    install_preview_download_lister(handle());

    request.instance_dir = root;
    request.version_name = "Pack";
    request.origin.game_version = "1.20.4";
    request.origin.loader_type = ModLoaderType::Fabric;
    request.origin.version_id = "v1";
    request.baseline.loader = {ModLoaderType::Fabric, "0.15.7"};
    const mu::FileKey base = key_of(kOptsBase);
    // The baseline names the file by hash and size, and the text itself is stored under
    // .olvex-update/base with that SHA-1 as its file name. Record and stored copy have to agree,
    // or the merge has no common ancestor to work from.
    request.baseline.files = {mu::BaselineFile{"config/opts.txt", base.sha1, base.size}};
    mu::testing::write(root / ".olvex-update/base" / base.sha1, kOptsBase);
    mu::testing::write(root / "config/opts.txt", kOptsLocal);
    request.version_id = "v2";
    request.label = "4.0.0";
    // Has the length of a SHA-1 in hex but is not computed from the archive, and serve() leaves it
    // as it is.
    request.archive_sha1 = std::string(40, 'a');
  }

  shell::AppHandle handle() { return app_.handle(); }

  // The index has to stay first, because the failure table drops the manifest by erasing the first
  // entry. opts.txt is the override that needs merging; big.dat is 300,000 times "z" and has no
  // local counterpart in the default instance.
  std::vector<PackEntry> pack_entries() const {
    return {{.name = "modrinth.index.json",
             .text = test::read_data_file("modpack_update/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json")},
            {.name = "overrides/config/opts.txt", .text = kOptsRelease},
            {.name = "overrides/config/big.dat", .text = "z", .repeat = 300'000}};
  }
  // Serves the archive at "/pack.mrpack" and points the request at it.
  std::string serve(const fs::path& archive, test::http::RangeMode mode = test::http::RangeMode::Honour) {
    // Each call routes the same path to the new bytes, so a test can swap archives between
    // previews. The bytes are returned so that the caller can work out offsets from the archive's
    // size.
    bytes_ = mu::testing::read_bytes_of(archive);
    server_.route("/pack.mrpack", test::http::static_file(bytes_, mode));
    request.archive_url = server_.url("/pack.mrpack");
    return bytes_;
  }
  // Runs the coroutine on the shell's runtime and blocks until it ends. Two kinds of emptiness are
  // kept apart: a task that did not complete fails the expectation here, while an empty optional
  // from a completed task is the ordinary sign to fall back.
  std::optional<mu::RangePreview> preview() {
    auto joined = shell_.runtime->spawn(mu::range_preview(handle(), request)).wait();
    EXPECT_TRUE(joined);
    return joined ? std::move(joined).value() : std::nullopt;
  }
  // The start of a read of the override file nobody has locally: its placeholder suffices.
  std::string big_entry_range() {
    // Reads the directory from disk, not through the server, so the lookup adds nothing to the
    // recorded requests. It works only for a test that named its archive pack.mrpack.
    const tasks::download::LocalRangeSource local(packs / "pack.mrpack");
    auto listing = shell_.runtime->spawn(tasks::download::range_zip_central_directory(local)).wait();
    EXPECT_TRUE(listing && *listing);
    // An empty prefix matches every string, so after a failed listing the caller's count of zero
    // fails too instead of passing by accident.
    if (!listing || !*listing) return "";
    // The closing dash is part of the prefix: it keeps offset 12 from matching a range that starts
    // at 120.
    return "bytes=" + std::to_string(mu::testing::entry_named(**listing, "overrides/config/big.dat").header_offset) + "-";
  }
  static std::vector<std::string> logged(const std::string& part) { return testing::LogLines::get().with(part); }
  std::vector<std::string> ranges_asked() const {
    std::vector<std::string> out;
    // A request without a Range header stays visible as "(none)" instead of being dropped from the
    // list.
    for (const RecordedRequest& r : server_.requests()) out.push_back(r.header("Range").value_or("(none)"));
    return out;
  }

  // The order of these members matters: app_ is built from shell_, and root and packs are built
  // from home_, so each must come after what it uses.
  shell::test::TestShell shell_;
  shell::App app_;
  test::TempDir home_{"olvex-range-preview"};
  fs::path root = home_.path() / "instance";
  fs::path packs = home_.path() / "packs";
  mu::RangePreviewRequest request;
  TestServer server_;
  std::string bytes_;
};

TEST_F(RangePreviewTest, PlansFromRangesThenFromTheListingCacheWithoutTheDirectory) {
  const std::string archive = serve(make_pack(packs, "pack.mrpack", pack_entries()));

  auto first = preview();
  ASSERT_TRUE(first);
  // A reference into first, which therefore has to stay alive until the second plan has been
  // compared.
  const mu::CompletedPlan& plan = first->plan.plan;
  ASSERT_EQ(plan.auto_merged.size(), 1u);
  EXPECT_EQ(plan.auto_merged[0].path, "config/opts.txt");
  EXPECT_EQ(plan.texts_to_write.at("config/opts.txt"), "a=9\nb=2\nc=4\n");
  // The index's downloads and the new override file are planned; the latter was never read.
  EXPECT_GE(plan.changes.size(), 21u);
  // One line for the whole preview, not one for each range read.
  EXPECT_EQ(logged("served by 127.0.0.1").size(), 1u);
  EXPECT_EQ(logged("modpack preview range: planned version=v2 plan_hash=" + plan.plan_hash + " elapsed_ms=").size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(root / ".olvex-update/remote/v2.listing.json"));
  // Ranges are inclusive, so an archive of 5000 bytes ends at offset 4999 and a range ending in
  // "-4999" reaches its last byte. A zip's end record lies there, which makes such a range the
  // mark of a directory read.
  const std::string tail_end = "-" + std::to_string(archive.size() - 1);
  const std::vector<std::string> asked = ranges_asked();
  EXPECT_NE(std::find_if(asked.begin(), asked.end(), [&](const std::string& r) { return r.ends_with(tail_end); }),
            asked.end());
  const std::string big = big_entry_range();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [&](const std::string& r) { return r.starts_with(big); }), 0);

  // Requests and log lines are both cleared so that the counts below belong to the second preview
  // alone.
  server_.clear_requests();
  testing::LogLines::get().clear();
  auto second = preview();
  ASSERT_TRUE(second);
  // The hash must not depend on whether the listing came from the server or from the cache.
  EXPECT_EQ(second->plan.plan.plan_hash, plan.plan_hash);
  EXPECT_EQ(logged("listing of ").size(), 1u);
  // No length probe and no tail: only the entries the plan needs.
  for (const std::string& range : ranges_asked()) {
    EXPECT_NE(range, "bytes=0-0");
    EXPECT_FALSE(range.ends_with(tail_end)) << range;
  }
  // Keeps the loop above from passing on an empty list. The local opts.txt still differs from the
  // release's, so at least that entry has to be read.
  EXPECT_FALSE(ranges_asked().empty());
}

TEST_F(RangePreviewTest, EveryFailureFallsBackWithOneWarning) {
  struct Case {
    const char* name;
    std::vector<PackEntry> entries;
    PackForm form;
    test::http::RangeMode mode = test::http::RangeMode::Honour;
    std::string url;  // empty: the served archive
    std::string game_version = "1.20.4";
    // Searched for as part of the warning. An empty reason is found in any line, so those rows
    // check only that the single warning appears.
    std::string reason;
  };
  std::vector<PackEntry> linked = pack_entries();
  linked.push_back({.name = "overrides/mods/l.jar", .symlink = "/etc/passwd"});
  std::vector<PackEntry> bare = pack_entries();
  // Removes the index, which pack_entries() puts first, and leaves an archive with overrides only.
  bare.erase(bare.begin());
  const std::vector<Case> cases = {
      {"no range support", pack_entries(), {}, test::http::RangeMode::Ignore, "", "1.20.4",
       "answered 200 OK to a Range request"},
      {"an address that does not parse", pack_entries(), {}, test::http::RangeMode::Honour, "no address", "1.20.4", ""},
      {"an archive of several disks", pack_entries(), {"zipfile", "multidisk"}, test::http::RangeMode::Honour, "",
       "1.20.4", ""},
      {"a link under the overrides", linked, {}, test::http::RangeMode::Honour, "", "1.20.4",
       "Modpack symlinks are not supported"},
      {"no manifest", bare, {}, test::http::RangeMode::Honour, "", "1.20.4", "MODPACK_MANIFEST_PARSE_ERROR"},
      {"another line", pack_entries(), {}, test::http::RangeMode::Honour, "", "1.19.2",
       "MODPACK_UPDATE_LINE_MISMATCH"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogLines::get().clear();
    // All cases share the version id v2, so a listing cached by one of them could answer for the
    // next and hide its failure.
    fs::remove_all(root / ".olvex-update/remote");
    serve(make_pack(packs, "pack" + std::to_string(n++) + ".mrpack", c.entries, c.form), c.mode);
    // Has to follow serve(), which sets archive_url itself and would overwrite the address under
    // test.
    if (!c.url.empty()) request.archive_url = c.url;
    // Set on every pass, because request outlives the iteration. With 1.19.2 the same pack that
    // plans for 1.20.4 is refused as belonging to another line.
    request.origin.game_version = c.game_version;
    EXPECT_FALSE(preview());
    const auto lines = logged("modpack preview range: failed, falling back to the full download: ");
    // Asserted, not merely expected, because the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" elapsed_ms="), std::string::npos) << lines[0];
    EXPECT_TRUE(logged("planned version=").empty());
  }
}

// The server goes away in the middle of an entry: cut off, or silent until the read times out.
TEST_F(RangePreviewTest, AServerLostMidEntryFallsBack) {
  const fs::path archive = make_pack(packs, "pack.mrpack", pack_entries());
  const tasks::download::LocalRangeSource local(archive);
  auto listing = shell_.runtime->spawn(tasks::download::range_zip_central_directory(local)).wait();
  ASSERT_TRUE(listing && *listing);
  // Offset of the entry's header inside the archive. The read of opts.txt begins there, which lets
  // the handler below pick out that one request by its Range header.
  const std::uint64_t entry_at = mu::testing::entry_named(**listing, "overrides/config/opts.txt").header_offset;
  const std::string bytes = mu::testing::read_bytes_of(archive);
  struct Case {
    const char* name;
    std::function<void(Reply&)> lose;
  };
  // The three ways to lose the server differ for the client: a reset is an error on the socket, a
  // close is an orderly end before the promised length, and a stall gives no signal at all, so
  // only the read timeout ends it.
  const std::vector<Case> cases = {
      {"connection reset", [](Reply& r) { r.cut_after = 10, r.cut = Reply::Cut::Rst; }},
      {"connection closed", [](Reply& r) { r.cut_after = 10, r.cut = Reply::Cut::Fin; }},
      {"server stalls", [](Reply& r) { r.stall_after = 10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogLines::get().clear();
    auto served = test::http::static_file(bytes);
    // Every other reply passes through whole, so the directory is read normally and the loss falls
    // inside the entry. The listing cache is not cleared between cases, which does no harm: a
    // cached listing still leaves opts.txt to be read.
    server_.route("/pack.mrpack", [&, served](const RecordedRequest& r) {
      Reply reply = served(r);
      if (r.header("Range").value_or("").starts_with("bytes=" + std::to_string(entry_at) + "-")) c.lose(reply);
      return reply;
    });
    request.archive_url = server_.url("/pack.mrpack");
    EXPECT_FALSE(preview());
    EXPECT_EQ(logged("modpack preview range: failed, falling back to the full download: ").size(), 1u);
  }
}

// An instance that already holds the release's override files needs no entry read: once the
// listing is cached, the preview sends no request at all.
TEST_F(RangePreviewTest, AnInstanceThatHoldsTheOverridesIsPlannedFromTheCacheAlone) {
  // Replaces the fixture's local text. With it, both overrides have a local copy of the same
  // content, which is why the log reports 2 entries and 0 read.
  mu::testing::write(root / "config/opts.txt", kOptsRelease);
  mu::testing::write(root / "config/big.dat", std::string(300'000, 'z'));
  serve(make_pack(packs, "pack.mrpack", pack_entries()));
  ASSERT_TRUE(preview());
  EXPECT_EQ(logged("modpack preview overrides: 2 entries, 0 read for their hash").size(), 1u);

  server_.clear_requests();
  testing::LogLines::get().clear();
  ASSERT_TRUE(preview());
  // Stricter than the earlier cache test: here not even an entry is fetched, so the manifest's
  // content must be available without the server too.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(logged("modpack preview range: served by the cached listing only").size(), 1u);
}

// A version id from the channel that cannot name a file: no cache is read or written, the
// preview still plans.
TEST_F(RangePreviewTest, AVersionIdThatNamesNoFileGetsNoListingCache) {
  serve(make_pack(packs, "pack.mrpack", pack_entries()));
  // The cache file is remote/<version id>.listing.json, so this id would lead to
  // .olvex-update/v2.listing.json, one folder above the cache. The search below starts at
  // .olvex-update and would find a file there as well.
  request.version_id = "../v2";
  EXPECT_TRUE(preview());
  for (const auto& entry : fs::recursive_directory_iterator(root / ".olvex-update")) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".listing.json")) << entry.path();
  }
  // A second preview reads the directory again: there is no cache to take it from.
  server_.clear_requests();
  EXPECT_TRUE(preview());
  // The log has not been cleared since the first preview, so this covers both.
  EXPECT_TRUE(logged("listing of ").empty());
  const std::vector<std::string> asked = ranges_asked();
  // Asking for the single byte 0-0 is the length probe: the Content-Range of the reply carries the
  // full size. Its presence shows that the directory was located afresh.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "bytes=0-0"), asked.end());
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
