// The optional files of modpack archives: a Modrinth pack from the fixtures with one file made
// client-optional, read by range requests from a loopback object store, downloaded whole when
// ranges are refused or the manifest entry is too large, and every failed, mismatching or
// cancelled fall-back leaving no folder behind; and the same packs read from disk.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_download_fakes.hpp"
#include "resource/commands/modpack_optional_files_command.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_test_support.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;
using test::http::RangeMode;
using test::http::Reply;
using test::http::static_file;
using test::http::status_reply;

// The fixture pack with its sodium jar made optional on the client.
std::string optional_index() {
  auto index = json::parse(test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"));
  // EXPECT rather than ASSERT, because a fatal assertion returns void and this function returns a
  // string.
  EXPECT_TRUE(index);
  // The jar is found by position, so the tests depend on it staying second in the fixture's file
  // list.
  json::Value& sodium = index->find("files")->as_array()[1];
  *sodium.find("env")->find("client") = json::Value("optional");
  return json::to_compact_string(*index);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds an archive and returns its bytes for the object store to serve. The file itself stays in
// dir, outside the watched temporary folder.
std::string pack_bytes(const fs::path& dir, const std::string& name, const std::vector<test::ZipItem>& items) {
  return read_file(test::write_zip(dir / name, items));
}

// The whole expected answer in compact form. It has a single element, so a test comparing with it
// also proves that the pack's other files are not listed.
constexpr const char* kSodiumAnswer =
    R"([{"key":"modrinth:AANobbMI","path":"mods/sodium-fabric-0.5.8+mc1.20.4.jar","name":"sodium-fabric-0.5.8+mc1.20.4.jar"}])";

// Directory order is unspecified, so the result suits emptiness checks but not comparisons with an
// ordered list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

class OptionalFilesTest : public instance::modpack_update::testing::ChannelDownloadFakesTest {
 protected:
  OptionalFilesTest() {
    // TMPDIR already points here, but setting the variable does not create the folder.
    fs::create_directories(tmp_);
    // The monitor gets a folder next to tmp_, so its files cannot be mistaken for a leftover of
    // the fall-back.
    start_task_monitor(dir_.path() / "cache");
  }

  // Folds success and failure into one string, so that tests can compare either with a single
  // expectation. Failures start with "error: ", which no JSON list does.
  std::string answer(const utils::Result<OptionalFiles, utils::OlvexError>& listed) {
    if (!listed) return "error: " + listed.error().message;
    auto text = codec::encode_compact(*listed);
    return text ? *text : "unwritable";
  }
  std::string remote(const std::string& path, const std::string& sha1) {
    return answer(run(list_modpack_optional_files(handle(), storage_url(path), sha1)));
  }
  std::string local(const fs::path& path) { return answer(run(list_local_modpack_optional_files(handle(), path))); }
  // What the object store was asked for: each request's Range header, "-" for none.
  std::vector<std::string> ranges_asked() {
    std::vector<std::string> ranges;
    for (const auto& request : storage.requests()) ranges.push_back(request.header("Range").value_or("-"));
    return ranges;
  }
  // The emptiness check is needed because all_of is true for an empty range, which would let a
  // test pass without a single request.
  bool every_request_ranged() {
    const auto ranges = ranges_asked();
    return !ranges.empty() && std::all_of(ranges.begin(), ranges.end(), [](const std::string& r) { return r != "-"; });
  }

  // Order matters here: tmp_ is built from dir_ and env_ from tmp_. Destruction runs backwards, so
  // the environment is restored before the directory goes away.
  test::TempDir dir_{"olvex-optional-files"};
  fs::path tmp_ = dir_.path() / "tmp";
  // The fall-back's folder goes to the system's temporary directory: here, one the test watches.
  test::ScopedEnvironment env_{{{"TMPDIR", tmp_.string()}}};
};

TEST_F(OptionalFilesTest, RangeReadsAloneFindTheOptionalFile) {
  const std::string pack = pack_bytes(dir_.path(), "p.mrpack",
                                      {{"modrinth.index.json", optional_index()}, {"overrides/config/a.toml", "a = 1\n"}});
  storage.route("/packs/p.mrpack", static_file(pack));
  EXPECT_EQ(remote("/packs/p.mrpack", test::sha1_hex(pack)), kSodiumAnswer);
  // A request without a Range header would mean that the whole archive was fetched.
  EXPECT_TRUE(every_request_ranged()) << ::testing::PrintToString(ranges_asked());
  EXPECT_TRUE(names_in(tmp_).empty());
}

TEST_F(OptionalFilesTest, RefusedRangesFallBackToTheWholeArchiveAndLeaveNoFolder) {
  const std::string pack = pack_bytes(dir_.path(), "p.mrpack", {{"modrinth.index.json", optional_index()}});
  // The server disregards the Range header in this mode, so the reader cannot get the parts it
  // asks for.
  storage.route("/packs/p.mrpack", static_file(pack, RangeMode::Ignore));
  EXPECT_EQ(remote("/packs/p.mrpack", test::sha1_hex(pack)), kSodiumAnswer);
  const auto ranges = ranges_asked();
  // Exactly one request without a range: the archive is downloaded once, after the ranged attempt.
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "-"), 1) << ::testing::PrintToString(ranges);
  EXPECT_TRUE(names_in(tmp_).empty());
}

TEST_F(OptionalFilesTest, AManifestEntryPastTheLimitIsReadFromTheDownload) {
  std::string index = optional_index();
  // Pads the index to exactly one byte past the limit. An index of 1000 bytes gets the limit minus
  // 999 spaces. Trailing spaces are valid JSON, so the answer stays the same, and the index must
  // not already be longer than the target size.
  index.append(kOptionalManifestLimit + 1 - index.size(), ' ');
  const std::string pack = pack_bytes(dir_.path(), "big.mrpack", {{"modrinth.index.json", index}});
  // Ranges work for this file, so the manifest's size alone has to trigger the full download.
  storage.route("/packs/big.mrpack", static_file(pack));
  EXPECT_EQ(remote("/packs/big.mrpack", test::sha1_hex(pack)), kSodiumAnswer);
  const auto ranges = ranges_asked();
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "-"), 1) << ::testing::PrintToString(ranges);
  EXPECT_TRUE(names_in(tmp_).empty());
}

TEST_F(OptionalFilesTest, FailedFallBacksAnswerTheirErrorAndLeaveNoFolder) {
  const std::string pack = pack_bytes(dir_.path(), "p.mrpack", {{"modrinth.index.json", optional_index()}});
  storage.route("/packs/whole.mrpack", static_file(pack, RangeMode::Ignore));
  const std::string empty = pack_bytes(dir_.path(), "e.zip", {{"readme.txt", "x"}});
  storage.route("/packs/empty.zip", static_file(empty, RangeMode::Ignore));
  storage.route("/packs/gone.mrpack", status_reply(404));
  struct Case {
    const char* path;
    std::string sha1;
    std::string error;
  };
  // The cases fail at different points: the first downloads but does not match its hash, the
  // second matches but holds no manifest, and the third cannot be downloaded at all.
  const std::vector<Case> cases = {
      {"/packs/whole.mrpack", std::string(40, '0'), "SHA1 mismatch"},
      {"/packs/empty.zip", test::sha1_hex(empty), "MODPACK_MANIFEST_PARSE_ERROR"},
      {"/packs/gone.mrpack", test::sha1_hex(pack), "404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string listed = remote(c.path, c.sha1);
    EXPECT_TRUE(listed.starts_with("error: ")) << listed;
    // The expected text is only searched for, so the message may have other words around it.
    EXPECT_NE(listed.find(c.error), std::string::npos) << listed;
    EXPECT_TRUE(names_in(tmp_).empty());
  }
}

TEST_F(OptionalFilesTest, ACancelledFallBackLeavesNoFolder) {
  const std::string pack = pack_bytes(dir_.path(), "p.mrpack", {{"modrinth.index.json", optional_index()}});
  // Ranges are refused at once; the whole archive starts and then stalls.
  storage.route("/packs/slow.mrpack", [pack](const test::http::RecordedRequest& request) {
    if (request.header("Range")) return status_reply(403);
    Reply stalled;
    stalled.body = pack;
    stalled.stall_after = 10;
    return stalled;
  });
  // Spawned rather than run to completion, so the test thread can watch the folder and abort while
  // the download hangs.
  auto call = shell_runtime().spawn(list_modpack_optional_files(handle(), storage_url("/packs/slow.mrpack"), ""));
  // Waits until the fall-back has made its folder. Aborting earlier would prove nothing, since
  // there would be nothing to remove.
  ASSERT_TRUE(test::eventually([&] { return !names_in(tmp_).empty(); }));
  call.abort();
  // An aborted call yields no result. Waiting comes before the folder check, so that the call has
  // ended by then.
  EXPECT_FALSE(std::move(call).wait());
  // Checked once, without retrying: the folder must already be gone when the wait returns.
  EXPECT_TRUE(names_in(tmp_).empty());
}

TEST_F(OptionalFilesTest, APackThatMarksNothingOptionalAnswersAnEmptyList) {
  // "manifest.json" is tried first but is no CurseForge manifest; the Modrinth index is read.
  const std::string pack = pack_bytes(
      dir_.path(), "plain.zip",
      {{"manifest.json", R"({"not": "a manifest"})"},
       {"modrinth.index.json", test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json")}});
  storage.route("/packs/plain.zip", static_file(pack));
  // A readable pack without optional files is a success with an empty list, not an error.
  EXPECT_EQ(remote("/packs/plain.zip", test::sha1_hex(pack)), "[]");
  // Moving on from one manifest to the next must not cause a full download.
  EXPECT_TRUE(every_request_ranged());
}

TEST_F(OptionalFilesTest, LocalArchivesOrTheirRefusal) {
  const fs::path packs = dir_.path() / "local";
  // Creates the parent as well, and gives a directory a pack's extension, so that the name alone
  // cannot make it pass.
  fs::create_directories(packs / "folder.mrpack");
  test::write_zip(packs / "optional.mrpack", {{"modrinth.index.json", optional_index()}});
  test::write_zip(packs / "none.zip", {{"readme.txt", "x"}});
  // Holds a valid index under a differently cased name, which must not be recognized.
  test::write_zip(packs / "upper.zip", {{"Modrinth.Index.json", optional_index()}});
  struct Case {
    const char* name;
    std::string answer;
  };
  // An archive that opens but has no manifest gives the parse error, while a path that cannot be
  // read passes on the system's own message, with 2 for a missing file and 21 for a directory.
  for (const Case& c : std::vector<Case>{
           {"optional.mrpack", kSodiumAnswer},
           {"none.zip", "error: MODPACK_MANIFEST_PARSE_ERROR"},
           {"upper.zip", "error: MODPACK_MANIFEST_PARSE_ERROR"},
           {"missing.zip", "error: No such file or directory (os error 2)"},
           {"folder.mrpack", "error: Is a directory (os error 21)"},
       }) {
    EXPECT_EQ(local(packs / c.name), c.answer) << c.name;
  }
}

}  // namespace
}  // namespace olvex::resource::commands
