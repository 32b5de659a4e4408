/*
 * Reads, validates and writes the ignore record, and rebuilds a local text without its ignored
 * edits. Reading goes from the file through IgnoresFileForm into Ignores; apply_ignores then keeps
 * only what still fits the baseline, and write_ignores stores a record whole. Regions are line
 * ranges of one exact base content, so they are used only together with the SHA-1 of that content.
 * revert_ignored_changes diffs the normalised texts but takes the byte order mark and line ends
 * from the raw local bytes.
 */
#include "instance/modpack_update/ignores/ignores.hpp"

#include <algorithm>

#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {

// The file's own shape: "added" as a list, read with duplicates and written in set order.
struct IgnoresFileForm {
  // Starts at 0 and is required in the JSON, so a file without it is refused rather than taken for
  // the current schema.
  std::uint32_t schema = 0;
  IgnoreFiles files;
  std::vector<std::string> added;
};
OLVEX_RECORD_DECLARE(IgnoresFileForm)
OLVEX_RECORD_DEFINE(IgnoresFileForm, "Ignores", Lenient, field("schema", &IgnoresFileForm::schema, Required),
                    field("files", &IgnoresFileForm::files, Defaulted),
                    field("added", &IgnoresFileForm::added, Defaulted));

std::filesystem::path ignores_path(const std::filesystem::path& instance_dir) {
  return instance_dir / ".olvex-update" / "ignores.json";
}

Ignores read_ignores(const std::filesystem::path& instance_dir) {
  auto bytes = read_regular_file(ignores_path(instance_dir));
  // Two levels: the read itself may fail, or succeed without any content to give. Both end as the
  // empty record.
  if (!bytes || !*bytes) return {};
  IgnoresFileForm form;
  // The schema is compared before anything is taken from the form, so a record of another schema
  // is never used in part.
  if (!codec::decode_text(**bytes, form) || form.schema != kIgnoresSchema) return {};
  // Building the set drops repeated added paths and puts the rest in byte order.
  return Ignores{kIgnoresSchema, std::move(form.files), std::set<std::string>(form.added.begin(), form.added.end())};
}

// The map and the set fix the order of the paths, so equal records give equal bytes, however their
// entries were put in.
utils::Result<std::string, utils::IoError> ignores_file_bytes(const Ignores& ignores) {
  const IgnoresFileForm form{ignores.schema, ignores.files,
                             std::vector<std::string>(ignores.added.begin(), ignores.added.end())};
  auto text = codec::encode_pretty(form);
  if (!text) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, text.error().to_string()));
  return std::move(*text);
}

// Uses the same form as the file, so a field added to IgnoresFileForm also changes this text and
// any hash made from it.
json::JsonResult<std::string> ignores_compact_json(const Ignores& ignores) {
  const IgnoresFileForm form{ignores.schema, ignores.files,
                             std::vector<std::string>(ignores.added.begin(), ignores.added.end())};
  return codec::encode_compact(form);
}

utils::Result<void, utils::IoError> write_ignores(const std::filesystem::path& instance_dir, const Ignores& ignores,
                                                  utils::FileOps& ops) {
  const std::filesystem::path path = ignores_path(instance_dir);
  if (ignores.files.empty() && ignores.added.empty()) {
    auto removed = ops.remove(path);
    // A missing file is already the wanted state. Any other failure must be reported, because the
    // old record would still be there and be read again.
    if (!removed && removed.error().kind() != utils::IoErrorKind::NotFound)
      return utils::fail(utils::wrap_file_fault(std::move(removed).error(), path, instance_dir));
    return {};
  }
  // A record that cannot be written leaves the old file alone rather than emptying it.
  OLVEX_TRY(const std::string bytes, ignores_file_bytes(ignores));
  // The directory has to exist before the file is written into it. It is made only now, so neither
  // an empty record nor one that cannot be encoded creates it.
  if (auto made = utils::create_dir_all(path.parent_path(), ops); !made)
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), path.parent_path(), instance_dir));
  if (auto written = utils::write_file_atomically(path, bytes, ops); !written)
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), path, instance_dir));
  return {};
}

// Expects start <= end in each region; effective_ignores filters for that first. Example: [5, 7),
// [1, 3), [3, 4) sort to [1, 3), [3, 4), [5, 7) and come out as [1, 4), [5, 7).
std::vector<Region> normalize_regions(std::vector<Region> regions) {
  std::sort(regions.begin(), regions.end(),
            [](const Region& a, const Region& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
  std::vector<Region> out;
  for (const Region& region : regions) {
    if (!out.empty() && out.back().end >= region.start) {
      // The larger end is kept because a sorted region can lie inside the one before: [1, 9)
      // followed by [2, 3) stays [1, 9).
      out.back().end = std::max(out.back().end, region.end);
    } else {
      out.push_back(region);
    }
  }
  return out;
}

Ignores effective_ignores(const Ignores& ignores, const std::vector<BaselineFile>& baseline) {
  Ignores out;
  // Added paths are taken over as they are; the baseline is not asked about them.
  out.added = ignores.added;
  for (const auto& [path, entry] : ignores.files) {
    const auto file = std::find_if(baseline.begin(), baseline.end(), [&](const BaselineFile& f) {
      return f.path == path && f.state != BaselineFileState::Dormant;
    });
    // With another SHA-1 the line numbers would point into a different text, so the entry is
    // dropped, not adjusted.
    if (file == baseline.end() || file->sha1 != entry.base_sha1) continue;
    if (entry.whole) {
      out.files.emplace(path, IgnoreEntry{entry.base_sha1, true, {}});
      continue;
    }
    std::vector<Region> kept;
    std::copy_if(entry.regions.begin(), entry.regions.end(), std::back_inserter(kept),
                 [](const Region& r) { return r.start <= r.end; });
    kept = normalize_regions(std::move(kept));
    if (!kept.empty()) out.files.emplace(path, IgnoreEntry{entry.base_sha1, false, std::move(kept)});
  }
  return out;
}

Ignores apply_ignores(const std::filesystem::path& instance_dir, const std::vector<BaselineFile>& baseline) {
  return effective_ignores(read_ignores(instance_dir), baseline);
}

namespace {

// Counts matches that do not overlap. `what` must not be empty, or the search would never move on.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Counts the lines of the raw text with "\r\n" and a lone "\r" each taken as one line end:
// "a\r\nb\rc" is split as "a\nb\nc". The caller compares the count with that of the normalised
// text.
std::size_t raw_line_count(std::string_view raw) {
  std::string unified;
  unified.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      unified.push_back(raw[i]);
    }
  }
  return split_lines(unified).size();
}

}  // namespace

std::optional<std::string> revert_ignored_changes(const std::filesystem::path& instance_dir,
                                                  const std::string& relative, const IgnoreEntry& entry,
                                                  const LocalFileState& state) {
  using Kind = LocalFileState::Kind;
  // Whole entries have no line edits to put back, and only a plain or disabled file has a text to
  // read.
  if (entry.whole || (state.kind != Kind::Plain && state.kind != Kind::Disabled)) return std::nullopt;
  // Must come before the path is joined to the instance directory and read below.
  if (!is_record_path_safe(relative)) return std::nullopt;
  auto base = read_base_copy(instance_dir, entry.base_sha1);
  if (!base || !*base) return std::nullopt;
  auto local = read_regular_file(instance_dir / (state.kind == Kind::Disabled ? relative + ".disabled" : relative));
  if (!local || !*local) return std::nullopt;
  const std::string& raw = **local;
  const auto base_text = normalize_text(relative, **base);
  const auto local_text = normalize_text(relative, raw);
  if (!base_text || !local_text) return std::nullopt;
  const std::vector<std::string> base_lines = split_lines(*base_text);
  const std::vector<std::string> local_lines = split_lines(*local_text);

  const std::vector<LineEdit> edits = line_edits(base_lines, local_lines);
  auto ignored = [&](const LineEdit& e) {
    // The edit must lie entirely inside one region; overlapping is not enough. Region [2, 5)
    // covers the edit [3, 5) but not [4, 6), which then stays as the player made it. An insertion
    // on the region's border, such as [5, 5), is covered.
    return std::any_of(entry.regions.begin(), entry.regions.end(),
                       [&](const Region& r) { return r.start <= e.old_start && e.old_end <= r.end; });
  };
  // None tells the caller that there is no reverted text, instead of returning the local one
  // rewritten.
  if (std::none_of(edits.begin(), edits.end(), ignored)) return std::nullopt;

  std::vector<std::string> lines;
  // The next local line not yet copied. Base a b c, local a X c d, region [1, 2): a is copied, X
  // gives way to b, c is copied, and the insertion of d at [3, 3) lies outside the region and
  // stays, giving a b c d.
  std::size_t p = 0;
  for (const LineEdit& e : edits) {
    lines.insert(lines.end(), local_lines.begin() + p, local_lines.begin() + e.new_start);
    if (ignored(e)) {
      lines.insert(lines.end(), base_lines.begin() + e.old_start, base_lines.begin() + e.old_end);
    } else {
      lines.insert(lines.end(), local_lines.begin() + e.new_start, local_lines.begin() + e.new_end);
    }
    p = e.new_end;
  }
  // The lines after the last edit are unchanged and belong to no edit, so they are added
  // separately.
  lines.insert(lines.end(), local_lines.begin() + p, local_lines.end());

  const bool bom = raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
  // Each "\r\n" is also counted as a "\n", so this picks "\r\n" when at least half of the line
  // ends are of that kind: 2 of 3 gives 4 >= 3, 1 of 3 gives 2 < 3. A text without line ends gives
  // 0 >= 0 and so "\r\n" too.
  const std::string eol = 2 * count_of(raw, "\r\n") >= count_of(raw, "\n") ? "\r\n" : "\n";
  std::string out;
  if (bom) out += "\xEF\xBB\xBF";
  // More raw lines than normalised ones means that normalising removed something. The first raw
  // line is then put back, without its mark and "\r", as the mark is already written and the line
  // end follows.
  if (raw_line_count(raw) > local_lines.size()) {
    std::string_view first(raw);
    if (bom) first.remove_prefix(3);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    out += first;
    out += eol;
  }
  // Every line gets the chosen end, the last one included, so mixed line ends in the local file
  // come out uniform.
  for (const std::string& line : lines) {
    out += line;
    out += eol;
  }
  if (lines.empty()) out += eol;
  return out;
}

}  // namespace olvex::instance::modpack_update
