/*
 * Builds the whole path of a pack read on loopback: the entry list is rendered as the JSON of a
 * locate answer, a locator over the campus source asks for it and keeps it, and reads take their
 * byte ranges from that kept answer into a staging folder. A read therefore needs a successful
 * locate before it. A changed entry or URL reaches the reads once the answer is routed again and a
 * locator whose stored answer does not yet cover the SHA-1s asks for it.
 */
#pragma once
// The pack fakes the pack fetch tests share: the community service answering locate requests
// for the entries of the pack fixture (made with Python's zlib by make_pack.py) and the object
// storage serving that pack with range support, a locator over them, and what the reads left
// in the staging folder.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/packs/pack_extraction.hpp"
#include "instance/modpack_update/packs/pack_reads.hpp"
#include "instance/modpack_update/sources/campus_pack_source.hpp"
#include "runtime/virtual_time.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::packs::testing {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::static_file;
using test::http::status_reply;

// A file that cannot be opened reads as "", the same as an empty one, so a test of an empty entry
// must also check that the file exists.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct FixtureEntry {
  std::string sha1;
  EntryLocation location;
};

// The entries of the pack fixture by name, as make_pack.py wrote them.
inline std::map<std::string, FixtureEntry> fixture_entries() {
  auto parsed = json::parse(test::read_data_file("modpack_update/packs/entries.json"));
  EXPECT_TRUE(parsed);
  std::map<std::string, FixtureEntry> out;
  for (const auto& [name, value] : parsed->as_object()) {
    // Every entry needs a "location" with all six fields, since each lookup is dereferenced
    // directly.
    const json::Value& at = *value.find("location");
    out[name] = FixtureEntry{value.find("sha1")->as_string(),
                             EntryLocation{static_cast<std::int64_t>(at.find("pack")->as_u64()), at.find("data_offset")->as_u64(),
                                           static_cast<std::uint16_t>(at.find("compress_type")->as_u64()),
                                           at.find("compressed_size")->as_u64(), at.find("size")->as_u64(),
                                           static_cast<std::uint32_t>(at.find("crc32")->as_u64())}};
  }
  return out;
}

// Puts all entries behind one pack with id 7; the URL goes in unescaped and the headers are raw
// JSON text. An entry whose location names another pack has no match in this answer.
inline std::string located_json(const std::map<std::string, FixtureEntry>& entries, const std::string& pack_url,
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

class PackFakesTest : public modpack_update::testing::ChannelFakesTest {
 protected:
  // The version 42 given to the locator must match the path that answer_with() routes, and the
  // storage path must match the URL in the answer.
  PackFakesTest() {
    source_ = std::make_shared<CampusPackSource>(handle(), time_);
    locator_ = std::make_shared<PackLocator>(source_, 42);
    pack_ = test::read_data_file("modpack_update/packs/pack.bin");
    entries_ = fixture_entries();
    storage.route("/packs/p7", static_file(pack_));
    answer_with(storage_url("/packs/p7"));
    staging_ = dir_.path() / ".olvex-update" / "staging";
  }

  // Renders entries_ as they are now, so a test that edits an entry must call this again. An
  // answer the locator already holds is not touched by it.
  void answer_with(const std::string& url, const std::string& method = "GET") {
    community.route("/api/modpacks/versions/42/locate", json_reply(located_json(entries_, url, method)));
  }
  utils::Result<void, utils::OlvexError> locate_all() {
    std::vector<std::string> sha1s;
    for (const auto& [name, entry] : entries_) sha1s.push_back(entry.sha1);
    return run(pack_locate_request(*locator_, sha1s));
  }
  // Needs a stored answer from locate_all(). The target is named after the entry, which lets
  // staged() list the results by entry name.
  utils::Result<void, utils::OlvexError> read_entry(const std::string& name) {
    return run(fetch_pack_entry(*locator_, entries_.at(name).sha1, staging_ / name));
  }
  // The bytes as they lie in the pack, still compressed, which is what a range read of the entry
  // returns.
  std::string content_of(const std::string& name) {
    const EntryLocation& l = entries_.at(name).location;
    return pack_.substr(l.data_offset, l.compressed_size);
  }
  // Every file left in the staging folder, by name.
  std::vector<std::string> staged() {
    // Folders are skipped and paths reduced to file names. A staging folder that was not created
    // yet counts as empty.
    std::vector<std::string> names;
    if (!std::filesystem::exists(staging_)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // In the order the storage received them, with "-" for a request without a Range header.
  std::vector<std::string> storage_ranges() {
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : storage.requests()) ranges.push_back(request.header("Range").value_or("-"));
    return ranges;
  }

  test::TempDir dir_{"olvex-pack-reads"};
  // Declared before the source and the locator so that it is destroyed after them.
  runtime::VirtualTime time_{shell_runtime()};
  std::shared_ptr<CampusPackSource> source_;
  PackLocatorHandle locator_;
  std::string pack_;
  std::map<std::string, FixtureEntry> entries_;
  std::filesystem::path staging_;
};

}  // namespace olvex::instance::modpack_update::packs::testing
