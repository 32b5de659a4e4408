// The update notice the pages keep per instance: what reads as a stored notice and what reads as
// none, the exact bytes a set writes, an unknown instance, and a failed write that keeps the old
// notice.

#include "instance/modpack_update/commands/update_notice_commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "support/hooked_file_ops.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using helpers::testing::read_text;
using helpers::testing::write_text;

constexpr const char* kNoticeInstanceId = "6d1e2f3a-4b5c-4d6e-8f7a-8b9c0d1e2f3a";

class UpdateNoticeCommandsTest : public helpers::testing::InstanceAppTest {
 protected:
  // Enters one instance directly into the managed map, with no scan. Its version folder exists,
  // but the workspace folder for the notice does not, so the first write has to create it.
  UpdateNoticeCommandsTest() {
    const fs::path game_dir = add_game_dir("Main");
    Instance instance;
    instance.id = kNoticeInstanceId;
    instance.name = "pack";
    instance.version = "1.20.1";
    instance.version_path = game_dir / "versions" / "pack";
    instance.game_dir = "Main";
    fs::create_directories(instance.version_path);
    dir_ = instance.version_path;
    // The lock lasts until the constructor returns, which is before a command needs the map.
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->emplace(instance.id, instance);
  }

  fs::path notice_file() const { return dir_ / ".olvex-update" / "update-notice.json"; }

  utils::Result<void, utils::OlvexError> set(const std::string& id, const std::string& version_id) {
    return run(set_modpack_update_notice(handle(), id, version_id));
  }
  utils::Result<std::optional<std::string>, utils::OlvexError> get(const std::string& id) {
    return run(get_modpack_update_notice(handle(), id));
  }

  fs::path dir_;
};

TEST_F(UpdateNoticeCommandsTest, OnlyOneWellFormedRecordReadsAsANotice) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    std::optional<std::string> expected;
  };
  // The record may carry other keys, white space or the sequence form, but it must hold exactly
  // one text as version id and nothing after it. An empty text is still a notice and differs from
  // having none.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt},
      {"an unknown key beside it", R"({"versionId":"7","seen":true})", "7"},
      {"the sequence form", R"(["7"])", "7"},
      {"white space around", " \n{\"versionId\": \"7\"}\r\n\t ", "7"},
      {"the empty text", R"({"versionId":""})", ""},
      {"a number", R"({"versionId":7})", std::nullopt},
      {"null", R"({"versionId":null})", std::nullopt},
      {"no version id", R"({"other":"7"})", std::nullopt},
      {"the key twice", R"({"versionId":"7","versionId":"8"})", std::nullopt},
      {"something after it", R"({"versionId":"7"}x)", std::nullopt},
      {"a second object after it", R"({"versionId":"7"}{})", std::nullopt},
      {"not JSON", "versionId=7", std::nullopt},
      {"a truncated write", "{\n  \"versionId\": \"7", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before wrote; a case without text depends on finding no file.
    fs::remove_all(dir_ / ".olvex-update");
    if (c.text) write_text(notice_file(), *c.text);
    auto got = get(kNoticeInstanceId);
    // Damaged content is not an error: the command must succeed and answer with no notice, so a
    // broken file cannot make the call fail.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.expected);
  }

  // A folder where the file belongs reads as no notice too.
  fs::remove_all(dir_ / ".olvex-update");
  // This creates a folder under the file's own name, not just its parents.
  fs::create_directories(notice_file());
  auto got = get(kNoticeInstanceId);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
}

TEST_F(UpdateNoticeCommandsTest, ASetWritesTheExactRecordAndReplacesTheLastOne) {
  ASSERT_FALSE(fs::exists(dir_ / ".olvex-update"));
  ASSERT_TRUE(set(kNoticeInstanceId, "abc"));
  // The bytes are fixed: two spaces of indentation and no line break at the end.
  EXPECT_EQ(read_text(notice_file()), "{\n  \"versionId\": \"abc\"\n}");
  EXPECT_EQ(get(kNoticeInstanceId).value(), std::optional<std::string>("abc"));

  // The empty id replaces "abc" and reads back as a present but empty text, not as no notice.
  ASSERT_TRUE(set(kNoticeInstanceId, ""));
  EXPECT_EQ(read_text(notice_file()), "{\n  \"versionId\": \"\"\n}");
  EXPECT_EQ(get(kNoticeInstanceId).value(), std::optional<std::string>(""));

  // The quotes, the backslash and the line break must be escaped in the file, while the two
  // three-byte UTF-8 characters are written as they are. Reading it back must give the same bytes.
  const std::string odd = "a \"quoted\"\\ \xE7\x89\x88\xE6\x9C\xAC\n";
  ASSERT_TRUE(set(kNoticeInstanceId, odd));
  EXPECT_EQ(read_text(notice_file()), "{\n  \"versionId\": \"a \\\"quoted\\\"\\\\ \xE7\x89\x88\xE6\x9C\xAC\\n\"\n}");
  EXPECT_EQ(get(kNoticeInstanceId).value(), std::optional<std::string>(odd));
  // Nothing but the notice is left in the folder (no temporary file).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / ".olvex-update")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"update-notice.json"});
}

TEST_F(UpdateNoticeCommandsTest, AnUnknownInstanceFailsBothCommands) {
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  auto set_unknown = set(unknown, "abc");
  // Asserted before the error is read, since a successful result has none.
  ASSERT_FALSE(set_unknown);
  EXPECT_EQ(set_unknown.error().message, "INSTANCE_NOT_FOUND_BY_ID");
  auto get_unknown = get(unknown);
  ASSERT_FALSE(get_unknown);
  EXPECT_EQ(get_unknown.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(UpdateNoticeCommandsTest, AFailedWriteKeepsTheOldNotice) {
  // Writes with the default file operations, so that an intact notice exists before the failing
  // ones are used.
  ASSERT_TRUE(write_update_notice(dir_, "old"));
  const std::string before = read_text(notice_file());
  // Lets one step fail per pass, as if the disk were full. Whichever step it is, the old file must
  // keep its bytes, so the new text may take its place only once it has been written and synced.
  for (const auto kind : {test::FileStep::Kind::Write, test::FileStep::Kind::Sync, test::FileStep::Kind::Rename}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // An error number makes the step fail with it; no value lets the step go ahead.
    test::HookedFileOps ops([kind](const test::FileStep& step) -> std::optional<int> {
      if (step.kind == kind) return ENOSPC;
      return std::nullopt;
    });
    auto written = write_update_notice(dir_, "new", ops);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "FILE_OPERATION_ERROR");
    EXPECT_EQ(read_text(notice_file()), before);
    EXPECT_EQ(read_update_notice(dir_), std::optional<std::string>("old"));
  }

  // A workspace that cannot be made: a file stands where the folder belongs.
  fs::remove_all(dir_ / ".olvex-update");
  // The command must report the failure and leave the file that stands in the way as it was, not
  // delete it to make room.
  write_text(dir_ / ".olvex-update", "not a folder");
  auto blocked = set(kNoticeInstanceId, "abc");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "FILE_OPERATION_ERROR");
  EXPECT_EQ(read_text(dir_ / ".olvex-update"), "not a folder");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
