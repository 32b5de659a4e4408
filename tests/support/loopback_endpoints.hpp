#pragma once
// The one place where tests point the launcher's table of remote addresses
// (utils/addresses/endpoints.hpp) at their loopback fakes.
//
// In the test's own process:
//   olvex::test::ScopedEndpoints scoped([&](utils::addresses::Endpoints& table) {
//     table.mojang_launcher_meta = server.origin();
//   });                                  // the previous table is back when `scoped` goes
//   olvex::test::ScopedEndpoints all(olvex::test::every_address_at(server.origin()));
//
// For the launcher run as a child: the host names of every address of the table, for a TLS
// fake's certificate, and OLVEX_CONNECT_TO entries that send them all to one loopback port.
//
// Header only: test programs below the download engine never link it.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::test {

class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(const std::function<void(utils::addresses::Endpoints&)>& change)
      : saved_(utils::addresses::endpoints()) {
    utils::addresses::Endpoints table = saved_;
    change(table);
    utils::addresses::override_endpoints(std::move(table));
  }
  explicit ScopedEndpoints(utils::addresses::Endpoints table) : saved_(utils::addresses::endpoints()) {
    utils::addresses::override_endpoints(std::move(table));
  }
  ~ScopedEndpoints() { utils::addresses::override_endpoints(saved_); }
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;

 private:
  utils::addresses::Endpoints saved_;
};

// Calls `origin_entry` for every address of the table that is an origin, `host_entry` for every
// address that is a bare host name.
template <class Table, class Origin, class Host>
void for_each_address(Table& table, Origin origin_entry, Host host_entry) {
  for (auto* entry : {&table.mojang_launcher_meta, &table.mojang_launcher, &table.mojang_assets, &table.mojang_objects,
                      &table.mojang_libraries, &table.forge_files, &table.forge_maven, &table.liteloader,
                      &table.authlib_injector, &table.fabric_meta, &table.fabric_maven, &table.neoforge_maven,
                      &table.quilt_maven, &table.quilt_meta, &table.bmclapi, &table.bmclapi_second, &table.modrinth_api,
                      &table.curseforge_api, &table.curseforge_web, &table.modrinth_web,
                      &table.cloudflare_trace_global, &table.cloudflare_trace_china, &table.corvil_statistics, &table.corvil_settings,
                      &table.minecraft_services, &table.microsoft_login, &table.xbox_user_auth, &table.xbox_xsts,
                      &table.github_web}) {
    origin_entry(*entry);
  }
  if (table.community_web) origin_entry(*table.community_web);
  for (auto* entry : {&table.curseforge_cdn_host, &table.modrinth_cdn_host, &table.mcim_host}) host_entry(*entry);
  for (auto& host : table.github_download_hosts) host_entry(host);
  for (auto& host : table.github_latency_hosts) host_entry(host);
  for (auto& host : table.github_storage_hosts) host_entry(host);
  for (auto& domain : table.github_domains) host_entry(domain);
  host_entry(table.community_proxy_fallback_ipv4);
  for (auto& mirror : table.github_download_mirrors) origin_entry(mirror);
  origin_entry(table.warp_api_base);
  origin_entry(table.connectivity_check);
  origin_entry(table.ipv6_address_echo);
}

// The defaults with every origin replaced by `origin` (the community's included) and every
// bare host by the origin's host.
inline utils::addresses::Endpoints every_address_at(const std::string& origin) {
  utils::addresses::Endpoints table;
  table.community_web = origin;
  const std::string host = utils::url::Url::parse(origin).value().host();
  // An address with a path below its origin (the WARP API's prefix, a mirror's base) keeps it.
  const std::string bare = origin.ends_with("/") ? origin.substr(0, origin.size() - 1) : origin;
  const auto at_origin = [&](std::string& entry) {
    auto url = utils::url::Url::parse(entry);
    const std::string path = url ? url->path_and_query() : "/";
    entry = path == "/" && !entry.ends_with("/") ? origin : bare + path;
  };
  for_each_address(table, at_origin, [&](std::string& entry) { entry = host; });
  return table;
}

// The host names of every address in the table in force, each once.
inline std::vector<std::string> endpoint_host_names(
    const utils::addresses::Endpoints& table = utils::addresses::endpoints()) {
  std::set<std::string> hosts;
  utils::addresses::Endpoints copy = table;
  for_each_address(
      copy,
      [&](std::string& origin) {
        if (auto url = utils::url::Url::parse(origin)) hosts.insert(url->host());
      },
      [&](std::string& host) { hosts.insert(host); });
  return {hosts.begin(), hosts.end()};
}

// OLVEX_CONNECT_TO entries that send every host of the table, on `remote_port`, to
// 127.0.0.1:`local_port`.
inline std::string connect_every_endpoint_to(std::uint16_t local_port, std::uint16_t remote_port = 443) {
  std::string entries;
  for (const std::string& host : endpoint_host_names()) {
    if (!entries.empty()) entries += ",";
    entries += host + ":" + std::to_string(remote_port) + ":127.0.0.1:" + std::to_string(local_port);
  }
  return entries;
}

}  // namespace olvex::test
