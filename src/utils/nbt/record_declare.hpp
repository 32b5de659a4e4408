#pragma once
// What a header needs to make a type decodable from NBT and writable as JSON for the pages,
// without the templates. In the header, next to the type:
//
//   struct ItemStack { std::string id; std::optional<std::uint8_t> slot; ... };
//   OLVEX_NBT_RECORD_DECLARE(ItemStack)
//
// and in its .cpp the field table (utils/nbt/record.hpp).

#include "utils/nbt/reader.hpp"

namespace olvex::json {
class Value;
}

#define OLVEX_NBT_RECORD_DECLARE(Type)                                              \
  ::olvex::nbt::NbtStatus olvex_nbt_decode(::olvex::nbt::Reader& reader, Type& out); \
  ::olvex::json::Value olvex_nbt_to_json(const Type& in);
