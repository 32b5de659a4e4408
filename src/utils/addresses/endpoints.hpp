#pragma once
// Every remote address of the launcher in one table, with the real services as defaults and a
// placeholder where the launcher has no real address to use. Everything that sends a request
// reads its address from here; tests point entries at their loopback fakes with
// override_endpoints (set-up time only), and black-box tests route the table's host names.
//
// The community's own web service: packaging sets its address (OLVEX_COMMUNITY_WEB_BASE).
// Without it the table holds none and the calls to it are left out (the GitHub proxy); where an
// address has to be written down (the default news feed) the placeholder stands, a name under
// the reserved ".example" that never resolves.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::utils::addresses {

#ifdef OLVEX_COMMUNITY_WEB_BASE
inline constexpr std::string_view kCommunityWebAddress = OLVEX_COMMUNITY_WEB_BASE;
inline constexpr bool kCommunityWebKnown = true;
#else
inline constexpr std::string_view kCommunityWebAddress = "https://community.kelm.example";
inline constexpr bool kCommunityWebKnown = false;
#endif

// The region probe's traces and the usage report go to these paths on their table's origin.
inline constexpr std::string_view kTracePath = "/cdn-cgi/trace";
inline constexpr std::string_view kStatisticsPath = "/api-corvil/statistics";
// The settings-sharing service takes a shared configuration and hands it back by its code.
inline constexpr std::string_view kSettingsSharePath = "/api-corvil/settings";
inline constexpr std::string_view kSettingsValidatePath = "/api-corvil/validate";
// The community web service's list of its game servers and its articles feed.
inline constexpr std::string_view kCommunityServerStatusesPath = "/api/mc-servers/statuses";
inline constexpr std::string_view kCommunityArticlesFeedPath = "/api/articles/rss";
// The Minecraft news search service's API root below its origin, and the official site's
// favicon below its own.
inline constexpr std::string_view kMcNewsApiPath = "/api/v1.0";
inline constexpr std::string_view kMinecraftFaviconPath =
    "/etc.clientlibs/minecraftnet/clientlibs/clientlib-site/resources/favicon.ico";
// The MultiMC component meta service's documents ("<uid>/<version>.json") below its origin.
inline constexpr std::string_view kMultiMcMetaPath = "/v1/";

// GitHub's hosts, each written once: web, API, code archives, raw content, static assets, user
// content (avatars, objects, cloud content, proxied images, desktop downloads, favicons) and
// the five storage buckets (release assets, repository files, user assets, two general ones).
inline constexpr std::array<std::string_view, 16> kGithubHosts = {
    "github.com",
    "api.github.com",
    "codeload.github.com",
    "raw.githubusercontent.com",
    "github.githubassets.com",
    "avatars.githubusercontent.com",
    "objects.githubusercontent.com",
    "cloud.githubusercontent.com",
    "camo.githubusercontent.com",
    "desktop.githubusercontent.com",
    "favicons.githubusercontent.com",
    "github-production-release-asset-2e65be.s3.amazonaws.com",
    "github-production-repository-file-5c1aeb.s3.amazonaws.com",
    "github-production-user-asset-6210df.s3.amazonaws.com",
    "github-cloud.s3.amazonaws.com",
    "github-com.s3.amazonaws.com",
};
// The two hosts that serve release downloads only.
inline constexpr std::array<std::string_view, 2> kGithubReleaseHosts = {
    "release-assets.githubusercontent.com",
    "github-releases.githubusercontent.com",
};

// The address the acceleration falls back to for the community's GitHub proxy: a placeholder
// in the documentation range (never routed) until packaging sets the verified one.
inline constexpr std::string_view kCommunityProxyFallbackIpv4 = "192.0.2.17";

struct Endpoints {
  std::string mojang_launcher_meta = "https://launchermeta.mojang.com";
  std::string mojang_launcher = "https://launcher.mojang.com";
  std::string mojang_assets = "https://resources.download.minecraft.net";
  std::string mojang_libraries = "https://libraries.minecraft.net";
  // The object store that serves the client jars the version JSON files name.
  std::string mojang_objects = "https://piston-data.mojang.com";
  std::string forge_files = "https://files.minecraftforge.net";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string liteloader = "https://dl.liteloader.com";
  std::string authlib_injector = "https://authlib-injector.yushi.moe";
  // The game services of Microsoft accounts ("/minecraft/profile" and below).
  std::string minecraft_services = "https://api.minecraftservices.com";
  // Microsoft account sign-in: the identity platform, Xbox Live user authentication, XSTS.
  std::string microsoft_login = "https://login.microsoftonline.com";
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  std::string xbox_xsts = "https://xsts.auth.xboxlive.com";
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string fabric_maven = "https://maven.fabricmc.net";
  std::string neoforge_maven = "https://maven.neoforged.net";
  std::string quilt_maven = "https://maven.quiltmc.org";
  std::string quilt_meta = "https://meta.quiltmc.org";
  // The component meta service of MultiMC packs.
  std::string multimc_meta = "https://meta.multimc.org";
  std::string bmclapi = "https://bmclapi2.bangbang93.com";
  std::string bmclapi_second = "https://bmclapi.bangbang93.com";
  // Hosts compared exactly by the mirror rules.
  std::string curseforge_cdn_host = "edge.forgecdn.net";
  std::string modrinth_cdn_host = "cdn.modrinth.com";
  std::string mcim_host = "mod.mcimirror.top";
  // The Modrinth API ("/v2" below it); the MCIM mirror serves it under "/modrinth/v2" on
  // `mcim_host`.
  std::string modrinth_api = "https://api.modrinth.com";
  // The CurseForge API ("/v1" below it); the MCIM mirror serves it under "/curseforge/v1" on
  // `mcim_host`.
  std::string curseforge_api = "https://api.curseforge.com";
  // The two platforms' web sites, for the project pages the launcher links to.
  std::string curseforge_web = "https://www.curseforge.com";
  std::string modrinth_web = "https://modrinth.com";
  std::string mcim_domain = "mcimirror.top";
  std::optional<std::string> community_web =
      kCommunityWebKnown ? std::optional<std::string>(kCommunityWebAddress) : std::nullopt;
  // The region probe's two trace services, on the global network and on the network in
  // mainland China.
  std::string cloudflare_trace_global = "https://www.cloudflare.com";
  std::string cloudflare_trace_china = "https://www.cloudflare-cn.com";
  // The Minecraft news search service and the official Minecraft web site (its favicon).
  std::string mc_news_search = "https://net-secondary.web.minecraft-services.net";
  std::string minecraft_web = "https://www.minecraft.net";
  // The DNS servers asked for game servers' SRV records (Google Public DNS over IPv4 and IPv6),
  // each "address" or "address:port"; the system's resolver settings play no part there.
  std::vector<std::string> srv_dns_servers = {"8.8.8.8", "8.8.4.4", "[2001:4860:4860::8888]:53",
                                              "[2001:4860:4860::8844]:53"};
  // The usage statistics service of the launcher family; the design names no host.
  std::string corvil_statistics = "https://stats.corvil.invalid";
  // The settings-sharing service of the same family; the design names no host, so it stands on
  // the statistics service's origin.
  std::string corvil_settings = "https://stats.corvil.invalid";
  // Hosts whose https downloads may also go through the community's GitHub proxy, compared
  // exactly: web, API, code archives, raw content; static assets; user content (avatars,
  // objects, cloud content, proxied images, desktop downloads, favicons, release assets,
  // release files); storage buckets (release assets, repository files, user assets, two
  // general ones).
  std::vector<std::string> github_download_hosts = {
      std::string(kGithubHosts[0]),  std::string(kGithubHosts[1]),  std::string(kGithubHosts[2]),
      std::string(kGithubHosts[3]),  std::string(kGithubHosts[4]),  std::string(kGithubHosts[5]),
      std::string(kGithubHosts[6]),  std::string(kGithubHosts[7]),  std::string(kGithubHosts[8]),
      std::string(kGithubHosts[9]),  std::string(kGithubHosts[10]), std::string(kGithubReleaseHosts[0]),
      std::string(kGithubReleaseHosts[1]), std::string(kGithubHosts[11]), std::string(kGithubHosts[12]),
      std::string(kGithubHosts[13]), std::string(kGithubHosts[14]), std::string(kGithubHosts[15]),
  };
  // The hosts the acceleration's latency test probes, in its order: the download hosts above
  // less the two release-download hosts.
  std::vector<std::string> github_latency_hosts{kGithubHosts.begin(), kGithubHosts.end()};
  // GitHub's main, user-content and site-assets domains: the local browser proxy counts these
  // and every name below them as GitHub's.
  std::vector<std::string> github_domains = {std::string(kGithubHosts[0]), "githubusercontent.com", "githubassets.com"};
  // The storage hosts of GitHub, matched exactly (never as suffixes) by the browser proxy.
  std::vector<std::string> github_storage_hosts{kGithubHosts.end() - 5, kGithubHosts.end()};
  // Where the acceleration reaches the community's GitHub proxy when the status document still
  // names the community site's own gateway.
  std::string community_proxy_fallback_ipv4 = std::string(kCommunityProxyFallbackIpv4);
  // The IPv6 tunnel: GitHub's web host and the account that publishes the tunnel core mihomo
  // (its release downloads), four public GitHub download mirrors that fetch any GitHub address
  // appended to their base, Cloudflare's WARP client API with its path prefix, and the
  // connectivity check of the core's automatic node group (it answers 204).
  std::string github_web = "https://github.com";
  std::string tunnel_core_publisher = "MetaCubeX";
  std::vector<std::string> github_download_mirrors = {"https://gh-proxy.com/", "https://ghfast.top/",
                                                      "https://gh.llkk.cc/", "https://ghproxy.net/"};
  std::string warp_api_base = "https://api.cloudflareclient.com/v0a4471";
  std::string connectivity_check = "https://cp.cloudflare.com/generate_204";
  // The tunnel's start: the address whose route tells whether the machine has IPv6 (a UDP
  // socket is connected to it, which sends nothing), and the service that answers the caller's
  // IPv6 address as plain text, asked through the running core.
  std::string ipv6_route_probe = "[2606:4700:103::1]:443";
  std::string ipv6_address_echo = "https://api6.ipify.org";
};

// The table in force: the defaults unless overridden.
const Endpoints& endpoints();
void override_endpoints(Endpoints table);

// An origin of the table joined with a fixed path: "https://www.cloudflare.com" and
// "/cdn-cgi/trace" give "https://www.cloudflare.com/cdn-cgi/trace" (a trailing "/" of the
// origin is dropped).
std::string endpoint_url(std::string_view origin, std::string_view path);

}  // namespace olvex::utils::addresses
