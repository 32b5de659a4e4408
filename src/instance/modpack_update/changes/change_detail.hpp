#pragma once
// One local change of an instance that follows a channel modpack, as the change scan makes it
// and the change list, the change detail and the publish tree show it. The record itself
// (FileDiffDetail) and its enumerations live with the other page records; these are the names
// the scan and the publish side use, and the member writers of the records that embed a kind.

#include <string>
#include <string_view>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::json {
class Writer;
}

namespace olvex::instance::modpack_update {

using ChangeDetail = FileDiffDetail;
using PublishChangeKind = ChangeClass;

// "modified", "deleted", "toggled", "onceChanged", "added", "addedExcluded".
std::string_view publish_change_kind_name(PublishChangeKind kind) noexcept;
// "dir" or "file".
std::string_view rule_kind_name(RuleKind kind) noexcept;

// One member of the object the writer is in: the key, then the kind's word.
void file_change_kind_serialize_compact(json::Writer& writer, std::string_view key, PublishChangeKind kind);
void entry_kind_serialize_compact(json::Writer& writer, std::string_view key, RuleKind kind);

// The JSON form of a change: absent optional members are left out, "toggled" and "disabled"
// always written.
json::JsonResult<std::string> file_diff_detail_serialize(const ChangeDetail& detail);

}  // namespace olvex::instance::modpack_update
