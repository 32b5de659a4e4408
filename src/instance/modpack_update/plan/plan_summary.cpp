/*
 * Flattens a completed plan into pipe-separated text lines and writes merge regions as JSON.
 * plan_summary_lines walks the plan's lists in a fixed order and leaves each record to a line
 * builder, which renders optional values and keys through small shared helpers. The region writer
 * serves the conflict lines and is also open to other callers, so both show a region in the same
 * form.
 */
#include "instance/modpack_update/plan/plan_summary.hpp"

#include <string_view>

#include "instance/modpack_update/plan/plan_completion.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The switch has no default, which lets a compiler warn when a new kind is left out; the return
// after it only covers values outside the enum.
std::string_view change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Add: return "Add";
    case ChangeKind::Update: return "Update";
    case ChangeKind::Delete: return "Delete";
    case ChangeKind::Disable: return "Disable";
    case ChangeKind::Enable: return "Enable";
    case ChangeKind::Retire: return "Retire";
  }
  return "Add";
}

const char* flag(bool value) { return value ? "true" : "false"; }

// `render` runs only when a value is present, so it never has to handle the empty case.
template <class T, class F>
std::string optional_text(const std::optional<T>& value, F&& render) {
  return value ? "Some(" + render(*value) + ")" : std::string("None");
}

// Named wrappers are needed because std::to_string is overloaded, and its bare name could not be
// deduced as the template argument of optional_text.
std::string number(std::uint64_t n) { return std::to_string(n); }
std::string boolean(bool b) { return flag(b); }

// A new 10-byte file gives "change|mods/a.jar|Add|false|Some(10)|None". Only the size of the
// remote key is written, so a differing hash of equal size does not show here.
std::string change_line(std::string_view label, const FileChange& change) {
  std::optional<std::uint64_t> remote_size;
  if (change.remote) remote_size = change.remote->size;
  std::string line(label);
  line += "|" + change.path + "|" + std::string(change_kind_name(change.kind)) + "|" + flag(change.restored);
  line += "|" + optional_text(remote_size, number) + "|" + optional_text(change.local_size, number);
  return line;
}

// The writer appends straight into `out`, so the text is complete only once the array has been
// closed.
std::string hunks_json(const std::vector<MergeConflict>& hunks) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const MergeConflict& region : hunks) region_diff_serialize(writer, region);
  writer.end_array();
  return out;
}

// Baseline and local are written through file_key_log_text, while the remote side is reduced to
// its size, as in change_line.
std::string conflict_line(const Conflict& conflict) {
  std::optional<std::uint64_t> remote_size;
  if (conflict.remote) remote_size = conflict.remote->size;
  std::string line = "conflict|" + conflict.path + "|" + std::string(conflict_kind_log_name(conflict.kind));
  line += "|" + file_key_log_text(conflict.baseline) + "|" + file_key_log_text(conflict.local);
  line += "|" + optional_text(remote_size, number);
  line += "|" + optional_text(conflict.remote_disabled, boolean) + "|" + optional_text(conflict.local_disabled, boolean);
  line += "|" + hunks_json(conflict.hunks);
  return line;
}

// Writes a key and its value, so the caller must have an object open, as region_diff_serialize
// does.
void string_array(json::Writer& writer, std::string_view key, const std::vector<std::string>& lines) {
  writer.key(key);
  writer.begin_array();
  for (const std::string& line : lines) writer.string(line);
  writer.end_array();
}

}  // namespace

// Writes one complete object and nothing around it; hunks_json supplies the enclosing array.
void region_diff_serialize(json::Writer& writer, const MergeConflict& region) {
  writer.begin_object();
  writer.key("baseStart");
  writer.u64(region.base_start);
  writer.key("baseEnd");
  writer.u64(region.base_end);
  string_array(writer, "base", region.base);
  string_array(writer, "local", region.local);
  string_array(writer, "remote", region.remote);
  writer.end_object();
}

// The groups keep a fixed order because the lines are compared by position; moving one would make
// equal plans look different from earlier output.
std::vector<std::string> plan_summary_lines(const CompletedPlan& plan, const std::optional<LoaderChange>& loader) {
  std::vector<std::string> lines;
  for (const FileChange& change : plan.changes) lines.push_back(change_line("change", change));
  for (const FileChange& change : plan.auto_merged) lines.push_back(change_line("merged", change));
  for (const Conflict& conflict : plan.conflicts) lines.push_back(conflict_line(conflict));
  for (const std::string& path : plan.already_current) lines.push_back("current|" + path);
  for (const auto& [path, value] : plan.variants) lines.push_back("variant|" + path + "|" + flag(value));
  for (const auto& [key, names] : plan.prunes) {
    std::string line = "prune|" + key + "|";
    // The comma goes before every name but the first: "config" and "config/a" for "config/a/b.txt"
    // give "prune|config/a/b.txt|config,config/a".
    for (std::size_t i = 0; i < names.size(); ++i) line += (i == 0 ? "" : ",") + names[i];
    lines.push_back(std::move(line));
  }
  // Written even when there is no loader change; the empty optional is passed on and rendered as
  // text.
  lines.push_back("loader|" + loader_change_debug_text(loader));
  if (plan.restore_components) lines.emplace_back("components|restore");
  return lines;
}

}  // namespace olvex::instance::modpack_update
