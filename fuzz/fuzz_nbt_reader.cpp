// NBT input of any form (raw, gzip, zlib) through the level-data and server-list decoders:
// neither may crash, hang or grow without bound, and a server list that reads must write back
// to bytes that read as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instance/helpers/server/servers_dat.hpp"
#include "instance/helpers/world/level_data.hpp"
#include "utils/nbt/compression.hpp"

namespace server = olvex::instance::helpers::server;
namespace world = olvex::instance::helpers::world;
namespace nbt = olvex::nbt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)world::decode_level_dat(bytes);
  (void)world::decode_level_nbt(bytes);
  if (nbt::detect_compression(bytes) == nbt::Compression::Zlib) {
    if (auto inflated = nbt::decompress(bytes, nbt::Compression::Zlib)) (void)world::decode_level_nbt(*inflated);
  }
  if (auto servers = server::decode_servers_dat(bytes)) {
    auto written = server::encode_servers_dat(*servers);
    if (written) {
      auto again = server::decode_servers_dat(*written);
      if (!again || again->size() != servers->size()) std::abort();
      for (std::size_t i = 0; i < servers->size(); ++i) {
        const auto& a = (*servers)[i];
        const auto& b = (*again)[i];
        if (a.ip != b.ip || a.name != b.name || a.icon_src != b.icon_src || a.hidden != b.hidden ||
            a.kept_tags != b.kept_tags)
          std::abort();
      }
    }
  }
  return 0;
}
