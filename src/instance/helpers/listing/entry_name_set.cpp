#include "instance/helpers/listing/entry_name_set.hpp"

#include "instance/helpers/versions_scan.hpp"
#include "utils/codec/record.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::listing {

OLVEX_RECORD_DEFINE(FolderCheck, "FolderCheck", Lenient, field("available", &FolderCheck::available, Defaulted),
                    field("suggestion", &FolderCheck::suggestion, Optional));

EntryNameSet dir_entry_name_set(const std::filesystem::path& dir) {
  EntryNameSet names;
  // A failed read ends the listing: what came before it still counts as taken.
  const auto listed = version_entry_names(dir);
  if (!listed) return names;
  for (const std::string& name : *listed) {
    if (utils::is_valid_utf8(name)) names.insert(utils::full_lowercase(name));
  }
  return names;
}

FolderCheck dir_entry_set_contains(const EntryNameSet& taken, std::string_view name) {
  if (!taken.contains(utils::full_lowercase(name))) return FolderCheck{true, std::nullopt};
  // Every candidate is distinct and the set is finite, so the loop ends.
  for (std::size_t n = 2;; ++n) {
    std::string candidate(name);
    candidate += '-';
    candidate += std::to_string(n);
    if (!taken.contains(utils::full_lowercase(candidate))) return FolderCheck{false, std::move(candidate)};
  }
}

}  // namespace olvex::instance::helpers::listing
