#pragma once
// The file work behind a publish job's pack: hashing one selected file of the instance, building
// the pack of the objects the channel service lacks, verifying a pack file and rebuilding it when
// a job runs again. All blocking; callers run them on the blocking pool.
//
// The pack is a ZIP archive of entries "objects/<sha1>" in ascending order, each the content
// with that SHA-1, stored or deflated at level 6, dated 1980-01-01 00:00, mode 0644 made by
// Unix, without data descriptors, every local header with a ZIP64 extra of both sizes, entries
// back to back from offset 0 and the central directory right after the last. The same objects
// always give the same bytes, so a rebuilt pack can be compared with the recorded digest.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/journal_records.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::pack {

// "Only files in the mods folder can be published disabled: " + path.
inline constexpr std::string_view kDisabledOutsideMods = "只有 mods 目录下的文件可以以禁用状态发布：";
// path + ": the enabled and the disabled file both exist; delete one of them before publishing."
inline constexpr std::string_view kBothVariants = " 的启用和禁用文件同时存在，请删掉其中一个再发布";
// "The file changed while publishing: " + path.
inline constexpr std::string_view kChangedWhilePublishing = "文件在发布过程中发生了变化: ";
// "The local pack failed its content check; discard this job and publish again."
inline constexpr std::string_view kPackCheckFailed = "本地包的内容校验未通过，无法继续，请放弃这个任务后重新发布";
// "The instance's files changed since the last publish; discard this job and publish again."
inline constexpr std::string_view kInstanceChanged = "实例中的文件在上次发布后发生了变化，无法继续，请放弃这个任务后重新发布";

// One hashed selection entry: the path as selected (its enabled form), the SHA-1 (lower-case
// hex) and size of what was read, and the two flags of the selection.
using HashedPublishFile = modpack_update::PreviousFile;

// The path checked with sanitize_file_name; a disabled file must lie under "mods/" (ASCII
// letter case aside); under "mods/" the other form of the file (the path with ".disabled" for
// an enabled file, the plain path for a disabled one) must not exist in any kind; then the file
// (with ".disabled" for a disabled one) in `version_dir` is hashed. Read failures are the file
// fault text of the file, shown against `version_dir`.
utils::Result<HashedPublishFile, utils::OlvexError> hash_publish_file(const std::filesystem::path& version_dir,
                                                                      const modpack_update::PublishFile& file);

// Whether an object named `name` goes into the pack without compression: its extension (the
// text after the last "." of the last component, none for ".." or a component whose only "." is
// its first character) is one of the compressed formats, ASCII letter case aside.
bool is_stored_extension(std::string_view name);

// Creates or truncates the pack and writes the objects in ascending SHA-1 order, reading each
// source once in 256 KiB pieces for both its SHA-1 and its entry, then flushes it to disk. The
// pack's SHA-1 and size as written: the digest is taken beside the build from the bytes that are
// final, and the pack is read through only when that could not be done. Fails with the file
// fault text of the pack or of a source, kChangedWhilePublishing and the source's path when a
// source no longer has its SHA-1, or the writer's own text; what was written stays.
utils::Result<record::RecordedPack, utils::OlvexError> build_publish_pack(
    std::vector<modpack_update::RecordedObject> objects, const std::filesystem::path& pack_path,
    utils::FileOps& ops = utils::system_file_ops());

// The same pack written at `written` (its folder made first) and not flushed: it gets its name
// `pack_path` through settle_publish_pack once its bytes are on the disk. Every fault names
// `pack_path`, the path the job's record and the user know, never `written`.
utils::Result<record::RecordedPack, utils::OlvexError> write_publish_pack(
    std::vector<modpack_update::RecordedObject> objects, const std::filesystem::path& written,
    const std::filesystem::path& pack_path, utils::FileOps& ops = utils::system_file_ops());

// The call that gives a file a second name, in link(2)'s form.
using LinkCall = int (*)(const char* from, const char* to);

// A pack written by write_publish_pack at `written`, flushed to disk and only then given its
// name `pack_path` as well (a hard link, its folder flushed after), so that a pack under
// `pack_path` is one whose bytes are on the disk whatever happens to the machine meanwhile.
// `written` stays. False, with the pack flushed and not named, on a file system without hard
// links: then name_publish_pack once nothing reads `written` any more. The file fault text of
// the pack path or of its folder; nothing is named then.
utils::Result<bool, utils::OlvexError> settle_publish_pack(const std::filesystem::path& written,
                                                           const std::filesystem::path& pack_path,
                                                           utils::FileOps& ops = utils::system_file_ops(),
                                                           LinkCall link = &::link);

// A flushed pack moved from `written` to `pack_path`, its folder flushed after; the file fault
// text of the rename or the folder (the pack moved back then).
utils::Result<void, utils::OlvexError> name_publish_pack(const std::filesystem::path& written,
                                                         const std::filesystem::path& pack_path,
                                                         utils::FileOps& ops = utils::system_file_ops());

// The pack's SHA-1 and size alone; the file fault text of the pack when it cannot be read.
utils::Result<record::RecordedPack, utils::OlvexError> hash_publish_pack(const std::filesystem::path& pack_path);

// The pack's SHA-1 and size, after checking its layout entry by entry and every entry's content
// against its name (kPackCheckFailed for any refusal, also for a digest other than `expected`).
// The file fault text of the pack when it cannot be read; the reader's text for an archive whose
// records cannot be found.
utils::Result<record::RecordedPack, utils::OlvexError> verify_publish_pack(
    const std::filesystem::path& pack_path, const std::optional<std::string>& expected_sha1 = std::nullopt);

// Builds the pack again as write_publish_pack does, at `written`, once a pack of another size
// at `pack_path` is removed; a digest or size other than the recorded one removes the new file
// and fails with kInstanceChanged. The rebuilt pack is not verified entry by entry: the build
// checked every object against its name, and the recorded digest vouches for the rest.
utils::Result<record::RecordedPack, utils::OlvexError> rebuild_publish_pack(
    std::vector<modpack_update::RecordedObject> objects, const std::filesystem::path& written,
    const std::filesystem::path& pack_path, const record::RecordedPack& recorded,
    utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_publish::pack
