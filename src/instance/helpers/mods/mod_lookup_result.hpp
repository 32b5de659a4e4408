#pragma once
// What a lookup of mod files found for each key, before it is kept in the translation cache.

#include <string>
#include <unordered_map>

#include "instance/helpers/mods/local_mod_translations.hpp"

namespace olvex::instance::helpers::mods {

struct ModLookupResult {
  LocalModTranslationEntry entry;
  bool persist = true;  // whether it may be written into the cache
};
// By lower-case SHA-1.
using ModLookupResults = std::unordered_map<std::string, ModLookupResult>;

}  // namespace olvex::instance::helpers::mods
