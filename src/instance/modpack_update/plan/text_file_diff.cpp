/*
 * Turns two contents of a file into line hunks, or into one reason why there are none. Both sides
 * are normalized first, and a side is classified for a refusal only when that fails, so text that
 * normalizes goes straight to the diff. The merge preview runs the three-way merge and sends its
 * result through the same diff, with the local content as the old side.
 */
#include "instance/modpack_update/plan/text_file_diff.hpp"

#include <string>
#include <variant>

#include "instance/modpack_update/plan/config_merge.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/text_diff.hpp"

namespace olvex::instance::modpack_update {
namespace {

TextDiffUnavailable reason_of(TextRefusal refusal) {
  switch (refusal) {
    case TextRefusal::NotText: return TextDiffUnavailable::NotTextType;
    case TextRefusal::TooLarge: return TextDiffUnavailable::TooLarge;
    case TextRefusal::Binary: return TextDiffUnavailable::Binary;
    case TextRefusal::NotUtf8: return TextDiffUnavailable::NotUtf8;
  }
  return TextDiffUnavailable::Unavailable;
}

// The path and size are judged first, so the bytes are inspected only for content that passes. An
// empty result means that neither check objects.
std::optional<TextRefusal> refusal_of(std::string_view path, std::string_view content) {
  if (auto by_class = text_file_class(path, content.size())) return by_class;
  return classify_text_bytes(path, content);
}

// Every LF ends a line and the text after the last one is a line too, empty or not.
std::vector<std::string> split_every_line_feed(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "a", LF, "b", LF the loop yields "a" and "b", and the append after it adds the final empty
  // line. An empty text gives one empty line.
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
    lines.emplace_back(text.substr(start, at - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

TextFileDiff unavailable() { return TextFileDiff{std::nullopt, TextDiffUnavailable::Unavailable}; }

}  // namespace

TextFileDiff text_file_diff(std::string_view path, std::string_view old_content, std::string_view new_content) {
  const std::optional<std::string> old_text = normalize_text(path, old_content);
  const std::optional<std::string> new_text = normalize_text(path, new_content);
  if (!old_text || !new_text) {
    // A side can fail to normalize without a refusal to report. The other side is then asked if it
    // failed too, and Unavailable is left when no refusal turns up.
    if (!old_text) {
      if (const auto refusal = refusal_of(path, old_content)) return {std::nullopt, reason_of(*refusal)};
    }
    if (!new_text) {
      if (const auto refusal = refusal_of(path, new_content)) return {std::nullopt, reason_of(*refusal)};
    }
    return unavailable();
  }
  // The filter answers false for each edit it is asked about, so no edit is hidden from the hunks.
  const HideEdit nothing = [](const LineEdit&) { return false; };
  return {diff_hunks(split_every_line_feed(*old_text), split_every_line_feed(*new_text), nothing), std::nullopt};
}

TextFileDiff text_file_merge_preview(std::string_view path, std::string_view base, std::string_view local,
                                     std::string_view remote) {
  // The same merge the update applies, so the preview never shows a clean merge that the
  // well-formedness check of the file's kind would refuse.
  const MergeOutcome outcome = merge_texts(path, base, local, remote);
  // The hunks run from local to merged, so they show what the merge would do to the player's copy,
  // not what the target changed since the base.
  if (const auto* merged = std::get_if<TextMerged>(&outcome)) return text_file_diff(path, local, merged->text);
  return unavailable();
}

}  // namespace olvex::instance::modpack_update
