// The readers of what game servers and news feeds send: the Java status response decoder (and
// the status record read from its JSON), the Bedrock pong reader and the RSS reader. The first
// byte picks the reader; none may crash, hang or grow without bound on any bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discover/helpers/rss/rss_feed.hpp"
#include "mc-server-status/status_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto decoded = mc_server_status::decode_java_status_response(bytes, std::chrono::system_clock::now())) {
        (void)mc_server_status::server_status_json_deserialize(decoded->json);
      }
      break;
    case 1:
      (void)mc_server_status::read_bedrock_pong(bytes);
      break;
    default:
      (void)olvex::discover::helpers::rss::read_rss_feed(bytes);
      break;
  }
  return 0;
}
