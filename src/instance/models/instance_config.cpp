/*
 * Reads, rewrites and repairs the JSON record kept in an instance's version folder. Every write
 * here ends in write_record, reached from the locked read-modify-write or through
 * write_instance_config_file. The coroutines that change the file hand the write to the blocking
 * pool. A change to a known instance takes its save turn first and INSTANCE_CONFIG_LOCK second,
 * inside the blocking job. The tolerant read, read_instance_config, takes neither, and passes text
 * that does not decode to the salvage functions, which cut and filter it until some members read.
 */
#include "instance/models/instance_config.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "runtime/blocking_pool.hpp"
#include "storage/json_storage.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance {

namespace fs = std::filesystem;

// Not recursive: code that holds it must not call ensure_instance_id, reassign_instance_id or
// modify_instance_config_file, which lock it themselves. write_record and
// write_instance_config_file take no lock, so the holders can call them.
std::mutex INSTANCE_CONFIG_LOCK;

namespace {

// The JSON keys of Instance, without game_dir, which never reaches the file. A member added to the
// record needs its key here too, or salvage drops it from a damaged file although an intact file
// still reads it.
constexpr std::array<std::string_view, 16> kMemberKeys = {
    "id",      "name",        "displayName", "description",       "iconSrc",        "starred",
    "playTime", "version",    "versionPath", "modLoader",         "optifine",       "useSpecGameConfig",
    "specGameConfig", "modpackVersion", "origin", "isolationLocked",
};

bool is_member_key(std::string_view key) {
  for (std::string_view known : kMemberKeys) {
    if (known == key) return true;
  }
  return false;
}

// The members of `object` that read by themselves, read together.
std::optional<Instance> read_members(const json::Value& object) {
  json::Value::Object kept;
  for (const auto& [key, value] : object.as_object()) {
    if (!is_member_key(key)) continue;
    // Each member is decoded alone in a one-key object, so a bad one costs only itself: if
    // "starred" fails and "name" reads, the name is kept. This relies on the decoder accepting an
    // Instance whose other keys are absent.
    json::Value::Object single;
    single.insert_or_assign(key, value);
    Instance probe;
    if (codec::decode_value(json::Value(std::move(single)), probe)) kept.insert_or_assign(key, value);
  }
  // Without a single readable member the answer is nothing, not a default Instance that would pass
  // for a recovered one.
  if (kept.empty()) return std::nullopt;
  Instance salvaged;
  if (!codec::decode_value(json::Value(std::move(kept)), salvaged)) return std::nullopt;
  return salvaged;
}

// Where a top-level member of the object that `text` begins with ends: the offsets of the
// commas between members, then of the object's closing brace, or the end of a cut-off text.
std::vector<std::size_t> member_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets and commas inside a string are plain text, and a quote after a backslash does not
    // end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        // A closing bracket before any opening one means there is no object to cut; returning also
        // keeps the unsigned depth from wrapping below zero.
        if (depth == 0) return ends;
        if (--depth == 0) {
          ends.push_back(i);  // the whole object, without what follows it
          return ends;
        }
        break;
      case ',':
        // Depth 1 is the outer object. Commas of nested values lie deeper, so a member such as
        // "modLoader" is kept or cut as a whole.
        if (depth == 1) ends.push_back(i);
        break;
      default: break;
    }
  }
  // The object was never closed. The very end is a candidate as well, for a text that lacks
  // nothing but its last brace.
  if (depth >= 1) ends.push_back(text.size());
  return ends;
}

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What read_text_file answers for bytes that are not UTF-8.
utils::IoError not_text() {
  return utils::IoError::custom(utils::IoErrorKind::InvalidData, std::string(utils::kInvalidUtf8StreamMessage));
}

// The record in the file's bytes, or why it does not read (the errors of load_instance_config).
utils::Result<Instance, utils::IoError> record_or_error(const utils::Result<std::string, utils::IoError>& bytes) {
  if (!bytes) return utils::fail(bytes.error());
  // Checked before decoding, so bad bytes are reported as invalid text and not as a JSON error.
  if (!utils::is_valid_utf8(*bytes)) return utils::fail(not_text());
  Instance record;
  if (auto decoded = codec::decode_text(*bytes, record); !decoded) {
    return utils::fail(storage::json_error_to_io(decoded.error()));
  }
  return record;
}

// The write path; `old_file`, when given, is the file as read under INSTANCE_CONFIG_LOCK, held since.
utils::Result<void, utils::IoError> write_record(const fs::path& file, const Instance& record,
                                                 const utils::Result<std::string, utils::IoError>* old_file) {
  storage::SaveOptions options;
  options.skip_unchanged = true;
  // Uses the same decoder as the readers, so an old file counts as readable here exactly when its
  // text decodes as an Instance.
  const auto reads = [](std::string_view old) {
    Instance current;
    return static_cast<bool>(codec::decode_text(old, current));
  };
  options.keep_unreadable_aside = storage::KeepAside{std::string(kBrokenInstanceConfigPrefix), reads};
  options.old_file = old_file;
  auto saved = storage::save_json_file(record, file, utils::system_file_ops(), options);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return utils::ok;
}

// The file's record, or nothing when it cannot be read or decoded.
std::optional<Instance> read_record(const fs::path& file) {
  // The cause is dropped: both callers treat a missing and a broken file alike and write nothing
  // in that case.
  auto bytes = utils::read_file(file);
  if (!bytes) return std::nullopt;
  Instance record;
  if (!codec::decode_text(*bytes, record)) return std::nullopt;
  return record;
}

}  // namespace

fs::path instance_config_path(const fs::path& version_path) { return version_path / kInstanceConfigFileName; }

boost::asio::awaitable<utils::Result<Instance, utils::IoError>> load_instance_config(Instance instance) {
  auto loaded = co_await storage::load_json<Instance>(instance_config_path(instance.version_path));
  if (!loaded) co_return utils::fail(std::move(loaded).error());
  // The decoded record has no game_dir, as the JSON does not carry it.
  loaded->game_dir = std::move(instance.game_dir);
  co_return std::move(*loaded);
}

boost::asio::awaitable<utils::Result<void, utils::IoError>> save_instance_config(Instance instance) {
  fs::path file = instance_config_path(instance.version_path);
  if (file.has_parent_path()) {
    if (auto made = utils::create_dir_all(file.parent_path()); !made) co_return utils::fail(std::move(made).error());
  }
  // Encoded only to learn of an error before a job is started; the text is dropped and the job
  // gets the record itself.
  if (auto encoded = codec::encode_pretty(instance); !encoded) {
    co_return utils::fail(storage::json_error_to_io(encoded.error()));
  }
  auto job = [file = std::move(file), record = std::move(instance)] { return write_instance_config_file(file, record); };
  co_return co_await runtime::run_blocking(std::move(job));
}

utils::Result<Instance, utils::IoError> modify_instance_config_file(const Instance& known, const InstanceChange& change,
                                                                    UnreadConfig unread) {
  const fs::path file = instance_config_path(known.version_path);
  // Held from the read to the end of the save; otherwise an id stored by a scan in between would
  // be overwritten by the older record.
  std::lock_guard lock(INSTANCE_CONFIG_LOCK);
  Instance record = known;
  // Read once: under the lock and in the caller's turn nothing else writes the file before the
  // save, which takes these same bytes as the old file.
  const utils::Result<std::string, utils::IoError> bytes = utils::read_file(file);
  auto stored = record_or_error(bytes);
  if (stored) {
    record = std::move(*stored);
    // The file supplies the settings, the caller the location. If a folder went from "A" to "B",
    // the file may still say "A", and this save corrects it. Set before `change` runs, so that it
    // sees the current location.
    record.id = known.id;
    record.name = known.name;
    record.version_path = known.version_path;
    record.game_dir = known.game_dir;
  } else if (unread == UnreadConfig::Refuse) {
    return utils::fail(std::move(stored).error());
  }
  // An empty function is accepted; the record is then still written, with the location refreshed.
  if (change) change(record);
  OLVEX_CHECK(write_record(file, record, &bytes));
  return record;
}

boost::asio::awaitable<utils::Result<Instance, utils::IoError>> modify_instance_config(const InstanceSaveTurn& turn,
                                                                                       Instance known,
                                                                                       InstanceChange change,
                                                                                       UnreadConfig unread) {
  (void)turn;  // the caller's proof that it holds the instance's turn
  auto job = [known = std::move(known), change = std::move(change), unread] {
    return modify_instance_config_file(known, change, unread);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<Instance, utils::IoError>> modify_instance_config(Instance known,
                                                                                       InstanceChange change,
                                                                                       UnreadConfig unread) {
  // The turn lives in this coroutine's frame until the inner call has finished, so it covers the
  // whole job. `known.id` is read here, before `known` is moved away.
  const InstanceSaveTurn turn = co_await lock_instance_save(known.id);
  co_return co_await modify_instance_config(turn, std::move(known), std::move(change), unread);
}

boost::asio::awaitable<utils::Result<Instance, utils::IoError>> add_instance_play_time(Instance in_memory,
                                                                                       unsigned __int128 seconds) {
  InstanceChange add = [seconds](Instance& record) {
    const unsigned __int128 largest = ~static_cast<unsigned __int128>(0);
    // Compares by subtraction because the sum could wrap. With 60 seconds to add, a stored value
    // of largest - 10 exceeds largest - 60 and becomes largest; a stored largest - 60 is added
    // normally and lands exactly on it.
    record.play_time = record.play_time > largest - seconds ? largest : record.play_time + seconds;
  };
  co_return co_await modify_instance_config(std::move(in_memory), std::move(add), UnreadConfig::UseKnown);
}

boost::asio::awaitable<InstanceConfigRead> read_instance_config(Instance instance) {
  InstanceConfigRead result;
  const fs::path file = instance_config_path(instance.version_path);
  auto job = [file] { return utils::read_file(file); };
  auto bytes = co_await runtime::spawn_blocking(std::move(job));
  // Two results are nested: the outer one fails when the job itself failed, the inner one when the
  // file could not be read.
  if (!bytes || !*bytes) {
    utils::IoError error = bytes ? std::move(*bytes).error() : storage::blocking_failure_to_io(bytes.error());
    result.state = error.kind() == utils::IoErrorKind::NotFound ? InstanceConfigRead::State::Missing
                                                                : InstanceConfigRead::State::Unreadable;
    result.error = std::move(error);
  } else if (!utils::is_valid_utf8(**bytes)) {
    // Set even if salvage then finds nothing, so this state does not promise that any member was
    // recovered.
    result.state = InstanceConfigRead::State::Salvaged;
    result.error = not_text();
    if (auto salvaged = salvage_instance_config(**bytes)) result.instance = std::move(*salvaged);
  } else if (auto decoded = codec::decode_text(**bytes, result.instance); !decoded) {
    result.state = InstanceConfigRead::State::Salvaged;
    result.error = storage::json_error_to_io(decoded.error());
    if (auto salvaged = salvage_instance_config(**bytes)) result.instance = std::move(*salvaged);
  }
  // Done last, since a salvaged record replaces the whole instance above and would wipe it.
  result.instance.game_dir = std::move(instance.game_dir);
  co_return result;
}

std::optional<Instance> salvage_instance_config(std::string_view bytes) {
  const std::string text = utils::utf8_lossy(bytes);
  // Text that parses needs no cutting; only members that do not decode are dropped.
  if (auto whole = json::parse(text); whole) {
    if (!whole->is_object()) return std::nullopt;
    return read_members(*whole);
  }
  // Cut the text after ever fewer members and close the object, until a prefix reads.
  const std::vector<std::size_t> ends = member_ends(text);
  // Longest prefix first, so the first that parses keeps the most members. For {"id":"a","name":"b
  // the ends are 9 and 19: the cut at 19 leaves an open string and fails, the cut at 9 gives
  // {"id":"a"}, which reads.
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    std::string prefix = text.substr(0, *end);
    prefix += '}';
    auto parsed = json::parse(prefix);
    if (parsed && parsed->is_object()) return read_members(*parsed);
  }
  return std::nullopt;
}

utils::Result<void, utils::IoError> write_instance_config_file(const fs::path& file, const Instance& record) {
  return write_record(file, record, nullptr);
}

std::string new_instance_id() { return utils::Uuid::v4().hyphenated(); }

bool is_valid_instance_id(std::string_view id) noexcept {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // With the length fixed at 36, these places leave digit groups of 8, 4, 4, 4 and 12.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? id[i] != '-' : !is_hex_digit(id[i])) return false;
  }
  return true;
}

std::string ensure_instance_id(const fs::path& version_folder, std::string_view current_id) {
  if (is_valid_instance_id(current_id)) return std::string(current_id);
  const fs::path file = instance_config_path(version_folder);
  std::lock_guard lock(INSTANCE_CONFIG_LOCK);
  // The file is consulted under the lock because it may already hold a valid id that the caller's
  // copy lacks; that id is then kept.
  std::optional<Instance> record = read_record(file);
  if (!record) return new_instance_id();
  if (!is_valid_instance_id(record->id)) record->id = new_instance_id();
  if (!write_instance_config_file(file, *record)) return new_instance_id();
  return record->id;
}

std::string reassign_instance_id(const fs::path& version_folder) {
  std::string id = new_instance_id();
  const fs::path file = instance_config_path(version_folder);
  std::lock_guard lock(INSTANCE_CONFIG_LOCK);
  // Unlike ensure_instance_id, this replaces a valid stored id too.
  if (std::optional<Instance> record = read_record(file)) {
    record->id = id;
    (void)write_instance_config_file(file, *record);
  }
  return id;
}

}  // namespace olvex::instance
