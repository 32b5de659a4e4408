// Any input: parse it; when it parses, both written forms must read back to an equal value,
// and decoding the same text into records must not crash whatever it holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"

namespace fuzz_records {

// Drives the JSON parser, its two writers and the record codec with one input and aborts on a
// broken round trip. The records mix required, defaulted and optional fields with a list, a map, a
// pair and a free-form value, so one text can reach many decoding paths. The text is decoded by
// way of the parsed value and again directly, each time into a fresh record.
enum class Kind { A, B };
OLVEX_ENUM_DECLARE(Kind)
struct Inner {
  std::string name;
  std::uint32_t size = 0;
  std::optional<Kind> kind;
};
OLVEX_RECORD_DECLARE(Inner)
struct Outer {
  std::vector<Inner> items;
  olvex::json::OrderedMap<double> weights;
  std::pair<std::string, bool> pair;
  olvex::json::Value rest;
};
OLVEX_RECORD_DECLARE(Outer)

OLVEX_ENUM_DEFINE(Kind, variant("a", Kind::A), variant("b", Kind::B));
OLVEX_RECORD_DEFINE(Inner, "Inner", Refusing, field("name", &Inner::name, Required),
                    field("size", &Inner::size, Defaulted), field("kind", &Inner::kind, Optional));
OLVEX_RECORD_DEFINE(Outer, "Outer", Lenient, field("items", &Outer::items, Defaulted),
                    field("weights", &Outer::weights, Defaulted), field("pair", &Outer::pair, Defaulted),
                    field("rest", &Outer::rest, Defaulted));

}  // namespace fuzz_records

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = olvex::json::parse(text);
  if (parsed) {
    for (const std::string& written : {olvex::json::to_compact_string(*parsed), olvex::json::to_pretty_string(*parsed)}) {
      auto again = olvex::json::parse(written);
      if (!again || !(*again == *parsed)) std::abort();
      // Both written forms must lead back to the same compact text, byte for byte, beyond
      // comparing equal as values.
      if (olvex::json::to_compact_string(*again) != olvex::json::to_compact_string(*parsed)) std::abort();
    }
    // Valid JSON need not fit the record, so a refusal here is an accepted outcome.
    fuzz_records::Outer from_value;
    (void)olvex::codec::decode_value(*parsed, from_value);
  } else if (parsed.error().line == 0) {
    std::abort();  // every syntax failure has a position
  }
  fuzz_records::Outer outer;
  if (olvex::codec::decode_text(text, outer)) {
    auto written = olvex::codec::encode_pretty(outer);
    // Checks only that the written text decodes again; the two records are not compared.
    fuzz_records::Outer back;
    if (!written || !olvex::codec::decode_text(*written, back)) std::abort();
  }
  return 0;
}
