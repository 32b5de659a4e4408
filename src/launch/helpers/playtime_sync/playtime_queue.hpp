#pragma once
// The play-time queue file, "olvex.vkelm-playtime.json" in the application data folder: the
// play time waiting to be reported to the community platform, one event per at most 600 s,
// oldest first. Every change is a read-modify-write of the whole file under
// playtime_queue_file_lock(), saved atomically.
//
// A file that exists but does not read as a queue is never simply replaced: it is first renamed
// aside as "<name>.corrupt-<unix seconds>", and the queue starts empty.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

inline constexpr std::string_view kPlaytimeQueueFileName = "olvex.vkelm-playtime.json";
inline constexpr std::size_t kInstanceIdChars = 64;
inline constexpr std::size_t kInstanceNameChars = 128;
// A "client_id" shorter than this (in bytes) is replaced by a new one at load.
inline constexpr std::size_t kShortestClientId = 8;

// Written with the keys in member order. The first four are required when read.
struct PlaytimeEvent {
  std::string event_id;
  std::string client_id;
  // The platform account ("subject") that was signed in when the time was played; only that
  // account's syncs send the event.
  std::string subject;
  std::uint32_t seconds = 0;
  std::optional<std::string> instance_id;
  std::optional<std::string> instance_name;
  friend bool operator==(const PlaytimeEvent&, const PlaytimeEvent&) = default;
};
OLVEX_RECORD_DECLARE(PlaytimeEvent)

// Both members may be missing when read; also read from the array form [client_id, events].
struct PlaytimeQueue {
  std::string client_id;
  std::vector<PlaytimeEvent> events;
  friend bool operator==(const PlaytimeQueue&, const PlaytimeQueue&) = default;
};
OLVEX_RECORD_DECLARE(PlaytimeQueue)

// The body of one report: the event without its subject.
struct PlaytimeReport {
  std::string event_id;
  std::string client_id;
  std::uint32_t seconds = 0;
  std::optional<std::string> instance_id;
  std::optional<std::string> instance_name;
};
OLVEX_RECORD_DECLARE(PlaytimeReport)
PlaytimeReport playtime_report(const PlaytimeEvent& event);

// <data folder>/olvex.vkelm-playtime.json
std::filesystem::path playtime_queue_path(const std::filesystem::path& app_data_dir);

// Held around every read-modify-write of the queue file, never across a network request.
std::mutex& playtime_queue_file_lock();

// 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string new_playtime_id();

// The first `count` characters (Unicode scalar values) of a UTF-8 text; the whole text when it
// is shorter.
std::string truncate_chars(std::string_view text, std::size_t count);

// The queue in the file: empty when the file is missing; empty too when it does not read as a
// queue, after the file was kept aside (the error when it could be neither read nor kept aside:
// then nothing may replace it). A "client_id" shorter than 8 bytes is replaced by a new one,
// which reaches the file with the next save. Blocking.
utils::Result<PlaytimeQueue, utils::IoError> load_playtime_queue(const std::filesystem::path& path,
                                                                 std::int64_t now_unix_seconds);

// Writes the queue pretty-printed, atomically, creating the folder when missing. Blocking.
utils::Result<void, utils::IoError> save_playtime_queue(const std::filesystem::path& path, const PlaytimeQueue& queue);

// Splits the seconds into events of at most 600 s (1530 gives 600, 600 and 330), each with a new
// id, the queue's client id, the subject and the instance id and name cut to their limits.
void append_playtime_events(PlaytimeQueue& queue, std::string_view subject, std::string_view instance_id,
                            const std::optional<std::string>& instance_name, std::uint64_t seconds);

}  // namespace olvex::launch
