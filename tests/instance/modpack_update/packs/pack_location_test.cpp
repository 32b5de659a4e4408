// The locate answer: packs, entries by SHA-1, and their integer ranges.

#include "instance/modpack_update/packs/pack_location.hpp"

#include <gtest/gtest.h>

#include "instance/modpack_update/record_cases.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Its crc32 is the largest value 32 bits hold, the upper edge that must still be read.
constexpr std::string_view kEntry =
    R"({"pack": 3, "data_offset": 10, "compress_type": 8, "compressed_size": 5, "size": 9, "crc32": 4294967295})";

// Headers may be left out but not given as null. The array form takes the fields in order and may
// stop after the third, while its length error still counts all four.
TEST(PackLocationTest, PacksAndHeaders) {
  expect_text_cases<PackLocation>({
      {R"({"id": 3, "url": "https://p", "method": "GET"})", "ok"},
      {R"({"url": "https://p", "method": "GET"})", "missing field `id`"},
      {R"({"id": 3})", "missing field `url`"},
      {R"({"id": 3, "url": "u", "method": "GET", "headers": null})", "invalid type: null, expected a map"},
      {R"({"id": 3, "url": "u", "method": "GET", "headers": []})", "invalid type: sequence, expected a map"},
      {R"({"id": 3, "url": "u", "method": "GET", "headers": {}})", "ok"},
      {R"([3, "u", "GET"])", "ok"},
      {R"([3, "u"])", "invalid length 2, expected struct PackLocation with 4 elements"},
      {R"({"id": 3, "url": null, "method": "GET"})", "invalid type: null, expected a string"},
  });
  // The omitted fourth element leaves the headers empty.
  EXPECT_EQ(read_ok<PackLocation>(R"([3, "u", "GET"])"), (PackLocation{3, "u", "GET", {}}));
}

// The refused numbers lie one past their type: 65536 for 16 bits, 4294967296 for 32 bits, -1 for
// the unsigned offset. The pack id is signed, so -1 passes there. A compression type of 12 also
// passes, because the type is judged when the entry is read, not here. With several fields absent,
// the first in field order is named, as "pack" is before "size".
TEST(EntryLocationTest, RangesAndPositionalForm) {
  expect_text_cases<EntryLocation>({
      {kEntry, "ok"},
      {R"({"pack": 3, "data_offset": 10, "compress_type": 8, "compressed_size": 5, "size": 9})", "missing field `crc32`"},
      {R"({"data_offset": 10, "compress_type": 8, "compressed_size": 5, "crc32": 1})", "missing field `pack`"},
      {R"({"pack": 3, "data_offset": 0, "compress_type": 65536, "compressed_size": 5, "size": 9, "crc32": 1})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"pack": 3, "data_offset": 0, "compress_type": 0, "compressed_size": 5, "size": 9, "crc32": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"pack": 3, "data_offset": 0, "compress_type": 12, "compressed_size": 5, "size": 9, "crc32": 1})", "ok"},
      {R"({"pack": 3, "data_offset": -1, "compress_type": 0, "compressed_size": 5, "size": 9, "crc32": 1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"pack": -1, "data_offset": 0, "compress_type": 0, "compressed_size": 5, "size": 9, "crc32": 1})", "ok"},
      {R"([1, 2, 3, 4, 5, 6])", "ok"},
      {R"([1, 2, 3, 4, 5])", "invalid length 5, expected struct EntryLocation with 6 elements"},
      {R"({"pack": 3, "dataOffset": 0, "compress_type": 0, "compressed_size": 5, "size": 9, "crc32": 1})",
       "missing field `data_offset`"},
  });
}

// The same key comes first in array form with crc32 6, then in object form with crc32 4294967295.
// One entry remains and holds the second value, which also shows that both forms can be mixed in
// one map.
TEST(LocatedTest, EntriesKeepTheLaterOfARepeatedKey) {
  const auto located = read_ok<Located>(std::string(R"({"packs": [[1, "u", "GET"]], "entries": {"ab": [1, 2, 3, 4, 5, 6], "ab": )") +
                                        std::string(kEntry) + "}}");
  EXPECT_EQ(located.entries.size(), 1u);
  EXPECT_EQ(located.entries.at("ab").crc32, 4294967295u);
  // Packs are required, while entries may be absent from the object or from the end of the array,
  // as in [[]]. An explicit null is still refused.
  expect_text_cases<Located>({
      {R"({"packs": []})", "ok"},
      {R"({"entries": {}})", "missing field `packs`"},
      {R"({"packs": [], "entries": []})", "invalid type: sequence, expected a map"},
      {R"({"packs": [], "entries": null})", "invalid type: null, expected a map"},
      {R"([[]])", "ok"},
  });
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
