#pragma once
// Writing a response body into the partial file of a download.
//
// A download's bytes are never written under its final name: they go to the partial file
// beside it ("<name>.part"), which a later attempt resumes from and which only a complete,
// verified body leaves, by a rename. A fresh body that arrived whole is written into a file
// without a name instead, linked under its final name once it passes and as the partial file
// when it does not, so the folder changes once per file. The body is streamed, never held
// whole: pieces are gathered into batches; a body of several batches is written by one job of
// the blocking pool and hashed by another while the next batches are read from the network,
// and its bytes are sent on to the disk as they are written. When asked, the SHA-1 of the whole file is worked
// out on the way (the bytes already on disk first, then each batch), so checking a large
// download costs no second pass over the file.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/speed_limiter.hpp"
#include "tasks/streams/progress_stream.hpp"
#include "utils/io_error.hpp"
#include "utils/path_text.hpp"
#include "utils/write_back.hpp"

namespace olvex::tasks::download {

// Where the bytes of an unfinished download live: "<destination>.part".
std::filesystem::path partial_path(const std::filesystem::path& destination);
utils::PathText partial_path(const utils::PathText& destination);

// What lets a body that arrives whole in its first batch be checked and moved to its final
// name by the same step that writes it: one blocking job instead of two, and for a small body
// none, the task's own thread doing it. The checks are the transfer's own; the transfer still
// judges the outcome.
struct BodyPromotion {
  utils::PathText destination;
  // The length the file must have; -1 when the response declared none.
  std::int64_t declared_total = -1;
  std::optional<std::string> expected_sha1;
  // Asked right before the rename; false leaves the file where it is (a cancelled task).
  std::function<bool()> still_wanted;
  // Whether a validator of an earlier partial file may lie beside it, to go with it.
  bool drop_validator = false;
};

// The validator of a fresh body's version, kept beside the partial file whenever the file may
// outlive the attempt (part_validator.hpp).
struct KeptValidator {
  utils::PathText destination;
  // None: the response gave none, and a validator left by an older partial file goes.
  std::optional<std::string> value;
};

struct BodyOutcome {
  // The first failure: making the folder or opening the file, else reading the body or
  // writing it, else flushing it.
  std::optional<utils::IoError> error;
  // The length of the file afterwards; the start offset when it could not be read.
  std::uint64_t length = 0;
  // The SHA-1 of the whole file as 40 lower-case hex digits, when it was asked for and every
  // byte of the file went through it; none otherwise (the caller then reads the file).
  std::optional<std::string> sha1;
  // Whether the file has already been moved to the destination, and what failed when that was
  // tried.
  bool promoted = false;
  std::optional<utils::IoError> promote_error;
};

// Writes the body into `path` from byte `start` on: with start > 0 the existing file is cut to
// exactly `start` bytes and the body appended; with 0 the file is created or truncated.
// Parent folders are created. Every read of the body passes through the limiter, when given.
// A validator, when given, is written before the first byte of a body that takes more than one
// batch, and after a single-batch body that stays partial.
boost::asio::awaitable<BodyOutcome> write_download_body(utils::PathText path, std::uint64_t start,
                                                        ChunkStream& reader,
                                                        std::optional<runtime::SpeedLimiter> limiter,
                                                        bool digest = false,
                                                        std::optional<BodyPromotion> promotion = std::nullopt,
                                                        std::optional<KeptValidator> validator = std::nullopt);

// The call that starts a large body's write to disk or waits for it, in sync_file_range's form.
// Replacing it answers the one in place before; tests put one in that fails.
using WriteBackCall = utils::WriteBackCall;
WriteBackCall replace_write_back_call(WriteBackCall call) noexcept;

// The calls that make a fresh whole body's file without a name (openat's form, asked for "." in
// the open folder with O_TMPFILE) and link it into the folder (linkat's form). Replacing them
// answers the ones in place before and forgets what was learnt from those (that the file system
// has no unnamed files, that a link by the open file is refused); tests put in ones that fail as
// such a file system or an older kernel would.
struct UnnamedFileCalls {
  using Open = int (*)(int folder, const char* path, int flags, mode_t mode);
  using Link = int (*)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  Open open;
  Link link;
};
UnnamedFileCalls replace_unnamed_file_calls(UnnamedFileCalls calls) noexcept;

// Renames the checked partial file to the destination, notes it for the sync of its group
// (unsynced_files.hpp) and removes its validator. Blocking.
utils::Result<void, utils::IoError> promote_partial(const utils::PathText& part, const utils::PathText& destination);

}  // namespace olvex::tasks::download
