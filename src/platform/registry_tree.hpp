#pragma once
// The contents of the per-user registry stand-in and their text form on disk.
//
// Keys are backslash-separated paths ("Software\Classes\olvex\shell\open\command") and, as
// in the Windows registry, key paths and value names match without regard to ASCII letter
// case while keeping the case they were created with. The default value of a key has the
// empty name.
//
// File form, one entry per line (UTF-8; "#" lines are comments):
//   [Software\Classes\olvex]
//   ""="URL:Olvex protocol"                  (REG_SZ)
//   "URL Protocol"=""
//   "Path"=expand:"%HOME%\x"                  (REG_EXPAND_SZ)
//   "List"=multi:"a\0b"                       (REG_MULTI_SZ, entries split by NUL)
//   "ProxyEnable"=dword:00000001              (REG_DWORD, hexadecimal)
//   "Other"=dword-be:00000001                 (REG_DWORD_BIG_ENDIAN)
// Quoted texts escape \\, \", \n, \r, \t, \0 and other control bytes as \xHH.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::platform {

enum class RegistryValueKind { string, expand_string, multi_string, dword, dword_big_endian };

struct RegistryValue {
  RegistryValueKind kind = RegistryValueKind::string;
  std::string text;          // the three string kinds
  std::uint32_t number = 0;  // the two number kinds

  static RegistryValue string(std::string text) { return {RegistryValueKind::string, std::move(text), 0}; }
  static RegistryValue dword(std::uint32_t number) { return {RegistryValueKind::dword, {}, number}; }

  // The text of a string kind; nothing for a number.
  std::optional<std::string> as_text() const;
  // The number of a number kind; nothing for a text.
  std::optional<std::uint32_t> as_number() const;

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

struct RegistryKey {
  std::string path;  // as first created
  // folded name -> (name as first written, value)
  std::map<std::string, std::pair<std::string, RegistryValue>> values;

  friend bool operator==(const RegistryKey&, const RegistryKey&) = default;
};

// folded path -> key. Ancestors of every key are present, so the map lists a tree.
using RegistryTree = std::map<std::string, RegistryKey>;

// ASCII lower case: how paths and names are compared.
std::string fold_registry_name(std::string_view name);
// Whether a key path is usable: non-empty components separated by single backslashes, no
// control characters.
bool is_valid_key_path(std::string_view path);

std::string format_registry_tree(const RegistryTree& tree);
// Fails with "line N: ..." for text it cannot read.
utils::Result<RegistryTree, std::string> parse_registry_tree(std::string_view text);

}  // namespace olvex::platform
