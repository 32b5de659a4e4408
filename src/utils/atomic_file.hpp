#pragma once
// Whole-file writing that survives a crash, and the two plain helpers that go with it.
//
// write_file_atomically writes the bytes to a new temporary file beside the target, syncs it,
// renames it over the target and syncs the folder: a reader (or the next start after a crash)
// sees either the old file or the complete new one, never a mixture or a truncated file. It
// keeps the old file's permission bits; a new file gets 0644 reduced by the umask. On any
// failure before the rename the temporary file is removed and the old file is untouched. A
// failure to sync the folder after the rename is still reported: the new content is in place
// but may not survive a power cut. Parent folders are not created (create_dir_all does that,
// where the caller's rules want it). A target that exists and is not a regular file (links
// followed) is refused before anything is written (check_save_target): the rename would put a
// file in the place of a device, a FIFO or a socket.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::utils {

inline constexpr std::string_view kInvalidUtf8StreamMessage = "stream did not contain valid UTF-8";

Result<void, IoError> write_file_atomically(const std::filesystem::path& path,
                                            std::string_view bytes,
                                            FileOps& ops = system_file_ops());

// write_file_atomically in two halves, for a caller with other work to finish before the new
// content may take the old one's place: the temporary file written, synced and closed beside
// the target (the old file's permission bits kept), then renamed over it and the folder synced.
// A staged file that is dropped before it was put in place is removed; the target is untouched
// until the commit. The failures are write_file_atomically's, each in its half.
//
// The commit answers the file it replaced, still open (none when there was none, or it could
// not be opened): the last name of a file going makes the rename free its storage, on a disk
// mounted with discard several times the rename's own time. Letting the answer go frees it; a
// caller that someone waits for lets it go after answering.
class StagedFile {
 public:
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& target() const noexcept { return target_; }

 private:
  friend Result<StagedFile, IoError> stage_file_atomically(const std::filesystem::path&, std::string_view, FileOps&);
  friend Result<UniqueFd, IoError> commit_staged_file(StagedFile);
  StagedFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd replaced, FileOps& ops)
      : target_(std::move(target)), temporary_(std::move(temporary)), replaced_(std::move(replaced)), ops_(&ops) {}
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once committed or discarded
  UniqueFd replaced_;                // the file at the target when staged
  FileOps* ops_;
};
Result<StagedFile, IoError> stage_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  FileOps& ops = system_file_ops());
Result<UniqueFd, IoError> commit_staged_file(StagedFile staged);

// The same with the permission bits given exactly (umask aside) whatever the old file had:
// for files that hold secrets (0600).
Result<void, IoError> write_file_atomically_with_mode(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      FileOps& ops = system_file_ops());

// Where a replacement through a named temporary file failed: the temporary file for its
// creation, writing, flush and close, `path` for the rename, the folder for its flush.
struct ReplaceFailure {
  std::filesystem::path path;
  IoError error;
};

// The same crash safety for files whose temporary file has a fixed name that readers of the
// folder know to skip ("<id>.json.tmp" beside "<id>.json"): a leftover of that name is removed
// first, the new one (0644 reduced by the umask) is written whole, flushed and closed, renamed
// over `path`, then the folder is flushed. Any failure before the rename removes the temporary
// file again and leaves `path` as it was.
Result<void, ReplaceFailure> replace_file_through(const std::filesystem::path& path,
                                                  const std::filesystem::path& temporary,
                                                  std::string_view bytes, FileOps& ops = system_file_ops());
// The same with the permission bits given exactly (umask aside): an executable (0755).
Result<void, ReplaceFailure> replace_file_through_with_mode(const std::filesystem::path& path,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes, mode_t mode,
                                                            FileOps& ops = system_file_ops());

// Whether a whole-file save may take `path`'s place: missing, or a regular file (links
// followed). A folder is refused with EISDIR's text, a device, FIFO or socket with EINVAL's; a
// look-up that fails otherwise than for a missing entry answers its own error. Every writer that
// renames or writes onto a path it was given checks this first.
Result<void, IoError> check_save_target(const std::filesystem::path& path);

// Creates the directory and every missing ancestor; directories that exist already are fine.
Result<void, IoError> create_dir_all(const std::filesystem::path& path,
                                     FileOps& ops = system_file_ops());

// True when `path` is a regular file holding exactly `bytes`. Files that are rewritten whole at
// every start or exit but rarely change check this first: an unchanged file is left alone, its
// two flushes to disk saved.
bool file_holds(const std::filesystem::path& path, std::string_view bytes);

// Everything left to read from an open descriptor, as bytes; the descriptor is closed however
// the read ends.
Result<std::string, IoError> read_to_end(int fd);
// The whole file as bytes.
Result<std::string, IoError> read_file(const std::filesystem::path& path);
// The whole file, which must be valid UTF-8 (else InvalidData, "stream did not contain valid
// UTF-8").
Result<std::string, IoError> read_text_file(const std::filesystem::path& path);

}  // namespace olvex::utils
