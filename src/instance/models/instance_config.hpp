#pragma once
// The instance's own file, "olvexcfg.json" in its version folder: one Instance in its pretty
// file form. It is the lasting copy of the instance's settings; the instance map holds the
// copies the running launcher works with.
//
// Every write of the file goes through one path that
// - leaves the file untouched when it already holds exactly the bytes to be written,
// - keeps a file that does not read as an instance (or cannot be read at all) from being
//   replaced: the old bytes are first copied aside as "olvexcfg.json.broken-<unix ms>" beside
//   it (an empty file holds nothing to keep), and a file that cannot be read is not replaced,
// - replaces the file atomically (temporary file and rename), so a crash never leaves it torn.
//
// The plain load and save take no lock. The id operations, the instance rename and the play-time
// addition hold INSTANCE_CONFIG_LOCK over their read-modify-write of a file; it is never held
// together with the instance map's lock.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance {

inline constexpr std::string_view kInstanceConfigFileName = "olvexcfg.json";
// A broken file kept aside is named this followed by the time in Unix milliseconds.
inline constexpr std::string_view kBrokenInstanceConfigPrefix = "olvexcfg.json.broken-";

// The process-wide lock of the read-modify-write rewrites of any instance's file.
extern std::mutex INSTANCE_CONFIG_LOCK;

// <version folder>/olvexcfg.json
std::filesystem::path instance_config_path(const std::filesystem::path& version_path);

// The record the file of `instance` (found through its version path) holds, with `game_dir`
// taken from `instance`; every other member, the version path included, is the file's. Errors:
// the file's I/O error, "stream did not contain valid UTF-8", the JSON reader's message as an
// I/O error, or "background task failed".
boost::asio::awaitable<utils::Result<Instance, utils::IoError>> load_instance_config(Instance instance);

// Writes the whole record into the file found through its version path, creating the version
// folder when it is missing. Errors: the I/O error, "path contains invalid UTF-8 characters"
// (nothing written), "background task failed".
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_instance_config(Instance instance);

// Adds `seconds` to the "playTime" of the instance's file, saturating at the largest value, under
// the lock: the file's record is the base when it reads as an instance (what another command
// wrote there meanwhile stays), `in_memory` otherwise; `game_dir` is always `in_memory`'s. The
// record is written through the write path (a file that cannot be read is not replaced) after
// the version folder is created when missing. Answers the record as saved.
boost::asio::awaitable<utils::Result<Instance, utils::IoError>> add_instance_play_time(Instance in_memory,
                                                                                       unsigned __int128 seconds);

// The file read for a caller that carries on with the instance whatever the file's state.
struct InstanceConfigRead {
  enum class State {
    Read,        // the file's record
    Missing,     // no file: the default instance
    Salvaged,    // the file does not read as an instance: what could be recovered from it
    Unreadable,  // the file exists but cannot be read: the default instance
  };
  State state = State::Read;
  Instance instance;                    // game_dir always taken from the given instance
  std::optional<utils::IoError> error;  // why the file did not read (every state but Read)
};

// Loads the file; when it does not read as an instance, recovers from it whatever members still
// read on their own (salvage_instance_config). Never fails.
boost::asio::awaitable<InstanceConfigRead> read_instance_config(Instance instance);

// The members of a broken file's text that still read: of a well-formed object each member
// that reads by itself, of a cut-off or damaged text those of the members before the damage.
// Unknown keys are dropped; nothing at all recoverable gives none.
std::optional<Instance> salvage_instance_config(std::string_view bytes);

// The write path described above, blocking; the folder must exist.
utils::Result<void, utils::IoError> write_instance_config_file(const std::filesystem::path& file,
                                                               const Instance& record);

// A fresh random version-4 UUID, hyphenated lower case (36 characters).
std::string new_instance_id();
// 36 characters in the hyphenated UUID form, hexadecimal digits of either case, any version.
bool is_valid_instance_id(std::string_view id) noexcept;

// `current_id` when it is valid (the file is not read). Otherwise, under the lock, the file's id
// when it is valid, else a fresh one stored into the file; the record is written back through
// the write path. A file that cannot be read or decoded, or a failed write, gives a fresh id
// that is not stored. Blocking; never fails.
std::string ensure_instance_id(const std::filesystem::path& version_folder, std::string_view current_id);

// A fresh id, stored under the lock into the file when the file reads; the result whatever
// happens to the file. Blocking; never fails.
std::string reassign_instance_id(const std::filesystem::path& version_folder);

}  // namespace olvex::instance
