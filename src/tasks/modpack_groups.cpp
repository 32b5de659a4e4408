/*
 * Builds the task groups that show a modpack install or update as a row of stages, and keeps the
 * monitor's task, group and join-handle tables in step with them. Handles are created first, then
 * registered under the group's name; a finished run refreshes the group's status, and removal
 * clears its entries from the three tables. The name itself carries the instance id, which removal
 * later matches as text.
 */
#include "tasks/modpack_groups.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "tasks/task_events.hpp"
#include "tasks/task_groups.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes count as themselves.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the length. For C3 A9 it is 2, the mask 0x7F >> 2 leaves 3, and
  // (3 << 6) | 0x29 yields U+00E9.
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text falls back to one byte, which keeps the continuation
  // reads in bounds.
  if (i + length > text.size()) length = 1;
  char32_t value = length == 1 ? byte : byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto continuation = static_cast<unsigned char>(text[i + k]);
    if ((continuation & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh on
      // the next call.
      length = 1;
      value = byte;
      break;
    }
    value = (value << 6) | (continuation & 0x3F);
  }
  i += length;
  return value;
}

// Replaced in both name and id, so the "@" before the timestamp is the last one in a group name.
constexpr std::u32string_view kNameSeparators = U"?@\n\r";

}  // namespace

std::string replace_chars_with_space(std::string_view text, std::u32string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_char(text, i);
    if (chars.find(c) != std::u32string_view::npos) {
      out += ' ';
    } else {
      // Copies the original bytes rather than re-encoding, so invalid UTF-8 passes through
      // unchanged.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string modpack_job_group_name(bool is_update, std::string_view instance_name, std::string_view instance_id,
                                   std::uint64_t unix_time_ms) {
  // Name "My@Pack", id "a1" and time 5 give the prefix followed by "My Pack [a1]@5".
  std::string name(is_update ? kModpackUpdatePrefix : kModpackInstallPrefix);
  name += replace_chars_with_space(instance_name, kNameSeparators);
  name += " [";
  name += replace_chars_with_space(instance_id, kNameSeparators);
  name += "]@";
  name += std::to_string(unix_time_ms);
  return name;
}

std::vector<SharedTaskHandle> ModpackTaskHandles::in_order() const {
  // An update leaves out waiting_client, which is then the preparing handle again and would appear
  // twice.
  if (is_update) return {preparing, locating, fetching, applying};
  return {preparing, locating, fetching, waiting_client, applying};
}

ModpackTaskHandles create_modpack_task_handles(TaskMonitor& monitor, std::string_view instance_id,
                                               std::string_view instance_name, bool is_update) {
  ModpackTaskHandles handles;
  handles.is_update = is_update;
  handles.group = modpack_job_group_name(is_update, instance_name, instance_id, monitor.host()->unix_time_ms());
  // Each call draws a fresh task id, so the order of the calls below is the order of the ids.
  const auto stage = [&](std::string label, std::int64_t total) {
    return create_upload_task_handle(monitor.host(), monitor.draw_task_id(), handles.group, std::move(label), total);
  };
  handles.preparing = stage("Preparing", 1);
  handles.locating = stage("Locating", 1);
  handles.fetching = stage("Fetching", 0);
  // An alias keeps the handle non-null for updates without creating a fifth task.
  handles.waiting_client = is_update ? handles.preparing : stage("WaitingClient", 1);
  handles.applying = stage("Applying", 1);
  return handles;
}

void register_task_group(TaskMonitor& monitor, const std::string& name, const std::vector<SharedTaskHandle>& handles,
                         std::optional<std::string> owner) {
  TaskGroup group;
  group.owner = std::move(owner);
  for (const SharedTaskHandle& handle : handles) {
    PDesc desc = handle->snapshot();
    {
      // Held for the insertion only; the event is emitted after the lock is released.
      std::unique_lock lock(monitor.tasks.mutex);
      monitor.tasks.tasks.insert_or_assign(desc.task_id, handle);
    }
    // Read before the descriptor is moved into the event.
    const std::uint32_t id = desc.task_id;
    (void)emit_task_event(*monitor.host(), id, name, PTaskEvent{CreatedEvent{std::move(desc)}});
    group.tasks.insert_or_assign(id, handle);
  }
  {
    // The group is published once all its tasks are in the task table, and its Started event
    // follows.
    std::unique_lock lock(monitor.groups->mutex);
    monitor.groups->groups.insert_or_assign(name, std::move(group));
  }
  (void)emit_group_event(*monitor.host(), name, PGroupStatus::Started);
}

void store_task_join_handle(TaskMonitor& monitor, std::uint32_t task_id, runtime::AbortHandle handle) {
  std::lock_guard lock(monitor.join_handles->mutex);
  monitor.join_handles->handles.insert_or_assign(task_id, std::move(handle));
}

void refresh_task_group(TaskMonitor& monitor, std::string_view name, std::uint32_t task_id, bool ok) {
  {
    // Dropped even when the group is already gone, so finished tasks leave no join handle behind.
    std::lock_guard lock(monitor.join_handles->mutex);
    monitor.join_handles->handles.erase(task_id);
  }
  std::unique_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  if (it == monitor.groups->groups.end()) return;
  it->second.status = ok ? PGroupStatus::Completed : PGroupStatus::Failed;
  (void)emit_group_event(*monitor.host(), name, it->second.status);
}

void remove_task_groups(TaskMonitor& monitor, std::string_view instance_id, const std::optional<std::string>& extra) {
  // Must be built with the same replacement as the group name, or an id holding a separator would
  // never match.
  const std::string bracket = " [" + replace_chars_with_space(instance_id, kNameSeparators) + "]";
  std::vector<std::string> selected;
  for (const PGroupDesc& group : list_task_groups(monitor)) {
    const std::string& name = group.task_group;
    const std::size_t at = name.rfind('@');
    if (!name.starts_with(kModpackInstallPrefix) || at == std::string::npos) continue;
    // Comparing the text before the last "@" ignores the timestamp, so each install run of the
    // instance is selected. The leading " [" stops id "a1" from matching "[ba1]".
    if (std::string_view(name).substr(0, at).ends_with(bracket)) selected.push_back(name);
  }
  // The extra name skips the prefix and id tests, but is not listed twice.
  if (extra && std::find(selected.begin(), selected.end(), *extra) == selected.end()) selected.push_back(*extra);
  {
    // All three locks are held together so the tables change as one step. Keep the order groups,
    // tasks, join handles; the other functions here hold one at a time.
    std::unique_lock groups(monitor.groups->mutex);
    std::unique_lock tasks(monitor.tasks.mutex);
    std::lock_guard joins(monitor.join_handles->mutex);
    for (const std::string& name : selected) {
      auto it = monitor.groups->groups.find(name);
      if (it == monitor.groups->groups.end()) continue;
      for (const auto& [id, handle] : it->second.tasks) {
        monitor.tasks.tasks.erase(id);
        monitor.join_handles->handles.erase(id);
      }
      monitor.groups->groups.erase(it);
    }
  }
  json::Value::Array names;
  names.reserve(selected.size());
  // Names without a group in the table are still announced, the extra one included.
  for (std::string& name : selected) names.emplace_back(std::move(name));
  (void)monitor.host()->emit_to_main(kGroupsRemovedEvent, json::Value(std::move(names)));
}

utils::Result<void, std::string> admit_launching_state(TaskMonitor& monitor, std::string_view instance_id,
                                                       bool instance_locked, const std::function<void()>& admit) {
  if (instance_locked) return utils::fail(std::string(kModpackUpdateBusy));
  {
    std::shared_lock lock(monitor.groups->mutex);
    for (const auto& [name, group] : monitor.groups->groups) {
      // A finished update, or one without an owner, does not block the launch.
      if (name.starts_with(kModpackUpdatePrefix) && group.status == PGroupStatus::Started && group.owner &&
          *group.owner == instance_id) {
        return utils::fail(std::string(kModpackUpdateBusy));
      }
    }
  }
  // Reached only when neither check refused; the groups lock is released by then, so the callback
  // may use the group table.
  admit();
  return utils::ok;
}

}  // namespace olvex::tasks
