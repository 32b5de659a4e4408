/*
 * Turns change and rule kinds into the fixed words used in JSON, and writes them as object members
 * or as part of a whole encoded change. The two member writers take their words from the name
 * functions, so a word is changed in one place.
 */
#include "instance/modpack_update/changes/change_detail.hpp"

#include "utils/codec/api.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update {

std::string_view publish_change_kind_name(PublishChangeKind kind) noexcept {
  switch (kind) {
    case PublishChangeKind::Modified: return "modified";
    case PublishChangeKind::Deleted: return "deleted";
    case PublishChangeKind::Toggled: return "toggled";
    case PublishChangeKind::OnceChanged: return "onceChanged";
    case PublishChangeKind::Added: return "added";
    case PublishChangeKind::AddedExcluded: return "addedExcluded";
  }
  // Reached only for a value outside the enumerators; the switch has no default.
  return "modified";
}

std::string_view rule_kind_name(RuleKind kind) noexcept { return kind == RuleKind::Dir ? "dir" : "file"; }

void file_change_kind_serialize_compact(json::Writer& writer, std::string_view key, PublishChangeKind kind) {
  // Key first, then its value: the caller must already have an object open.
  writer.key(key);
  writer.string(publish_change_kind_name(kind));
}

void entry_kind_serialize_compact(json::Writer& writer, std::string_view key, RuleKind kind) {
  writer.key(key);
  writer.string(rule_kind_name(kind));
}

json::JsonResult<std::string> file_diff_detail_serialize(const ChangeDetail& detail) {
  return codec::encode_compact(detail);
}

}  // namespace olvex::instance::modpack_update
