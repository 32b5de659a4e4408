/*
 * Runs three local HTTPS servers under one certificate authority and builds the environment that
 * leads the launcher to them. The certificates carry the real host names, and the routes in env()
 * send those names, on port 443, to the ports the servers got. The static helpers build the paths,
 * addresses and JSON that a test registers on the servers or sends to the launcher, so both sides
 * agree on them.
 */
#include "support/loopback_services.hpp"

#include <iterator>

#include "support/digest.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::test {

namespace {

const utils::url::Url& community_address() {
  static const utils::url::Url address = utils::url::Url::parse(utils::addresses::kCommunityWebAddress).value();
  return address;
}

// Each entry ends in a comma, so that entries can be joined by plain appending.
std::string route(const std::string& host, std::uint16_t port) {
  return host + ":443:127.0.0.1:" + std::to_string(port) + ",";
}

}  // namespace

// The servers take a pointer to `ca_`, which is declared before them and so is built first and
// destroyed last.
LoopbackServices::LoopbackServices()
    : community_(http::TestServer::Options{"127.0.0.1", 0, &ca_, {community_address().host()}}),
      storage_(http::TestServer::Options{"127.0.0.1", 0, &ca_, {kStorageHost}}),
      game_hosts_(http::TestServer::Options{"127.0.0.1", 0, &ca_, {std::begin(kGameHosts), std::end(kGameHosts)}}) {}

std::map<std::string, std::string> LoopbackServices::env(const std::filesystem::path& folder) const {
  std::string routes = route(community_address().host(), community_.port()) + route(kStorageHost, storage_.port());
  for (const char* host : kGameHosts) routes += route(host, game_hosts_.port());
  // The closing entry names no host or port and points at port 1, for whatever the entries before
  // it do not cover.
  return {{"OLVEX_CONNECT_TO", routes + "::127.0.0.1:1"},
          {"OLVEX_CA_FILE", ca_.write_certificate(folder / "ca.pem").string()}};
}

std::string LoopbackServices::modpack_api_path(std::string_view suffix) {
  // Trailing slashes go first, so a base path of "/" gives "/api/modpacks" and not
  // "//api/modpacks".
  std::string base = community_address().path();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/modpacks" + std::string(suffix);
}

std::string LoopbackServices::storage_path(const std::string& bytes) { return "/files/" + sha1_hex(bytes); }

std::string LoopbackServices::storage_url(const std::string& bytes) {
  return std::string("https://") + kStorageHost + storage_path(bytes);
}

std::string LoopbackServices::remote_file_json(const std::string& path, const std::string& bytes) {
  // The path goes into the JSON as it is, so it must hold no quote, backslash or control
  // character.
  return R"({"path":")" + path + R"(","size":)" + std::to_string(bytes.size()) + R"(,"sha1":")" + sha1_hex(bytes) +
         R"(","source":{"kind":"remote","url":")" + storage_url(bytes) + R"("}})";
}

json::Value LoopbackServices::campus_instance_args(const json::Value& directory) {
  const json::Value game = json::Value::object(
      {{"id", json::Value("1.20.1")}, {"gameType", json::Value("release")}, {"releaseTime", json::Value("")},
       {"url", json::Value("https://launchermeta.mojang.com/mc/game/1.20.1.json")}});
  const json::Value vanilla = json::Value::object({{"loaderType", json::Value("Unknown")}, {"version", json::Value("")},
                                                   {"description", json::Value("")}, {"stable", json::Value(true)}});
  const json::Value origin = json::Value::object({{"platform", json::Value("campus")},
                                                  {"projectId", json::Value("kelm-pack")},
                                                  {"versionId", json::Value("")},
                                                  {"expectedSha1", json::Value("")}});
  return json::Value::object({{"directory", directory}, {"name", json::Value("Pack")}, {"description", json::Value("")},
                              {"iconSrc", json::Value("")}, {"game", game}, {"modLoader", vanilla}, {"origin", origin}});
}

}  // namespace olvex::test
