#include "launch/helpers/playtime_sync/playtime_queue.hpp"

#include <algorithm>
#include <utility>

#include "launch/helpers/process_monitor/game_run.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/kept_aside_file.hpp"
#include "utils/uuid.hpp"

namespace olvex::launch {

OLVEX_RECORD_DEFINE(PlaytimeEvent, "PlaytimeEvent", Lenient,
                    field("event_id", &PlaytimeEvent::event_id, Required),
                    field("client_id", &PlaytimeEvent::client_id, Required),
                    field("subject", &PlaytimeEvent::subject, Required),
                    field("seconds", &PlaytimeEvent::seconds, Required),
                    field("instance_id", &PlaytimeEvent::instance_id, Optional),
                    field("instance_name", &PlaytimeEvent::instance_name, Optional));

OLVEX_RECORD_DEFINE(PlaytimeQueue, "PlaytimeQueue", Lenient,
                    field("client_id", &PlaytimeQueue::client_id, Defaulted),
                    field("events", &PlaytimeQueue::events, Defaulted));

OLVEX_RECORD_DEFINE(PlaytimeReport, "PlaytimeReport", Lenient,
                    field("event_id", &PlaytimeReport::event_id, Required),
                    field("client_id", &PlaytimeReport::client_id, Required),
                    field("seconds", &PlaytimeReport::seconds, Required),
                    field("instance_id", &PlaytimeReport::instance_id, Optional),
                    field("instance_name", &PlaytimeReport::instance_name, Optional));

PlaytimeReport playtime_report(const PlaytimeEvent& event) {
  return PlaytimeReport{event.event_id, event.client_id, event.seconds, event.instance_id, event.instance_name};
}

std::filesystem::path playtime_queue_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / kPlaytimeQueueFileName;
}

std::mutex& playtime_queue_file_lock() {
  static std::mutex lock;
  return lock;
}

std::string new_playtime_id() { return utils::Uuid::v4().simple(); }

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each character starts at a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

utils::Result<PlaytimeQueue, utils::IoError> load_playtime_queue(const std::filesystem::path& path,
                                                                 std::int64_t now_unix_seconds) {
  PlaytimeQueue queue;
  if (utils::exists_by_metadata(path)) {
    auto text = utils::read_regular_text_file(path);
    if (!text || !codec::decode_text(*text, queue)) {
      queue = PlaytimeQueue{};
      auto kept = utils::keep_aside(path, now_unix_seconds);
      if (!kept) return utils::fail(std::move(kept).error());
    }
  }
  if (queue.client_id.size() < kShortestClientId) queue.client_id = new_playtime_id();
  return queue;
}

utils::Result<void, utils::IoError> save_playtime_queue(const std::filesystem::path& path, const PlaytimeQueue& queue) {
  auto saved = storage::save_json_file(queue, path);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return utils::ok;
}

void append_playtime_events(PlaytimeQueue& queue, std::string_view subject, std::string_view instance_id,
                            const std::optional<std::string>& instance_name, std::uint64_t seconds) {
  while (seconds > 0) {
    const std::uint64_t part = std::min(seconds, kPlaytimeStepSeconds);
    seconds -= part;
    PlaytimeEvent event;
    event.event_id = new_playtime_id();
    event.client_id = queue.client_id;
    event.subject = std::string(subject);
    event.seconds = static_cast<std::uint32_t>(part);
    event.instance_id = truncate_chars(instance_id, kInstanceIdChars);
    if (instance_name) event.instance_name = truncate_chars(*instance_name, kInstanceNameChars);
    queue.events.push_back(std::move(event));
  }
}

}  // namespace olvex::launch
