#pragma once
// level.dat variants written by the NBT writer: a root compound holding "Data", which the
// caller fills (a Version compound is added unless told otherwise).

#include <functional>
#include <string>

#include "utils/nbt/compression.hpp"
#include "utils/nbt/writer.hpp"

namespace olvex::instance::helpers::world::testing {

using DataFill = std::function<void(nbt::Writer&)>;

inline void write_version(nbt::Writer& w) {
  w.compound_entry("Version");
  w.int_entry("Id", 3465);
  w.string_entry("Name", "1.20.1");
  w.byte_entry("Snapshot", 0);
  w.end();
}

// The inflated NBT.
inline std::string level_nbt(const DataFill& fill, bool with_version = true) {
  nbt::Writer w;
  w.begin_root("");
  w.compound_entry("Data");
  if (with_version) write_version(w);
  fill(w);
  w.end();
  w.end();
  return w.bytes();
}

inline std::string level_dat(const DataFill& fill, bool with_version = true) {
  return nbt::compress(level_nbt(fill, with_version), nbt::Compression::Gzip);
}

}  // namespace olvex::instance::helpers::world::testing
