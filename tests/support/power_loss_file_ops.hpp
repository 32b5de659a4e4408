#pragma once
// A FileOps that knows what would survive a power cut. It passes every operation to the
// system, and beside the tree on disk it keeps what the disk is sure to hold: a file's bytes
// only as of its last `sync`, an entry created, renamed or removed only once the folder it
// lands in was flushed with `sync_directory` (and then together with every earlier change its
// path depends on: the folders it sits in, the entries it replaced); `sync_file_system` makes
// everything below the root durable, entries made beside this FileOps included (the root is
// taken to lie on one file system). At the crash step that operation and every later one fail
// without touching the disk, as if the machine stopped there; `power_cut` then lays out on
// disk what a restart would find.
//
// Only the tree below the root given is followed; operations elsewhere pass through as they
// are. Mutations made outside this FileOps are not seen (`untracked_changes` names them).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/file_ops.hpp"
#include "utils/file_system_sync.hpp"

namespace olvex::test {

class PowerLossFileOps final : public utils::FileOps, public utils::FileSystemSync {
 public:
  enum class Cut {
    // Only what was made durable survives: unsynced bytes and unflushed entries are gone.
    DropUnsynced,
    // Every entry change and every byte reached the disk, except that the last write was
    // torn: only its first half landed.
    TearLastWrite,
  };

  // The tree below `root` as it stands now counts as durable. `crash_step` counts from 1; 0
  // never crashes (a run that counts the steps).
  PowerLossFileOps(std::filesystem::path root, std::size_t crash_step);
  ~PowerLossFileOps() override;

  std::size_t steps() const;
  bool crashed() const;
  // Replaces the tree below the root with what a restart finds after a power cut at this point.
  void power_cut(Cut cut);
  // Inconsistencies of the model itself (an operation on an entry it never saw), for the test
  // to fail on; empty normally.
  const std::vector<std::string>& model_notes() const noexcept { return notes_; }
  // How the tree on disk differs from the tree these operations made: changes that bypassed
  // this FileOps. Empty when every mutation came through it.
  std::string untracked_changes() const;
  // Entries that were made beside this FileOps but that it then wrote to, renamed or removed:
  // they are followed from then on, as if made at that moment and never flushed.
  const std::vector<std::string>& adopted() const noexcept { return adopted_; }

  utils::Result<int, utils::IoError> create_new(const std::filesystem::path& path, mode_t mode) override;
  utils::Result<void, utils::IoError> set_mode(int fd, mode_t mode) override;
  utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view bytes) override;
  utils::Result<void, utils::IoError> sync(int fd) override;
  utils::Result<void, utils::IoError> close(int fd) override;
  utils::Result<void, utils::IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  utils::Result<void, utils::IoError> remove(const std::filesystem::path& path) override;
  utils::Result<void, utils::IoError> create_directory(const std::filesystem::path& path) override;
  utils::Result<void, utils::IoError> sync_directory(const std::filesystem::path& path) override;
  utils::Result<int, utils::IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode) override;
  utils::Result<void, utils::IoError> create_directory_at(int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> symlink_at(const std::string& target, int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                                bool replace = true) override;
  utils::Result<void, utils::IoError> remove_at(int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> remove_directory(const std::filesystem::path& path) override;
  utils::Result<void, utils::IoError> sync_file_system(int fd) override;

  // One entry of a modelled tree: a file (by the id of its bytes), a folder or a link.
  struct Entry {
    enum class Kind { File, Directory, Link } kind = Kind::File;
    std::uint64_t file = 0;
    mode_t mode = 0;
    std::string link;
  };
  using Image = std::map<std::string, Entry>;

 private:
  struct FileData {
    std::string written;  // every byte written so far
    std::string durable;  // the bytes as of the last sync
    mode_t mode = 0;
    mode_t durable_mode = 0;
  };
  struct Change {
    enum class Kind { Create, Mkdir, Rename, Unlink, Rmdir, Symlink } kind;
    std::string path;    // the entry (a rename's source)
    std::string target;  // a rename's destination
    Entry entry;         // what a create, mkdir or symlink makes
    bool durable = false;
  };
  struct LastWrite {
    std::uint64_t file = 0;
    std::size_t before = 0;  // the file's length before the write
    std::size_t length = 0;
    bool synced_after = false;
  };

  bool admit();
  // The path relative to the root, or none outside it.
  std::optional<std::string> inside(const std::filesystem::path& path) const;
  std::optional<std::string> inside_at(int dir_fd, const std::string& name) const;
  void record(Change change);
  void apply(Image& image, const Change& change, bool note);
  void make_durable(std::size_t index);
  // The file behind a descriptor this FileOps did not open, when it lies below the root.
  std::optional<std::uint64_t> adopt(int fd);
  // An entry made beside this FileOps that an operation now names: followed from here on,
  // nothing of it durable yet.
  void adopt_entry(const std::string& relative);
  void adopt_folders_of(const std::string& relative);

  // Operations may come from several threads (fetches run side by side); they are taken one
  // at a time, so the model sees them in the order the disk did.
  mutable std::mutex mutex_;
  std::filesystem::path root_;
  std::size_t crash_step_;
  std::size_t steps_ = 0;
  bool crashed_ = false;
  Image initial_;
  Image current_;
  std::map<std::uint64_t, FileData> files_;
  // A descriptor may be closed beside this FileOps and its number reused: each is kept with
  // the file it was opened on.
  struct OpenFile {
    std::uint64_t file = 0;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::map<int, OpenFile> open_;
  void remember_open(int fd, std::uint64_t file);
  std::vector<Change> changes_;
  std::optional<LastWrite> last_write_;
  std::uint64_t next_file_ = 1;
  std::vector<std::string> notes_;
  std::vector<std::string> adopted_;
};

}  // namespace olvex::test
