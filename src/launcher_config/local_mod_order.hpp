#pragma once
// The order of the local mod list: by name with letter case ignored (full Unicode lower-casing,
// the same for every locale), then by version as plain text. Names and versions compare byte by
// byte as UTF-8, which is code point order.

#include <compare>
#include <string>
#include <string_view>

namespace olvex::launcher_config {

// The full lower-case mapping of a UTF-8 text: every character, including U+0130 (which becomes
// "i" and a combining dot) and a capital sigma (final sigma at the end of a word). Bytes that
// are not UTF-8 stay as they are.
std::string unicode_lowercase(std::string_view text);

std::strong_ordering compare_local_mod_keys(std::string_view name_a, std::string_view version_a,
                                            std::string_view name_b, std::string_view version_b);

// For any record with `name` and `version` texts (the local mod record).
template <class Mod>
std::strong_ordering compare_local_mods(const Mod& a, const Mod& b) {
  return compare_local_mod_keys(a.name, a.version, b.name, b.version);
}

}  // namespace olvex::launcher_config
