// The publish job list through `olvex invoke`: the records the folder holds that read, oldest
// first and equal times in the folder's order, with the resumable rule; every file that is no
// readable record of this version left out and left on disk.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace job_list_invoke_test {

namespace fs = std::filesystem;

// Builds the text of one record by plain concatenation. The `error` and `schema` arguments go in
// as raw JSON, so a string error has to bring its own quotes, while the default gives a JSON null.
std::string record(const std::string& id, std::int64_t created_at, const std::string& phase = "uploading",
                   const std::string& error = "null", const std::string& schema = "2") {
  return R"({"schema":)" + schema + R"(,"id":")" + id + R"(","phase":")" + phase + R"(","error":)" + error +
         R"(,"createdAt":)" + std::to_string(created_at) +
         R"(,"instanceId":"inst","instanceName":"Pack","projectSlug":"kelm-pack","versionId":7,
         "versionNumber":"1.0","files":[],"skipped":["olvexcfg.json"],"objects":[]})";
}

class PublishJobListInvokeTest : public PublishChannelFake {
 protected:
  fs::path records() const { return data_home() / "Olvex" / "modpack-publish"; }
  // Creates the folder on the first call, so the empty-list check has to run before any record is
  // put.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(records());
    std::ofstream(records() / name, std::ios::binary) << text;
  }
};

TEST_F(PublishJobListInvokeTest, ListsReadableRecordsOldestFirstWithTheResumableRule) {
  {
    const auto empty = invoke("list_campus_modpack_publish_jobs");
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(answer_text(empty), "[]") << "no records folder yet";
  }
  // The records are written out of time order (300, 100, 200, 200, 250), so a list in write order
  // would fail.
  put("late.json", record("late", 300, "processing"));
  put("early.json", record("early", 100, "failed", R"("平台上已找不到这个版本，请放弃这个任务后重新发布")"));
  put("tie-a.json", record("tie-a", 200, "failed", R"("云盘上传会话已失效，需要重新上传 MODPACK_UPLOAD_RESTARTED")"));
  put("tie-b.json", record("tie-b", 200, "failed", R"("MODPACK_PUBLISH_STALE")"));
  put("nulled.json", record("nulled", 250, "failed"));
  // Schema 1 with time 1: if this record were accepted it would head the list, ahead of "early" at
  // 100. The other rejected records use times 2 to 7 for the same effect.
  put("old.json", record("old", 1, "uploading", "null", "1"));
  put("broken.json", "{\"schema\":2,");
  // Takes the opening brace, adds a second "schema" member and appends the rest, giving an object
  // with a duplicate key.
  put("twice.json", record("twice", 2).substr(0, 1) + R"("schema":2,)" + record("twice", 2).substr(1));
  put("trailing.json", record("trailing", 3) + " []");
  // From here the content is a good record and only the file name disqualifies it: upper-case
  // extension, extra suffix, empty stem, then a space in the stem.
  put("UPPER.JSON", record("UPPER", 4));
  put("temp.json.tmp", record("temp", 5));
  put(".json", record("dot", 6));
  put("a b.json", record("a b", 7));
  put("late.zip", "PK");
  fs::create_directories(records() / "late.work");

  const auto run = invoke("list_campus_modpack_publish_jobs");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto answer = json::parse(answer_text(run));
  ASSERT_TRUE(answer && answer->is_array()) << run.out;
  // Directory iteration order is unspecified, so the expected order of the two records at time 200
  // is read from the folder itself instead of being fixed here.
  std::vector<std::string> ties;
  for (const auto& entry : fs::directory_iterator(records())) {
    const std::string name = entry.path().filename().string();
    if (name == "tie-a.json" || name == "tie-b.json") ties.push_back(name.substr(0, 5));
  }
  ASSERT_EQ(ties.size(), 2u);
  std::vector<std::string> ids;
  std::vector<bool> resumable;
  for (const json::Value& entry : answer->as_array()) {
    ids.push_back(entry.find("jobId")->as_string());
    resumable.push_back(entry.find("resumable")->as_bool());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"early", ties[0], ties[1], "nulled", "late"}));
  // `ids` and `resumable` are filled in the same loop, so the position of an id is also the
  // position of its flag.
  const auto resumable_of = [&](const std::string& id) {
    return resumable[static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin())];
  };
  EXPECT_FALSE(resumable_of("early"));
  EXPECT_TRUE(resumable_of("tie-a")) << "the upload-again marker wins over the restart code";
  EXPECT_FALSE(resumable_of("tie-b"));
  EXPECT_TRUE(resumable_of("nulled"));
  EXPECT_TRUE(resumable_of("late"));
  // Compact, the entry's keys in their order.
  EXPECT_NE(run.out.find(R"({"jobId":"late","instanceId":"inst","instanceName":"Pack","projectSlug":"kelm-pack",)"
                         R"("versionNumber":"1.0","phase":"processing","error":null,"resumable":true,"createdAt":300})"),
            std::string::npos)
      << run.out;
  // Listing must only skip these files; deleting or renaming one would lose data the user may
  // still want.
  for (const char* kept : {"old.json", "broken.json", "twice.json", "trailing.json", "UPPER.JSON", "temp.json.tmp"}) {
    EXPECT_TRUE(fs::exists(records() / kept)) << kept;
  }
}

}  // namespace job_list_invoke_test
}  // namespace olvex::instance::modpack_publish::testing
