#pragma once
// How the managed files of an instance differ from the baseline as text: deleted, switched on
// or off, or edited (with display hunks when the detail view asks), and the publish page's diff
// of one file against the text its last publish installed. Blocking file work.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

enum class TextChangeClass { Modified, Deleted, Toggled };

struct TextChangeEntry {
  // As the baseline spells it.
  std::string path;
  FileKey baseline;
  // None for a deleted file.
  std::optional<FileKey> local;
  TextChangeClass change_class = TextChangeClass::Modified;
  // Toggled: the baseline's flag (the file is now in the other state).
  bool baseline_disabled = false;
  // Modified: the enabled state differs from the baseline's.
  bool toggled = false;
  std::optional<NoDiffReason> no_diff;
  std::optional<std::vector<DiffHunk>> hunks;
};

// Every managed path (dormant entries left out by the caller) against the file on disk, through
// the state index so that unchanged files are not read. `baseline_disabled` gives each path's
// recorded flag (missing: false); `ignored` is the validated ignore record's files. Hunks only
// with `detail`, hiding what the file's ignore entry covers. Fails with a text only when the
// state scan fails or a changed file cannot be read.
utils::Result<std::vector<TextChangeEntry>, std::string> local_text_changes(
    FileIndex& index, const std::filesystem::path& instance, const std::map<std::string, FileKey>& managed,
    const std::map<std::string, bool>& baseline_disabled, const IgnoreFiles& ignored, bool detail);

// The publish diff's answers for a file without hunks, in the order the page knows them.
enum class PublishDiffCode { NotTextType, TooLarge, Binary, NotUtf8, LocalMissing, BaseMissing };

struct PublishTextDiff {
  std::variant<std::vector<DiffHunk>, PublishDiffCode> answer;
};

// One instance file against the base copy of the SHA-1 its last publish installed (any letter
// case). An unsafe path fails with the path check's text, a SHA-1 that is not 40 hex digits
// with "MODPACK_UPDATE_UNSUPPORTED"; every problem with either file is a code. A file over
// the text size limit is refused from its metadata, unread.
utils::Result<PublishTextDiff, std::string> publish_text_diff(const std::filesystem::path& instance,
                                                              std::string_view path, std::string_view sha1);

}  // namespace olvex::instance::modpack_update
