#include "instance/helpers/listing/entry_name_set.hpp"

#include <dirent.h>

#include <cerrno>

#include "utils/codec/record.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::listing {

OLVEX_RECORD_DEFINE(FolderCheck, "FolderCheck", Lenient, field("available", &FolderCheck::available, Defaulted),
                    field("suggestion", &FolderCheck::suggestion, Optional));

EntryNameSet dir_entry_name_set(const std::filesystem::path& dir) {
  EntryNameSet names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    // A failed read ends the enumeration: what came before it still counts as taken.
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !utils::is_valid_utf8(name)) continue;
    names.insert(utils::full_lowercase(name));
  }
  ::closedir(stream);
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
