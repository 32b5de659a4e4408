#pragma once
// What the update screen's file diff shows for one file: the line changes between two contents
// of it, or what a three-way merge would do to the player's copy. Pure: byte buffers in, hunks
// or the reason there are none out.

#include <optional>
#include <string_view>
#include <vector>

#include "instance/modpack_update/ignore_records.hpp"

namespace olvex::instance::modpack_update {

enum class TextDiffUnavailable { NotTextType, TooLarge, Binary, NotUtf8, Unavailable };

struct TextFileDiff {
  // Present exactly when both sides compared as text; empty when they are equal.
  std::optional<std::vector<DiffHunk>> hunks;
  std::optional<TextDiffUnavailable> reason;
};

// Lines are cut at every LF of the comparison texts, so a text ending with a line break has a
// last, empty line. Without hunks the reason is the old side's refusal, else the new side's.
TextFileDiff text_file_diff(std::string_view path, std::string_view old_content, std::string_view new_content);

// The local content against the clean three-way merge of base, local and remote; a merge with
// conflicts, contents that are not text or not well formed for the path's kind, or a merged
// text that is not well formed, is Unavailable.
TextFileDiff text_file_merge_preview(std::string_view path, std::string_view base, std::string_view local,
                                     std::string_view remote);

}  // namespace olvex::instance::modpack_update
