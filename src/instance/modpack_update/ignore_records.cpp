/*
 * Maps the records and enums of ignored changes, change details and memory suggestions to their
 * JSON names, and works out the memory cap. The definitions carry no logic of their own: the field
 * lists say which JSON key belongs to which member and what may be absent. Records nest by type,
 * so a FileDiffDetail carries its hunks, each hunk its lines and edits, and an IgnoreEntry its
 * regions. The two functions hold no state.
 */
#include "instance/modpack_update/ignore_records.hpp"

#include <algorithm>

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(Region, "Region", Lenient, field("start", &Region::start, Required),
                    field("end", &Region::end, Required));

// Only the SHA-1 is required, since regions mean nothing without the base they count lines in. An
// entry with just "baseSha1" takes the member defaults, not whole and no regions, and
// effective_ignores then drops it as ignoring nothing.
OLVEX_RECORD_DEFINE(IgnoreEntry, "IgnoreEntry", Lenient, field("baseSha1", &IgnoreEntry::base_sha1, Required),
                    field("whole", &IgnoreEntry::whole, Defaulted), field("regions", &IgnoreEntry::regions, Defaulted));

json::JsonResult<std::optional<Region>> range_argument(const json::Value* range) {
  std::optional<Region> region;
  if (range == nullptr) return region;
  // The target is the optional itself, not a Region, which is what lets a JSON null come out as
  // none. A null pointer has no value to decode and has to be handled before this.
  OLVEX_CHECK(codec::decode_value(*range, region));
  return region;
}

// The line texts of both sides are carried, but the numbers are those of the base alone: start and
// end never say where the local lines stand.
OLVEX_RECORD_DEFINE(IgnoreListRegion, "IgnoreListRegion", Lenient, field("start", &IgnoreListRegion::start, Required),
                    field("end", &IgnoreListRegion::end, Required),
                    field("baseLines", &IgnoreListRegion::base_lines, Required),
                    field("localLines", &IgnoreListRegion::local_lines, Required));

OLVEX_RECORD_DEFINE(IgnoreListEntry, "IgnoreListEntry", Lenient, field("path", &IgnoreListEntry::path, Required),
                    field("baseSha1", &IgnoreListEntry::base_sha1, Required),
                    field("whole", &IgnoreListEntry::whole, Required),
                    field("regions", &IgnoreListEntry::regions, Required),
                    field("added", &IgnoreListEntry::added, Required));

OLVEX_ENUM_DEFINE(DiffLineKind, variant("context", DiffLineKind::Context), variant("add", DiffLineKind::Add),
                  variant("delete", DiffLineKind::Delete));

// Only "edit" is wrapped in omit_none. The two line numbers are optional as well, but are not
// marked to be left out when none.
OLVEX_RECORD_DEFINE(DiffLine, "DiffLine", Lenient, field("kind", &DiffLine::kind, Required),
                    field("oldNumber", &DiffLine::old_number, Optional),
                    field("newNumber", &DiffLine::new_number, Optional), field("text", &DiffLine::text, Required),
                    omit_none(field("edit", &DiffLine::edit, Optional)));

OLVEX_RECORD_DEFINE(DiffHunk, "DiffHunk", Lenient, field("oldStart", &DiffHunk::old_start, Required),
                    field("oldLines", &DiffHunk::old_lines, Required),
                    field("newStart", &DiffHunk::new_start, Required),
                    field("newLines", &DiffHunk::new_lines, Required), field("lines", &DiffHunk::lines, Required),
                    field("edits", &DiffHunk::edits, Required));

// These strings are what a reader of the JSON compares against, so an enumerator can be renamed
// freely but its string cannot.
OLVEX_ENUM_DEFINE(ChangeClass, variant("modified", ChangeClass::Modified), variant("deleted", ChangeClass::Deleted),
                  variant("toggled", ChangeClass::Toggled), variant("onceChanged", ChangeClass::OnceChanged),
                  variant("added", ChangeClass::Added), variant("addedExcluded", ChangeClass::AddedExcluded));

OLVEX_ENUM_DEFINE(NoDiffReason, variant("notTextType", NoDiffReason::NotTextType),
                  variant("tooLarge", NoDiffReason::TooLarge), variant("binary", NoDiffReason::Binary),
                  variant("notUtf8", NoDiffReason::NotUtf8), variant("baseMissing", NoDiffReason::BaseMissing),
                  variant("bothVariants", NoDiffReason::BothVariants));

// The key "class" is a C++ keyword, hence the different member name.
OLVEX_RECORD_DEFINE(FileDiffDetail, "FileDiffDetail", Lenient, field("path", &FileDiffDetail::path, Required),
                    field("class", &FileDiffDetail::change_class, Required),
                    field("counted", &FileDiffDetail::counted, Required),
                    omit_none(field("rule", &FileDiffDetail::rule, Optional)),
                    omit_none(field("size", &FileDiffDetail::size, Optional)),
                    omit_none(field("baseline", &FileDiffDetail::baseline, Optional)),
                    omit_none(field("local", &FileDiffDetail::local, Optional)),
                    omit_none(field("hunks", &FileDiffDetail::hunks, Optional)),
                    omit_none(field("noDiff", &FileDiffDetail::no_diff, Optional)),
                    field("toggled", &FileDiffDetail::toggled, Required),
                    field("disabled", &FileDiffDetail::disabled, Required));

OLVEX_ENUM_DEFINE(MemorySource, variant("global", MemorySource::Global), variant("instance", MemorySource::Instance),
                  variant("auto", MemorySource::Auto));

OLVEX_RECORD_DEFINE(MemorySuggestionItem, "MemorySuggestionItem", Lenient,
                    field("instanceId", &MemorySuggestionItem::instance_id, Required),
                    field("packName", &MemorySuggestionItem::pack_name, Required),
                    field("suggestedMb", &MemorySuggestionItem::suggested_mb, Required),
                    field("cappedMb", &MemorySuggestionItem::capped_mb, Required),
                    field("totalMb", &MemorySuggestionItem::total_mb, Required),
                    field("currentMb", &MemorySuggestionItem::current_mb, Required),
                    field("currentSource", &MemorySuggestionItem::current_source, Required));

std::uint32_t capped_memory_mb(std::uint32_t suggested_mb, std::uint64_t total_mb) noexcept {
  // Splitting off the last digit gives exactly floor(total * 9 / 10) without forming total * 9,
  // which could overflow for huge values. For 16384: 1638 * 9 = 14742, plus 4 * 9 / 10 = 3, makes
  // 14745.
  const std::uint64_t ninety = total_mb / 10 * 9 + total_mb % 10 * 9 / 10;
  // The floor is applied last and so wins over the 90 percent: with a total of 200 the share is
  // 180, yet the result is 256. A total of 0 also gives 256.
  const std::uint64_t capped = std::max<std::uint64_t>(std::min<std::uint64_t>(suggested_mb, ninety), 256);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(capped, UINT32_MAX));
}

}  // namespace olvex::instance::modpack_update
