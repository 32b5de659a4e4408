// Any input drives one request through the local authentication server's request path: the
// first line is the method, the second the target, the third the Content-Type (empty: none),
// the rest the body. Routing, percent-decoding, form queries, JSON bodies, UUID forms, the
// registry lookups, signing and picture encoding must answer without crashing, and every
// answer must be one the server can send.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "account/local_auth_routes.hpp"
#include "account/local_auth_state.hpp"

namespace {

olvex::account::LocalYggServerState& fuzz_state() {
  static olvex::account::LocalYggServerState state = [] {
    olvex::account::LocalYggServerState made;
    made.port = 18960;
    made.base_url = "http://localhost:18960";
    olvex::account::PlayerInfo player;
    player.name = "Steve";
    player.uuid = *olvex::utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    olvex::account::Texture skin;
    skin.image = olvex::utils::image::TextureImage::from_rgba(2, 2, std::vector<std::uint8_t>(16, 9)).value();
    skin.model = olvex::account::SkinModel::Slim;
    player.textures = {skin};
    made.profiles->upsert(player);
    return made;
  }();
  return state;
}

std::string_view take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The key is made once, before any input runs against the time limit.
  if (!olvex::account::ServerKeyPair::instance().wait()) std::abort();
  fuzz_state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  olvex::account::LocalAuthRequest request;
  request.method = std::string(take_line(rest));
  request.target = std::string(take_line(rest));
  const std::string_view type = take_line(rest);
  if (!type.empty()) request.content_type = std::string(type);
  request.host = "127.0.0.1:18960";
  request.body = std::string(rest);
  const olvex::account::LocalAuthResponse answer = olvex::account::handle_local_auth_request(fuzz_state(), request);
  if (answer.status < 100 || answer.status > 599) std::abort();
  for (const auto& [name, value] : answer.headers) {
    for (char c : name + value) {
      if (c == '\r' || c == '\n') std::abort();
    }
  }
  return 0;
}
