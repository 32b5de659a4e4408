/*
 * Compares local files with the copies kept of their published contents and reports either the
 * changed lines or the reason why none can be shown. One function goes through all managed files,
 * settling each with the cheapest test that can decide: presence, then hash and size, then type,
 * and only then the contents and the ignore record. The other compares a single file with the copy
 * named by a SHA-1 and ignores nothing. Both refuse unsuitable text before any line is compared.
 */
#include "instance/modpack_update/changes/text_changes.hpp"

#include <sys/stat.h>

#include <utility>

#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "utils/file_fault.hpp"
#include "utils/hex.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Kind = LocalFileState::Kind;

NoDiffReason reason_of(TextRefusal refusal) {
  switch (refusal) {
    case TextRefusal::NotText: return NoDiffReason::NotTextType;
    case TextRefusal::TooLarge: return NoDiffReason::TooLarge;
    case TextRefusal::Binary: return NoDiffReason::Binary;
    case TextRefusal::NotUtf8: return NoDiffReason::NotUtf8;
  }
  return NoDiffReason::NotTextType;
}

PublishDiffCode code_of(TextRefusal refusal) {
  switch (refusal) {
    case TextRefusal::NotText: return PublishDiffCode::NotTextType;
    case TextRefusal::TooLarge: return PublishDiffCode::TooLarge;
    case TextRefusal::Binary: return PublishDiffCode::Binary;
    case TextRefusal::NotUtf8: return PublishDiffCode::NotUtf8;
  }
  return PublishDiffCode::NotTextType;
}

bool inside_one_region(const LineEdit& edit, const std::vector<Region>& regions) {
  for (const Region& region : regions) {
    if (region.start <= edit.old_start && edit.old_end <= region.end) return true;
  }
  return false;
}

// Uses `lstat`, so a symbolic link is not followed and does not count as a regular file. `size` is
// written only on success.
bool is_regular(const fs::path& path, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

// Yields at most one entry per managed file, in the map's path order, and none for a file that is
// neither changed nor toggled. A failed state scan or a failed read of a local file fails the
// whole call, and the entries gathered so far are lost.
utils::Result<std::vector<TextChangeEntry>, std::string> local_text_changes(
    FileIndex& index, const fs::path& instance, const std::map<std::string, FileKey>& managed,
    const std::map<std::string, bool>& baseline_disabled, const IgnoreFiles& ignored, bool detail) {
  auto scanned = scan_local_file_states(index, instance, managed);
  if (!scanned) return utils::fail(scanned.error().to_string());
  const std::map<std::string, LocalFileState>& states = *scanned;

  std::vector<TextChangeEntry> out;
  for (const auto& [path, baseline] : managed) {
    const auto flag = baseline_disabled.find(path);
    const bool was_disabled = flag != baseline_disabled.end() && flag->second;
    const auto found = states.find(path);
    const LocalFileState state = found == states.end() ? LocalFileState::absent() : found->second;

    TextChangeEntry entry;
    entry.path = path;
    entry.baseline = baseline;
    // Ends a file whose contents count as unchanged: it is still reported when it was switched on
    // or off. The calls after the contents were compared pass a record that already holds `local`
    // and `toggled`.
    const auto unchanged = [&](bool toggled) {
      if (!toggled) return;
      entry.change_class = TextChangeClass::Toggled;
      entry.baseline_disabled = was_disabled;
      out.push_back(entry);
    };
    if (state.kind == Kind::Absent) {
      entry.change_class = TextChangeClass::Deleted;
      out.push_back(std::move(entry));
      continue;
    }
    // With both variants present no single file stands for the path, so no lines are compared. The
    // plain form exists, so this counts as toggled exactly when the baseline had the file
    // disabled.
    if (state.kind == Kind::Both) {
      entry.toggled = was_disabled;
      entry.local = state.key;
      entry.no_diff = NoDiffReason::BothVariants;
      out.push_back(std::move(entry));
      continue;
    }
    const FileKey& local = state.key;
    // True when the present form differs from the baseline's: disabled now but enabled then, or
    // the reverse.
    const bool toggled = state.kind == Kind::Disabled ? !was_disabled : was_disabled;
    if (local.sha1 == baseline.sha1 && local.size == baseline.size) {
      unchanged(toggled);
      continue;
    }
    entry.toggled = toggled;
    entry.local = local;
    // Large files are refused by their size, unread.
    if (const auto refusal = text_file_class(path, local.size)) {
      entry.no_diff = reason_of(*refusal);
      out.push_back(std::move(entry));
      continue;
    }
    const fs::path file = state.kind == Kind::Disabled ? instance / (path + ".disabled") : instance / path;
    auto bytes = read_regular_file(file);
    if (!bytes) return utils::fail(utils::wrap_file_fault(std::move(bytes).error(), file, instance).to_string());
    // The file was there during the scan and has gone since; this is reported as an error rather
    // than as a deletion.
    if (!*bytes) {
      auto gone = utils::IoError::from_kind(utils::IoErrorKind::NotFound);
      return utils::fail(utils::wrap_file_fault(std::move(gone), file, instance).to_string());
    }
    const std::optional<std::string> local_text = normalize_text(path, **bytes);
    if (!local_text) {
      // The refusal is looked up only once normalizing has failed, to name the reason.
      const auto refusal = classify_text_bytes(path, **bytes);
      entry.no_diff = reason_of(refusal.value_or(TextRefusal::NotText));
      out.push_back(std::move(entry));
      continue;
    }
    auto base = read_base_copy(instance, baseline.sha1);
    // A read error, a missing copy and a copy that does not normalize as text all end as
    // `BaseMissing`.
    const std::optional<std::string> base_text =
        base && *base ? normalize_text(path, **base) : std::optional<std::string>();
    if (!base_text) {
      entry.no_diff = NoDiffReason::BaseMissing;
      out.push_back(std::move(entry));
      continue;
    }
    const std::vector<std::string> base_lines = split_lines(*base_text);
    const std::vector<std::string> local_lines = split_lines(*local_text);
    // The hash may differ while the normalized lines agree; such a file counts as unchanged.
    if (base_lines == local_lines) {
      unchanged(toggled);
      continue;
    }
    const auto ignore = ignored.find(path);
    const IgnoreEntry* rule = ignore == ignored.end() ? nullptr : &ignore->second;
    if (rule != nullptr) {
      bool all_ignored = rule->whole;
      if (!all_ignored) {
        all_ignored = true;
        // One edit outside the ignored regions is enough to keep the file in the list.
        for (const LineEdit& edit : line_edits(base_lines, local_lines)) {
          if (!inside_one_region(edit, rule->regions)) {
            all_ignored = false;
            break;
          }
        }
      }
      if (all_ignored) {
        unchanged(toggled);
        continue;
      }
    }
    // Without `detail` the entry is still listed, only without hunks. Hidden edits are those
    // within an ignored region, so a partly ignored file shows the rest.
    if (detail) {
      const HideEdit hide = [rule](const LineEdit& edit) {
        return rule != nullptr && inside_one_region(edit, rule->regions);
      };
      entry.hunks = diff_hunks(base_lines, local_lines, hide);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Only an unacceptable path or a malformed SHA-1 is a failure; every other obstacle comes back as
// a code in a successful result.
utils::Result<PublishTextDiff, std::string> publish_text_diff(const fs::path& instance, std::string_view path,
                                                              std::string_view sha1) {
  auto checked = utils::sanitize_file_name(path);
  if (!checked) return utils::fail(std::move(checked).error());
  if (!utils::is_sha1_hex(sha1, utils::Sha1HexRule::any_case)) return utils::fail(std::string("MODPACK_UPDATE_UNSUPPORTED"));
  const std::string relative(path);
  const auto code = [](PublishDiffCode c) { return PublishTextDiff{c}; };

  fs::path file = instance / relative;
  std::uint64_t size = 0;
  // The plain file is preferred; the ".disabled" form is tried only when there is no regular file
  // at the plain path.
  if (!is_regular(file, &size)) {
    file = instance / (relative + ".disabled");
    if (!is_regular(file, &size)) return code(PublishDiffCode::LocalMissing);
  }
  if (const auto refusal = text_file_class(relative, size)) return code(code_of(*refusal));
  auto bytes = read_regular_file(file);
  if (!bytes || !*bytes) return code(PublishDiffCode::LocalMissing);
  if (const auto refusal = classify_text_bytes(relative, **bytes)) return code(code_of(*refusal));

  // The check above admits hex digits only, so folding A to F is enough for both spellings of a
  // hash to ask for the same copy.
  std::string lower(sha1);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  auto base = read_base_copy(instance, lower);
  if (!base || !*base) return code(PublishDiffCode::BaseMissing);
  // Each text is checked once: the local one above, the base copy here.
  if (const auto refusal = classify_text_bytes(relative, **base)) return code(code_of(*refusal));
  // Both texts are kept in locals because the line views refer to them until the hunks are built.
  const std::string base_text = normalize_text_bytes(relative, **base);
  const std::string local_text = normalize_text_bytes(relative, **bytes);
  const HideEdit nothing = [](const LineEdit&) { return false; };
  return PublishTextDiff{diff_line_view_hunks(split_line_views(base_text), split_line_views(local_text), nothing)};
}

}  // namespace olvex::instance::modpack_update
