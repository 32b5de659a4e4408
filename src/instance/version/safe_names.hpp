#pragma once
// The checks that names from remote version files pass before they become paths: the asset
// index id (a file name in "indexes"), asset object hashes (folder and file names in
// "objects"), library coordinates and artifact paths (relative paths under "libraries").
// A name is taken exactly as given or refused; nothing is ever rewritten into something safe.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::instance::version {

struct UnsafeName {
  std::string message;

  friend bool operator==(const UnsafeName&, const UnsafeName&) = default;
};
inline std::string olvex_message(const UnsafeName& error) { return error.message; }

// Exactly 40 lower-case hexadecimal characters.
bool is_object_hash(std::string_view hash) noexcept;
utils::Result<void, UnsafeName> check_object_hash(std::string_view hash);

// The asset index id as one path component, so that "<id>.json" names a file directly in
// the indexes folder.
utils::Result<void, UnsafeName> check_asset_index_id(std::string_view id);

// "<prefix>/<hash>" for an object hash that passes check_object_hash.
utils::Result<std::string, UnsafeName> asset_object_relative_path(std::string_view hash);

// The Maven coordinate "group:artifact:version[:classifier][@extension]" as the relative
// path "group/as/folders/artifact/version/artifact-version[-classifier].extension" (jar when
// no extension is given), every part checked as a path component.
utils::Result<std::string, UnsafeName> maven_relative_path(std::string_view coordinate);

// `relative` (a library or artifact path from a version file) joined under `root`, refused
// when it is not a relative path that stays below the root.
utils::Result<std::filesystem::path, UnsafeName> path_under_root(const std::filesystem::path& root,
                                                                 std::string_view relative);

}  // namespace olvex::instance::version
