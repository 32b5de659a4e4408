#pragma once
// The HTTPS fakes a black-box test of the launcher's online work routes every request to, all
// under one test CA: the community web service (its modpack channel under "/api/modpacks"), the
// channel's object storage, and the game hosts (Mojang's metadata, object, library and asset
// hosts, and the download mirror). env() gives the routing variables for `olvex host`.
//
//   test::LoopbackServices services;
//   services.community().route(services.modpack_api_path("/projects/kelm-pack"), json_reply(...));
//   services.storage().route(services.storage_path(bytes), static_file(bytes));
//   options.env = services.env(tmp.path());

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/http/test_ca.hpp"
#include "utils/json/value.hpp"
#include "support/http/test_server.hpp"

namespace olvex::test {

inline constexpr const char* kStorageHost = "objects.kelm.test";
inline constexpr const char* kGameHosts[] = {"launchermeta.mojang.com", "piston-meta.mojang.com", "piston-data.mojang.com",
                                             "libraries.minecraft.net", "resources.download.minecraft.net",
                                             "bmclapi2.bangbang93.com"};

class LoopbackServices {
 public:
  LoopbackServices();
  LoopbackServices(const LoopbackServices&) = delete;
  LoopbackServices& operator=(const LoopbackServices&) = delete;

  http::TestServer& community() { return community_; }
  http::TestServer& storage() { return storage_; }
  http::TestServer& game_hosts() { return game_hosts_; }
  const http::TestCertificateAuthority& ca() const { return ca_; }

  // OLVEX_CONNECT_TO for every host above (anything else goes nowhere) and OLVEX_CA_FILE, the CA
  // written into `folder`.
  std::map<std::string, std::string> env(const std::filesystem::path& folder) const;

  // The community service's path of the build's address followed by "/api/modpacks" and
  // `suffix`.
  static std::string modpack_api_path(std::string_view suffix);
  // Where the storage fake serves `bytes`: "/files/<sha1>", and the whole https address.
  static std::string storage_path(const std::string& bytes);
  static std::string storage_url(const std::string& bytes);
  // One file of a channel manifest, fetched from the storage fake.
  static std::string remote_file_json(const std::string& path, const std::string& bytes);
  // The arguments of `create_instance` for a vanilla 1.20.1 instance "Pack" in `directory`
  // that the community project "kelm-pack" is to be installed into.
  static json::Value campus_instance_args(const json::Value& directory);

 private:
  http::TestCertificateAuthority ca_;
  http::TestServer community_;
  http::TestServer storage_;
  http::TestServer game_hosts_;
};

}  // namespace olvex::test
