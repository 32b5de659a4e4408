#pragma once
// The content hash of a modpack baseline or of a channel release: equal content gives equal
// hashes whichever of the two it comes from. The SHA-1, in 40 lower-case hex digits, of these
// lines (NUL separating fields, LF ending each line, nothing else):
//   "loader" NUL <type in lower case> NUL <version>
//   "components" NUL <the list as compact JSON, keys sorted>  only when a list is given
//   "file" NUL <path> NUL <sha1> NUL <size> [NUL "disabled"] [NUL "once"]   by path, bytewise
//   "rule" NUL <path> NUL "dir"|"file" NUL "ignore"|"delete"  by lower-cased path, then path
// Files of one path and rules of one key keep the order they are given in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {

struct HashedFile {
  std::string_view path;
  std::string_view sha1;
  std::uint64_t size = 0;
  bool disabled = false;
  bool once = false;
};

struct HashedRule {
  std::string_view path;
  bool dir = false;
  bool ignore = true;
};

std::string content_hash(std::string_view loader_type, std::string_view loader_version,
                         const std::optional<json::Value>& components, std::vector<HashedFile> files,
                         const std::vector<HashedRule>& rules);

}  // namespace olvex::instance::modpack_update
