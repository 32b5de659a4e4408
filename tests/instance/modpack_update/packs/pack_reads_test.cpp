// Pack locating and reading against loopback fakes of the community service (locate) and of
// the object storage (range reads of a pack made with Python's zlib): the exact requests, each
// answer of the storage, refusals and relocation, the checks of the extracted content, merged
// reads with their fallback, and what a failed read leaves on disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/packs/campus_pack_source.hpp"
#include "instance/modpack_update/packs/pack_extraction.hpp"
#include "instance/modpack_update/packs/pack_reads.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::packs {
namespace {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::static_file;
using test::http::status_reply;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct FixtureEntry {
  std::string sha1;
  EntryLocation location;
};

// The entries of the pack fixture by name, as make_pack.py wrote them.
std::map<std::string, FixtureEntry> fixture_entries() {
  auto parsed = json::parse(test::read_data_file("modpack_update/packs/entries.json"));
  EXPECT_TRUE(parsed);
  std::map<std::string, FixtureEntry> out;
  for (const auto& [name, value] : parsed->as_object()) {
    const json::Value& at = *value.find("location");
    out[name] = FixtureEntry{value.find("sha1")->as_string(),
                             EntryLocation{static_cast<std::int64_t>(at.find("pack")->as_u64()), at.find("data_offset")->as_u64(),
                                           static_cast<std::uint16_t>(at.find("compress_type")->as_u64()),
                                           at.find("compressed_size")->as_u64(), at.find("size")->as_u64(),
                                           static_cast<std::uint32_t>(at.find("crc32")->as_u64())}};
  }
  return out;
}

std::string located_json(const std::map<std::string, FixtureEntry>& entries, const std::string& pack_url,
                         const std::string& method = "GET", const std::string& headers = R"({"x-amz-date":"20261217"})") {
  std::string out = R"({"packs":[{"id":7,"url":")" + pack_url + R"(","method":")" + method + R"(","headers":)" + headers +
                    R"(}],"entries":{)";
  bool first = true;
  for (const auto& [name, entry] : entries) {
    if (!first) out += ",";
    first = false;
    const EntryLocation& l = entry.location;
    out += "\"" + entry.sha1 + "\":{\"pack\":" + std::to_string(l.pack) + ",\"data_offset\":" +
           std::to_string(l.data_offset) + ",\"compress_type\":" + std::to_string(l.compress_type) +
           ",\"compressed_size\":" + std::to_string(l.compressed_size) + ",\"size\":" + std::to_string(l.size) +
           ",\"crc32\":" + std::to_string(l.crc32) + "}";
  }
  return out + "}}";
}

class PackReadsTest : public testing::ChannelFakesTest {
 protected:
  PackReadsTest() {
    source_ = std::make_shared<CampusPackSource>(handle(), time_);
    locator_ = std::make_shared<PackLocator>(source_, 42);
    pack_ = test::read_data_file("modpack_update/packs/pack.bin");
    entries_ = fixture_entries();
    storage.route("/packs/p7", static_file(pack_));
    answer_with(storage_url("/packs/p7"));
    staging_ = dir_.path() / ".olvex-update" / "staging";
  }

  void answer_with(const std::string& url, const std::string& method = "GET") {
    community.route("/api/modpacks/versions/42/locate", json_reply(located_json(entries_, url, method)));
  }
  utils::Result<void, utils::OlvexError> locate_all() {
    std::vector<std::string> sha1s;
    for (const auto& [name, entry] : entries_) sha1s.push_back(entry.sha1);
    return run(pack_locate_request(*locator_, sha1s));
  }
  utils::Result<void, utils::OlvexError> read_entry(const std::string& name) {
    return run(read_pack_entry(*locator_, entries_.at(name).sha1, staging_ / name));
  }
  std::string content_of(const std::string& name) {
    const EntryLocation& l = entries_.at(name).location;
    return pack_.substr(l.data_offset, l.compressed_size);
  }
  // Every file left in the staging folder, by name.
  std::vector<std::string> staged() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(staging_)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> storage_ranges() {
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : storage.requests()) ranges.push_back(request.header("Range").value_or("-"));
    return ranges;
  }

  test::TempDir dir_{"olvex-pack-reads"};
  runtime::VirtualTime time_{shell_runtime()};
  std::shared_ptr<CampusPackSource> source_;
  PackLocatorHandle locator_;
  std::string pack_;
  std::map<std::string, FixtureEntry> entries_;
  std::filesystem::path staging_;
};

TEST_F(PackReadsTest, LocateRequestIsExact) {
  ASSERT_TRUE(run(pack_locate_request(*locator_, {"bb", "aa", "bb"})));
  const auto requests = community.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/modpacks/versions/42/locate");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"mode":"update","sha1s":["aa","bb"]})");
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(PackReadsTest, LocateAnswersAndTheirOutcomes) {
  const std::string url = community_url("/api/modpacks/versions/42/locate");
  struct Case {
    std::vector<Reply> replies;
    std::string error;
    std::size_t requests;
  };
  for (const Case& c : std::vector<Case>{
           {{json_reply(R"({"detail":{"code":"NOT_LATEST"}})", 409)}, "MODPACK_UPDATE_STALE", 1},
           {{json_reply(R"({"detail":"NOT_LATEST"})", 409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{json_reply(R"({"detail":{"code":"LOCKED"}})", 409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{status_reply(409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{status_reply(503)}, "HTTP status server error (503 Service Unavailable) for url (" + url + ")", 3},
           {{status_reply(429)}, "HTTP status client error (429 Too Many Requests) for url (" + url + ")", 3},
           {{status_reply(404)}, "HTTP status client error (404 Not Found) for url (" + url + ")", 1},
           {{status_reply(503), status_reply(503), json_reply(R"({"packs":[]})")}, "", 3},
           {{json_reply("<html>"), json_reply(R"({"packs":[]})")}, "", 2},
           {{json_reply(R"({"entries":{}})")}, "error decoding response body for url (" + url + ")", 3},
           {{json_reply(R"({"packs":[{"id":1,"url":"https://x.test/p","method":"GET","headers":{"X-A":"a\r\nb"}}]})")},
            "MODPACK_UPDATE_REMOTE_INVALID", 1},
           {{json_reply(R"({"packs":[{"id":1,"url":"https://x.test/p","method":"GET","headers":{"X:A":"a"}}]})")},
            "MODPACK_UPDATE_REMOTE_INVALID", 1},
       }) {
    community.clear_requests();
    community.route("/api/modpacks/versions/42/locate", sequence(c.replies));
    auto locator = std::make_shared<PackLocator>(source_, 42);
    const auto started = time_.now();
    auto located = run(pack_locate_request(*locator, {"aa"}));
    EXPECT_EQ(located ? std::string() : located.error().message, c.error);
    EXPECT_EQ(community.requests().size(), c.requests) << c.error;
    // The waits are 500 ms before the second attempt and 1 s before the third.
    const auto waited = time_.now() - started;
    EXPECT_EQ(waited, c.requests == 3 ? runtime::Duration(std::chrono::milliseconds(1500))
                                      : c.requests == 2 ? runtime::Duration(std::chrono::milliseconds(500))
                                                        : runtime::Duration::zero())
        << c.error;
  }
}

TEST_F(PackReadsTest, SingleEntriesAreExtractedAndChecked) {
  ASSERT_TRUE(locate_all());
  struct Case {
    std::string name;
    std::string error;  // "" for success
  };
  for (const Case& c : std::vector<Case>{
           {"stored", ""},
           {"deflated", ""},
           {"small", ""},
           {"far", ""},
           {"bomb", "MODPACK_UPDATE_VERIFY_FAILED"},
           {"long", "MODPACK_UPDATE_VERIFY_FAILED"},
           {"badcrc", "MODPACK_UPDATE_VERIFY_FAILED"},
       }) {
    auto read = read_entry(c.name);
    EXPECT_EQ(read ? std::string() : read.error().message, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(olvex::test::sha1_hex(read_file(staging_ / c.name)), entries_.at(c.name).sha1) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(staging_ / c.name)) << c.name;
    }
  }
  auto corrupt = read_entry("corrupt");
  ASSERT_FALSE(corrupt);
  EXPECT_NE(corrupt.error().message.find("corrupt deflate stream"), std::string::npos) << corrupt.error().message;
  EXPECT_EQ(staged(), (std::vector<std::string>{"deflated", "far", "small", "stored"}));

  // One range request per read, each exactly the entry's bytes, with the answered headers.
  const auto requests = storage.requests();
  ASSERT_EQ(requests.size(), 8U);
  const EntryLocation& stored = entries_.at("stored").location;
  EXPECT_EQ(requests[0].target, "/packs/p7");
  EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(stored.data_offset) + "-" +
                                             std::to_string(stored.data_offset + stored.compressed_size - 1));
  EXPECT_EQ(requests[0].header("x-amz-date"), "20261217");
  EXPECT_EQ(locator_->requests.load(), 8U);
  EXPECT_EQ(locator_->merged_batches.load(), 0U);
}

TEST_F(PackReadsTest, EmptyEntryMakesNoRequest) {
  ASSERT_TRUE(locate_all());
  ASSERT_TRUE(read_entry("empty"));
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_EQ(read_file(staging_ / "empty"), "");
  EXPECT_EQ(staged(), std::vector<std::string>{"empty"});
}

TEST_F(PackReadsTest, EntryUnderAnotherSha1IsRefusedAndItsTargetRemoved) {
  entries_["stored"].sha1 = std::string(40, 'f');
  answer_with(storage_url("/packs/p7"));
  ASSERT_TRUE(locate_all());
  std::filesystem::create_directories(staging_);
  std::ofstream(staging_ / "stored") << "earlier";
  auto read = read_entry("stored");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  EXPECT_TRUE(staged().empty());
}

// A stored entry that passed its checks is moved to its target: when that fails, the error
// names the target and the piece goes too.
TEST_F(PackReadsTest, StoredEntryThatCannotTakeItsTargetsPlaceLeavesNoPiece) {
  ASSERT_TRUE(locate_all());
  std::filesystem::create_directories(staging_ / "stored");
  auto read = read_entry("stored");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with(R"(FILE_IO_FAILED:{"file":".olvex-update\\staging\\stored")"))
      << read.error().message;
  EXPECT_FALSE(std::filesystem::exists(pack_sibling_path(staging_ / "stored")));
  EXPECT_TRUE(staged().empty());
}

TEST_F(PackReadsTest, UnknownCompressionAndMissingEntries) {
  entries_["stored"].location.compress_type = 12;
  answer_with(storage_url("/packs/p7"));
  ASSERT_TRUE(locate_all());
  EXPECT_EQ(read_entry("stored").error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  EXPECT_TRUE(staged().empty());
  EXPECT_EQ(run(read_pack_entry(*locator_, std::string(40, '0'), staging_ / "x")).error().message,
            "MODPACK_UPDATE_REMOTE_INVALID");
  auto fresh = std::make_shared<PackLocator>(source_, 42);
  EXPECT_EQ(run(read_pack_entry(*fresh, entries_.at("small").sha1, staging_ / "x")).error().message,
            "MODPACK_UPDATE_REMOTE_INVALID");
}

TEST_F(PackReadsTest, StorageAnswersAndTheirOutcomes) {
  const std::string part = content_of("small");
  Reply short_body;
  short_body.status = 206;
  short_body.body = part.substr(0, part.size() - 1);
  Reply long_body;
  long_body.status = 206;
  long_body.body = part + "!";
  Reply whole;
  whole.body = pack_;
  struct Case {
    std::string what;
    test::http::Handler handler;
    std::string error;
    std::size_t storage_requests;
    std::size_t locate_requests;
  };
  for (const Case& c : std::vector<Case>{
           {"a 206 of the range", static_file(pack_), "", 1, 1},
           {"200 ignoring Range", static_file(pack_, test::http::RangeMode::Ignore),
            "unexpected status 200 OK reading a pack", 3, 1},
           {"one byte short", sequence({short_body}), "pack range ended early", 3, 1},
           {"one byte long", sequence({long_body}), "pack range ended early", 3, 1},
           {"404", sequence({status_reply(404)}), "unexpected status 404 Not Found reading a pack", 3, 1},
           {"401", sequence({status_reply(401)}), "MODPACK_UPDATE_PACK_UNAVAILABLE", 3, 3},
           {"403 twice then 206", [&, n = std::make_shared<int>(0)](const RecordedRequest& request) {
              return ++*n <= 2 ? status_reply(403) : static_file(pack_)(request);
            },
            "", 3, 3},
       }) {
    storage.clear_requests();
    community.clear_requests();
    storage.route("/packs/p7", c.handler);
    locator_ = std::make_shared<PackLocator>(source_, 42);
    ASSERT_TRUE(locate_all());
    auto read = read_entry("small");
    EXPECT_EQ(read ? std::string() : read.error().message, c.error) << c.what;
    EXPECT_EQ(storage.requests().size(), c.storage_requests) << c.what;
    EXPECT_EQ(community.requests().size(), c.locate_requests) << c.what;
    EXPECT_EQ(staged(), c.error.empty() ? std::vector<std::string>{"small"} : std::vector<std::string>{}) << c.what;
    std::filesystem::remove_all(staging_);
  }
}

TEST_F(PackReadsTest, LocationsThatAreNotHttpsGetsMakeNoRequest) {
  for (const auto& [url, method] : std::vector<std::pair<std::string, std::string>>{
           {"http://objects.kelm.test/packs/p7", "GET"},
           {storage_url("/packs/p7"), "POST"},
       }) {
    answer_with(url, method);
    locator_ = std::make_shared<PackLocator>(source_, 42);
    ASSERT_TRUE(locate_all());
    EXPECT_EQ(read_entry("small").error().message, "MODPACK_UPDATE_REMOTE_INVALID") << url << method;
  }
  EXPECT_TRUE(storage.requests().empty());
  answer_with(storage_url("/packs/p7"), "get");
  locator_ = std::make_shared<PackLocator>(source_, 42);
  ASSERT_TRUE(locate_all());
  EXPECT_TRUE(read_entry("small"));
}

TEST_F(PackReadsTest, MergedGroupsReadOnceEach) {
  ASSERT_TRUE(locate_all());
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "deflated", "small", "empty", "far"}) {
    targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  }
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2U);  // "far" lies 70,000 bytes after the others
  for (PackReadGroup& group : *groups) ASSERT_TRUE(run(read_pack_group(*locator_, std::move(group))));
  for (const char* name : {"stored", "deflated", "small", "empty", "far"}) {
    EXPECT_EQ(olvex::test::sha1_hex(read_file(staging_ / name)), entries_.at(name).sha1) << name;
  }
  EXPECT_EQ(staged(), (std::vector<std::string>{"deflated", "empty", "far", "small", "stored"}));
  const EntryLocation& first = entries_.at("stored").location;
  const EntryLocation& last = entries_.at("empty").location;
  const EntryLocation& far = entries_.at("far").location;
  EXPECT_EQ(storage_ranges(),
            (std::vector<std::string>{
                "bytes=" + std::to_string(first.data_offset) + "-" + std::to_string(last.data_offset + last.compressed_size - 1),
                "bytes=" + std::to_string(far.data_offset) + "-" + std::to_string(far.data_offset + far.compressed_size - 1)}));
  EXPECT_EQ(locator_->requests.load(), 2U);
  EXPECT_EQ(locator_->merged_batches.load(), 1U);
}

TEST_F(PackReadsTest, FailedMergedReadFallsBackAndLeavesNothing) {
  ASSERT_TRUE(locate_all());
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "deflated", "small", "bomb", "long", "badcrc"}) {
    targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  }
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2U);
  auto read = run(read_pack_group(*locator_, (*groups)[1]));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  // The merged request, then the entries one by one up to the first that fails.
  EXPECT_EQ(storage.requests().size(), 2U);
  EXPECT_TRUE(staged().empty());
}

TEST_F(PackReadsTest, RefusedMergedReadsRelocateThenFallBack) {
  ASSERT_TRUE(locate_all());
  storage.route("/packs/p7", status_reply(403));
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "small"}) targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_EQ(groups->size(), 1U);
  auto read = run(read_pack_group(*locator_, (*groups)[0]));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_PACK_UNAVAILABLE");
  // Three merged rounds and three for the first single entry, each after a relocation but the first.
  EXPECT_EQ(storage.requests().size(), 6U);
  EXPECT_EQ(community.requests().size(), 1U + 2U + 2U);
  EXPECT_TRUE(staged().empty());
}

TEST_F(PackReadsTest, FileFaultsWhileWritingARange) {
  std::filesystem::create_directories(staging_);
  struct Case {
    int error;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{ENOSPC, "DISK_FULL"}, {EROFS, "FILE_INACCESSIBLE"}}) {
    // Step 1 is the staging folder (already there), step 2 the first write: from there on
    // every operation fails as on a full or read-only disk.
    utils::StepFaultFileOps failing(2, utils::StepFaultFileOps::Mode::Stop, c.error);
    auto source = std::make_shared<CampusPackSource>(handle(), time_, failing);
    PackLocator locator(source, 42);
    ASSERT_TRUE(run(pack_locate_request(locator, {entries_.at("small").sha1})));
    auto read = run(read_pack_entry(locator, entries_.at("small").sha1, staging_ / "small"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with(c.code + R"(:{"file":".olvex-update\\staging\\small.pack")"))
        << read.error().message;
    EXPECT_TRUE(staged().empty());
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::packs
