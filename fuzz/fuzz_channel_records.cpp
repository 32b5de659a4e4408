// Any input read as a journal operation list, an update plan and a stored remote modpack: each
// read ends in a record or one error text; a record read is written and read again to the
// same bytes, and a failed read leaves its target as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/journal_records.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/api.hpp"

namespace {

template <class T>
void check(std::string_view text) {
  T record{};
  const T before = record;
  auto read = olvex::codec::decode_text(text, record);
  if (!read) {
    if (read.error().message.empty() || !(record == before)) std::abort();
    return;
  }
  auto compact = olvex::codec::encode_compact(record);
  auto pretty = olvex::codec::encode_pretty(record);
  if (!compact || !pretty) return;  // a path that is not UTF-8 cannot be written
  T again{};
  if (!olvex::codec::decode_text(*compact, again) || !(again == record)) std::abort();
  T from_pretty{};
  if (!olvex::codec::decode_text(*pretty, from_pretty)) std::abort();
  auto compact_again = olvex::codec::encode_compact(from_pretty);
  if (!compact_again || *compact_again != *compact) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace olvex::instance::modpack_update;
  check<std::vector<JournalOp>>(text);
  check<UpdatePlan>(text);
  check<StoredRemoteModpack>(text);
  return 0;
}
