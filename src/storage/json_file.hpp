#pragma once
// save_json_file: a record kept in a file of its own, written by a blocking caller (a job on the
// blocking pool, a command's synchronous step): the record's pretty form, the parent folders
// made, the file replaced through the atomic writer, every step through the given FileOps.
// The failure says which step failed and on which path, so each caller keeps its own texts.
// save_json (json_storage.hpp) is the same for a task that awaits the pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/json/json_error.hpp"
#include "utils/result.hpp"

namespace olvex::storage {

// A decoding or encoding failure as an I/O error: syntax and data errors are invalid data, an
// input that ends too early is an unexpected end of file; the text is the JSON error's text
// with its position.
utils::IoError json_error_to_io(const json::JsonError& error);

enum class SaveStep { encode, make_folder, keep_aside, write };

struct SaveFailure {
  SaveStep step;
  // The parent folder for make_folder, the file otherwise.
  std::filesystem::path path;
  utils::IoError error;
};

// An old file to keep before a save replaces it: one that holds more than JSON white space and
// that `reads` refuses (it does not read as the record).
struct KeepAside {
  // The copy's name: this followed by milliseconds since the epoch ("-<n>" added while taken).
  std::string prefix;
  bool (*reads)(std::string_view old) = nullptr;
};

struct SaveOptions {
  // The file's permission bits, whatever the old file had (0600 for a file holding secrets);
  // none: the atomic writer's own.
  std::optional<mode_t> mode;
  // A file that already holds exactly the record's bytes is left alone (a record saved at every
  // exit, mostly unchanged, keeps its two flushes to disk).
  bool skip_unchanged = false;
  // Set: the old file is read first, and one the record does not read from is copied beside
  // it, unless a copy of that prefix holds its bytes already, so what the user had is never lost
  // to the new record; one that cannot be read is left as it is and its error answered
  // (keep_aside): nothing unread is replaced.
  std::optional<KeepAside> keep_unreadable_aside;
  // With keep_unreadable_aside: the old file as its caller read it (its bytes, or why it did not
  // read), where nothing can change it before this save (the caller holds the file's lock). It
  // is not read again.
  const utils::Result<std::string, utils::IoError>* old_file = nullptr;
};

// The old file's part of a save with keep_unreadable_aside: true when the file holds `bytes`
// already and skip_unchanged leaves it alone.
utils::Result<bool, utils::IoError> set_unreadable_aside(const std::filesystem::path& path, std::string_view bytes,
                                                         const SaveOptions& options, utils::FileOps& ops);

// The part of save_json_file after the encoding, for a record's pretty form made ahead of its
// save (its encoding failures are then the caller's).
inline utils::Result<void, SaveFailure> save_json_bytes(std::string_view bytes, const std::filesystem::path& path,
                                                        utils::FileOps& ops = utils::system_file_ops(),
                                                        const SaveOptions& options = {}) {
  if (path.has_parent_path()) {
    if (auto made = utils::create_dir_all(path.parent_path(), ops); !made) {
      return utils::fail(SaveFailure{SaveStep::make_folder, path.parent_path(), std::move(made).error()});
    }
  }
  if (options.keep_unreadable_aside) {
    auto unchanged = set_unreadable_aside(path, bytes, options, ops);
    if (!unchanged) return utils::fail(SaveFailure{SaveStep::keep_aside, path, std::move(unchanged).error()});
    if (*unchanged) return utils::ok;
  } else if (options.skip_unchanged && utils::file_holds(path, bytes)) {
    return utils::ok;
  }
  auto written = options.mode ? utils::write_file_atomically_with_mode(path, bytes, *options.mode, ops)
                              : utils::write_file_atomically(path, bytes, ops);
  if (!written) return utils::fail(SaveFailure{SaveStep::write, path, std::move(written).error()});
  return utils::ok;
}

// Encodes first, so a record that cannot be written leaves the disk untouched.
template <class T>
utils::Result<void, SaveFailure> save_json_file(const T& record, const std::filesystem::path& path,
                                                utils::FileOps& ops = utils::system_file_ops(),
                                                const SaveOptions& options = {}) {
  auto bytes = codec::encode_pretty(record);
  if (!bytes) return utils::fail(SaveFailure{SaveStep::encode, path, json_error_to_io(bytes.error())});
  return save_json_bytes(*bytes, path, ops, options);
}

}  // namespace olvex::storage
