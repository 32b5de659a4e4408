#pragma once
// Whether a folder name is taken in a folder, ignoring case the way the file systems of the
// launcher's users do (full Unicode lower-casing), and the free variant offered instead. The
// folder check of the pages and the instance creation share it.
//
//   const EntryNameSet taken = dir_entry_name_set(game_dir / "versions");
//   const FolderCheck check = dir_entry_set_contains(taken, "MyPack");   // {false, "MyPack-2"}

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "utils/codec/declare.hpp"

namespace olvex::instance::helpers::listing {

// The lower-cased names of every entry (files and folders alike) directly in one folder.
using EntryNameSet = std::unordered_set<std::string>;

// A folder that is missing or cannot be listed gives the empty set; an entry that is no
// UTF-8, or that the enumeration fails on, is left out.
EntryNameSet dir_entry_name_set(const std::filesystem::path& dir);

struct FolderCheck {
  bool available = true;
  // None when available; else the name as given, "-" and the first n from 2 up whose
  // lower-cased form is not in the set.
  std::optional<std::string> suggestion;
  friend bool operator==(const FolderCheck&, const FolderCheck&) = default;
};
OLVEX_RECORD_DECLARE(FolderCheck)

// The name is neither trimmed nor judged otherwise: only case is ignored.
FolderCheck dir_entry_set_contains(const EntryNameSet& taken, std::string_view name);

}  // namespace olvex::instance::helpers::listing
