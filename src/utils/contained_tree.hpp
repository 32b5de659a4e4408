#pragma once
// Writing below one folder so that nothing lands outside it, whatever names arrive and
// whatever links already lie in it. Every step works on folder handles: each folder is opened
// with O_NOFOLLOW below the handle of the folder that holds it; a link met on the way is read
// and followed by hand, one component at a time, only while it stays below the root (at most
// 40 links for one path); a file is written under a temporary name and renamed into place, so
// a link or a hard link at its name is replaced, never written through, and no file is ever
// seen half-written under its own name. Only the root is opened by path (the caller's layout).
//
//   auto tree = utils::ContainedTree::open(destination);
//   tree->write_file({"textures", "a.png"}, reader, {}, ops);

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// An open folder; closed with the handle.
class FolderHandle {
 public:
  FolderHandle() noexcept = default;
  explicit FolderHandle(int fd) noexcept : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder at `path`, links in the path followed.
Result<FolderHandle, IoError> open_folder(const std::filesystem::path& path);
// The entry `name` of the folder `parent_fd` as a folder; a link there fails (ELOOP), and so
// does anything that is not a folder (ENOTDIR).
Result<FolderHandle, IoError> open_folder_at(int parent_fd, const std::string& name);

struct TreeError {
  enum class Kind {
    Refused,  // the path or link would lead outside the root, or needs too many links
    Io,       // the system refused a step
    Source,   // the content could not be read
  };
  Kind kind = Kind::Io;
  std::string text;
};

// Reads the next bytes of a file's content into `buffer`; 0 at the end.
using ContentReader = std::function<Result<std::size_t, std::string>(char* buffer, std::size_t capacity)>;
// Reads `fd` (which stays the caller's) from where it stands; a failed read answers the
// system's text and " (os error N)".
ContentReader fd_content_reader(int fd);

struct FileWriteOptions {
  // Exact permission bits (umask aside); none: 0666 reduced by the umask.
  std::optional<mode_t> mode;
  // The file loses its write bits once written.
  bool read_only = false;
  // Flushed to disk before it takes its name.
  bool sync = false;
  // An item already there under the name is replaced; false: the write fails (EEXIST) instead.
  bool replace = true;
};

// Writes the file `name` in the folder `dir_fd` through a temporary name in the same folder;
// on failure the temporary file is removed (when the system still lets it).
Result<void, TreeError> write_file_at(int dir_fd, const std::string& name, const ContentReader& content,
                                      const FileWriteOptions& options, FileOps& ops);

class ContainedTree {
 public:
  // The root folder must exist.
  static Result<ContainedTree, IoError> open(const std::filesystem::path& root);
  explicit ContainedTree(FolderHandle root) noexcept : root_(std::move(root)) {}

  int root_fd() const noexcept { return root_.fd(); }

  // Paths are components below the root. "" and "." are skipped; ".." goes back one folder
  // along the walk, and is refused above the root and right after a folder that does not exist
  // yet (a link made later could give it another meaning). Missing folders are created.
  Result<void, TreeError> make_folder(std::span<const std::string> path, FileOps& ops);
  // The last component names the file; an existing file or link of that name is replaced.
  Result<void, TreeError> write_file(std::span<const std::string> path, const ContentReader& content,
                                     const FileWriteOptions& options, FileOps& ops);
  // Makes the link `path` holding `target`, which must be relative ("/"-separated) and lead,
  // from the link's folder, to a place below the root; parts of it that do not exist are taken
  // as written, and a ".." after such a part is refused.
  Result<void, TreeError> make_link(std::span<const std::string> path, const std::string& target, FileOps& ops);

  // Whether a link in the folder `from` holding `target` would lead to a place below the root,
  // by the rules of make_link. Creates nothing.
  bool link_stays_inside(std::span<const std::string> from, const std::string& target) const;

 private:
  struct Walk;
  Result<void, TreeError> descend(Walk& walk, std::vector<std::string> pending, FileOps* ops) const;
  // The open folder of `folders`, created where missing; the last folder is remembered when it
  // was reached without links or "..", since archives come folder by folder.
  Result<int, TreeError> parent_folder(std::span<const std::string> folders, FileOps& ops);

  FolderHandle root_;
  std::vector<std::string> cached_path_;
  FolderHandle cached_;
  FolderHandle scratch_;
};

}  // namespace olvex::utils
