// The publish file diff through `olvex invoke`: the argument checks before the lookup, the
// reasons without hunks in their order, the base copy found under any letter case, the previous
// content fetched once from the channel and kept as a base copy, a version without the file, and
// failed fetches that leave no temporary folder and no base copy. Hunks are compared with GNU
// `diff -U3` on the same texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"
#include "support/command_output.hpp"
#include "support/digest.hpp"
#include "support/test_data.hpp"
#include "utils/zip/crc32.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace publish_diff_invoke_test {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::Reply;
using test::http::static_file;
using test::http::status_reply;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The published options with a few lines changed, removed and added, none of them near the end.
std::string edited_options(const std::string& original) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = original.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(original.substr(start, end - start));
  }
  lines[9] = "fov:0.25";
  lines[13] = "gamma:1.0";
  lines.erase(lines.begin() + 40);
  lines.insert(lines.begin() + 80, "key_key.olvex:key.keyboard.o");
  lines[100] += "0";
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The answer's hunks in the unified form GNU diff prints them.
std::string unified(const json::Value& hunks) {
  const auto range = [](const json::Value& hunk, const char* start, const char* count) {
    const std::uint64_t n = hunk.find(count)->as_u64();
    const std::string s = std::to_string(hunk.find(start)->as_u64());
    return n == 1 ? s : s + "," + std::to_string(n);
  };
  std::string out;
  for (const json::Value& hunk : hunks.as_array()) {
    out += "@@ -" + range(hunk, "oldStart", "oldLines") + " +" + range(hunk, "newStart", "newLines") + " @@\n";
    for (const json::Value& line : hunk.find("lines")->as_array()) {
      const std::string& kind = line.find("kind")->as_string();
      out += (kind == "add" ? "+" : kind == "delete" ? "-" : " ") + line.find("text")->as_string() + "\n";
    }
  }
  return out;
}

class PublishDiffInvokeTest : public PublishChannelFake {
 protected:
  PublishDiffInvokeTest() : dir_(instance_dir(test::kFixtureFabric)) {}

  json::Value args(const std::string& path, const std::string& sha1, const std::string& version = "7",
                   const std::string& project = "kelm-pack", std::string_view id = test::kFixtureFabric.id) {
    return json::Value::object({{"instanceId", std::string(id)},
                                {"path", path},
                                {"previousSha1", sha1},
                                {"previousVersionId", version},
                                {"previousProjectId", project}});
  }
  test::ProcessResult diff(const json::Value& arguments) {
    return invoke("diff_campus_modpack_publish_file", arguments);
  }
  std::string reason(const json::Value& arguments) {
    const auto run = diff(arguments);
    auto answer = json::parse(run.out);
    if (!answer || !answer->is_object()) return answer_text(run);
    EXPECT_TRUE(answer->find("hunks")->is_null()) << run.out;
    return answer->find("unavailable")->is_string() ? answer->find("unavailable")->as_string() : "<hunks>";
  }
  json::Value hunks(const json::Value& arguments) {
    const auto run = diff(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    auto answer = json::parse(run.out);
    if (!answer || !answer->is_object() || !answer->find("hunks")->is_array()) {
      ADD_FAILURE() << run.out;
      return json::Value::array();
    }
    EXPECT_TRUE(answer->find("unavailable")->is_null());
    return *answer->find("hunks");
  }
  // A version of the channel with one file, its content in a pack of stored entries. Versions
  // never change, so every case publishes its own.
  void publish_version(const std::string& path, const std::string& content, Reply pack_reply = {},
                       const std::string& id = "7") {
    const std::string sha1 = test::sha1_hex(content);
    const std::string pack = "/objects/p" + id;
    community_.route("/api/modpacks/versions/" + id,
                     json_reply(R"({"id":)" + id + R"(,"version_number":"0.7","game_version":"1.20.1","loader_type":"fabric",)"
                                R"("loader_version":"0.14.21","manifest":{"format":"olvex.modpack/3","files":[{"path":")" +
                                path + R"(","size":)" + std::to_string(content.size()) + R"(,"sha1":")" + sha1 +
                                R"(","source":{"kind":"pack"}}]}})"));
    const std::uint32_t crc = utils::zip::crc32_update(0, content.data(), content.size());
    community_.route("/api/modpacks/versions/" + id + "/locate",
                     json_reply(R"({"packs":[{"id":)" + id + R"(,"url":"https://)" + kPublishCommunityHost + pack +
                                R"(","method":"GET","headers":{}}],"entries":{")" + sha1 + R"(":{"pack":)" + id +
                                R"(,"data_offset":0,"compress_type":0,"compressed_size":)" +
                                std::to_string(content.size()) + R"(,"size":)" + std::to_string(content.size()) +
                                R"(,"crc32":)" + std::to_string(crc) + "}}}"));
    if (pack_reply.body.empty() && pack_reply.status == 200) {
      community_.route(pack, static_file(content));
    } else {
      community_.route(pack, pack_reply);
    }
  }
  // What the calls left in ".olvex-update": no temporary folder ever, the base copies named.
  std::vector<std::string> work_entries() {
    std::vector<std::string> names;
    const fs::path work = dir_ / ".olvex-update";
    if (!fs::exists(work)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
      names.push_back(fs::relative(entry.path(), work).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string gnu_diff(const std::string& old_text, const std::string& new_text) {
    put(home_.root() / "old.txt", old_text);
    put(home_.root() / "new.txt", new_text);
    const std::string out = test::command_output("diff -U3 '" + (home_.root() / "old.txt").string() + "' '" +
                                                 (home_.root() / "new.txt").string() + "'");
    // The two header lines name the files.
    std::size_t at = 0;
    for (int i = 0; i < 2 && at != std::string::npos; ++i) at = out.find('\n', at) + 1;
    return out.substr(at);
  }

  fs::path dir_;
};

TEST_F(PublishDiffInvokeTest, ArgumentsAreCheckedBeforeTheInstance) {
  const std::string sha1(40, 'a');
  const std::vector<json::Value> refused = {
      args("../options.txt", sha1, "7", "p", "nope"),  args("/options.txt", sha1, "7", "p", "nope"),
      args("options.txt", sha1.substr(1), "7", "p", "nope"), args("options.txt", std::string(40, 'g'), "7", "p", "nope"),
      args("options.txt", sha1, "7a", "p", "nope"),       args("options.txt", sha1, "", "p", "nope"),
      args("options.txt", sha1, "7", "", "nope"),         args("options.txt", sha1, "7", "a.b", "nope"),
  };
  for (const json::Value& arguments : refused) {
    EXPECT_EQ(answer_text(diff(arguments)), "\"MODPACK_UPDATE_UNSUPPORTED\"") << json::to_compact_string(arguments);
  }
  EXPECT_EQ(answer_text(diff(args("options.txt", upper(sha1), "7", "Kelm_pack-2", "nope"))), "\"INSTANCE_NOT_FOUND_BY_ID\"");
  // A missing argument is the dispatcher's own refusal.
  const auto missing = invoke("diff_campus_modpack_publish_file", json::Value::object({{"instanceId", "x"}}));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("missing required key path"), std::string::npos) << missing.out;
  EXPECT_TRUE(community_.requests().empty());
}

TEST_F(PublishDiffInvokeTest, ReasonsWithoutHunksComeInTheirOrderAndAskNothing) {
  const std::string sha1(40, 'b');
  put(dir_ / "mods/a.jar", "PK");
  put(dir_ / "config/big.toml", std::string(2'097'153, 'x'));
  put(dir_ / "config/zero.toml", std::string("a\0b", 3));
  put(dir_ / "config/latin1.toml", "caf\xe9\n");
  EXPECT_EQ(reason(args("mods/missing.jar", sha1)), "localMissing");
  EXPECT_EQ(reason(args("mods/a.jar", sha1)), "notTextType");
  EXPECT_EQ(reason(args("config/big.toml", sha1)), "tooLarge");
  // A base copy is asked for only for a text the diff can show; none is stored here, so these
  // two ask the channel, which does not have version 7.
  EXPECT_EQ(community_.requests().size(), 0u);
  put(dir_ / ".olvex-update/base" / sha1, "a\n");
  EXPECT_EQ(reason(args("config/zero.toml", sha1)), "binary");
  EXPECT_EQ(reason(args("config/latin1.toml", sha1)), "notUtf8");
  EXPECT_EQ(community_.requests().size(), 0u);
}

TEST_F(PublishDiffInvokeTest, StoredBaseCopiesAnyLetterCaseNoHunksForLineBreaksOrTimestamps) {
  const std::string options = test::read_data_file("modpack_publish/options-1.20.1.txt");
  const std::string sha1 = test::sha1_hex(options);
  put(dir_ / ".olvex-update/base" / sha1, options);
  std::string crlf;
  for (const char c : options) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  put(dir_ / "options.txt", crlf);
  EXPECT_EQ(json::to_compact_string(hunks(args("options.txt", upper(sha1)))), "[]");

  const std::string previous = "#Mon Dec 14 10:00:00 CET 2026\nlevel-name=world\n";
  put(dir_ / ".olvex-update/base" / test::sha1_hex(previous), previous);
  put(dir_ / "config/server.properties", "#Sat Dec 19 21:04:05 UTC 2026\nlevel-name=world\n");
  EXPECT_EQ(json::to_compact_string(hunks(args("config/server.properties", test::sha1_hex(previous)))), "[]");

  // A file present only as its ".disabled" twin is diffed like an enabled one.
  const std::string edited = edited_options(options);
  fs::remove(dir_ / "options.txt");
  put(dir_ / "options.txt.disabled", edited);
  EXPECT_EQ(unified(hunks(args("options.txt", sha1))), gnu_diff(options, edited));
  EXPECT_TRUE(community_.requests().empty());
}

TEST_F(PublishDiffInvokeTest, ThePreviousContentIsFetchedOnceThenItsBaseCopyServes) {
  const std::string jei = test::read_data_file("mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml");
  const std::string local = jei.substr(0, jei.size() / 2) + "# local note\n" + jei.substr(jei.size() / 2) + "\n\n\n\n";
  put(dir_ / "config/jei.toml", local);
  publish_version("config/jei.toml", jei);
  const std::string sha1 = test::sha1_hex(jei);

  const std::string first = unified(hunks(args("config/jei.toml", upper(sha1))));
  EXPECT_EQ(first, gnu_diff(jei, local));
  EXPECT_EQ(work_entries(), (std::vector<std::string>{"base", "base/" + sha1, "remote", "remote/7.remote.json"}));
  EXPECT_EQ(community_.request_count("/api/modpacks/versions/7"), 1u);
  EXPECT_EQ(community_.request_count("/objects/p7"), 1u);

  EXPECT_EQ(unified(hunks(args("config/jei.toml", sha1))), first);
  EXPECT_EQ(community_.request_count("/api/modpacks/versions/7"), 1u);
  EXPECT_EQ(community_.request_count("/objects/p7"), 1u);
}

TEST_F(PublishDiffInvokeTest, FailedFetchesLeaveNoTemporaryFolderAndNoBaseCopy) {
  const std::string jei = test::read_data_file("mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml");
  put(dir_ / "config/jei.toml", jei + "x = 1\n");
  const std::string sha1 = test::sha1_hex(jei);
  const auto no_base = [&] {
    for (const std::string& name : work_entries()) {
      EXPECT_EQ(name.find("publish-diff-"), std::string::npos) << name;
      EXPECT_FALSE(name.starts_with("base/")) << name;
    }
  };

  // The version is gone.
  EXPECT_EQ(answer_text(diff(args("config/jei.toml", sha1))), "\"MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE\"");
  no_base();

  // The version lacks that content of the path: nothing to compare with, and no download.
  publish_version("config/jei.toml", jei + "other\n", {}, "8");
  EXPECT_EQ(reason(args("config/jei.toml", sha1, "8")), "baseMissing");
  EXPECT_EQ(community_.request_count("/objects/p8"), 0u);
  no_base();

  // The pack's download is cut short.
  Reply cut;
  cut.body = jei;
  cut.cut_after = jei.size() / 2;
  publish_version("config/jei.toml", jei, cut, "9");
  EXPECT_EQ(answer_text(diff(args("config/jei.toml", sha1, "9"))), "\"MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE\"");
  no_base();

  // The locate request is refused.
  publish_version("config/jei.toml", jei, {}, "10");
  community_.route("/api/modpacks/versions/10/locate", json_reply(R"({"detail":"busy"})", 503));
  EXPECT_EQ(answer_text(diff(args("config/jei.toml", sha1, "10"))), "\"MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE\"");
  no_base();

  // What the pack holds under a text name is not text: the store refuses it.
  const std::string binary("\0\1\2 not text", 13);
  put(dir_ / "config/blob.toml", "text\n");
  publish_version("config/blob.toml", binary, {}, "11");
  EXPECT_EQ(answer_text(diff(args("config/blob.toml", test::sha1_hex(binary), "11"))),
            "\"MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE\"");
  no_base();
}

}  // namespace publish_diff_invoke_test
}  // namespace olvex::instance::modpack_publish::testing
