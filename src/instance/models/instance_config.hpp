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
// Every writer changes the file by read-modify-write (modify_instance_config): it names what it
// changes, and that change is made to the record the file holds at the moment of the write, so
// what another writer stored meanwhile stays. The writers of a known instance take its save turn
// (instance_save_lock.hpp); the blocking id operations of the scans, which have no turn to wait
// for, and every read-modify-write inside a turn hold INSTANCE_CONFIG_LOCK over the read and the
// write. That lock is never held together with the instance map's lock.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/models/instance_save_lock.hpp"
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
// (nothing written), "background task failed". Only for a file nobody else writes yet (a new
// instance); every other writer goes through modify_instance_config.
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_instance_config(Instance instance);

// What a writer changes in an instance's record, applied to the record as the file then holds it.
using InstanceChange = std::function<void(Instance&)>;

// What a read-modify-write does when the file does not read as an instance (missing, unreadable,
// not UTF-8, not an instance).
enum class UnreadConfig {
  UseKnown,  // the caller's record is the base
  Refuse,    // nothing is written; the read error is the answer
};

// The one read-modify-write of an instance's file, in the caller's save turn of `known.id`:
// under INSTANCE_CONFIG_LOCK the file's record is the base (or as `unread` says); the location
// (`id`, `name`, `version_path`, `game_dir`) is always `known`'s (the file's own may be stale);
// `change` is applied and the record written through the write path (a file that cannot be read
// is not replaced) after the version folder is created when missing. Answers the record as
// saved. Errors: those of load_instance_config (Refuse only) and of save_instance_config.
boost::asio::awaitable<utils::Result<Instance, utils::IoError>> modify_instance_config(
    const InstanceSaveTurn& turn, Instance known, InstanceChange change, UnreadConfig unread = UnreadConfig::Refuse);
// The same in a turn of its own, for a writer that keeps nothing else in step with the file.
boost::asio::awaitable<utils::Result<Instance, utils::IoError>> modify_instance_config(
    Instance known, InstanceChange change, UnreadConfig unread = UnreadConfig::Refuse);
// The blocking part of modify_instance_config, which the caller's turn must cover.
utils::Result<Instance, utils::IoError> modify_instance_config_file(const Instance& known, const InstanceChange& change,
                                                                    UnreadConfig unread);

// Adds `seconds` to the "playTime" of the instance's file, saturating at the largest value,
// through modify_instance_config (`in_memory` is the base when the file does not read). Answers
// the record as saved.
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

// The write path described above, blocking; the version folder is made when missing.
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
