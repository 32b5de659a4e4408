#pragma once
// Every remote service's base address in one table, with the real services as defaults. The
// community's own web service has none by default: unset, its calls fail with their network
// error. Tests and users point entries elsewhere with override_endpoints (set-up time only).

#include <optional>
#include <string>

namespace olvex::tasks::net {

struct Endpoints {
  std::string mojang_launcher_meta = "https://launchermeta.mojang.com";
  std::string mojang_launcher = "https://launcher.mojang.com";
  std::string mojang_assets = "https://resources.download.minecraft.net";
  std::string mojang_libraries = "https://libraries.minecraft.net";
  std::string forge_files = "https://files.minecraftforge.net";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string liteloader = "https://dl.liteloader.com";
  std::string authlib_injector = "https://authlib-injector.yushi.moe";
  std::string minecraft_services = "https://api.minecraftservices.com";
  // The region probe asks "/cdn-cgi/trace" of both.
  std::string cloudflare_trace = "https://www.cloudflare.com";
  std::string cloudflare_trace_china = "https://www.cloudflare-cn.com";
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string fabric_maven = "https://maven.fabricmc.net";
  std::string neoforge_maven = "https://maven.neoforged.net";
  std::string quilt_maven = "https://maven.quiltmc.org";
  std::string quilt_meta = "https://meta.quiltmc.org";
  std::string bmclapi = "https://bmclapi2.bangbang93.com";
  std::string bmclapi_second = "https://bmclapi.bangbang93.com";
  // Hosts compared exactly by the mirror rules.
  std::string curseforge_cdn_host = "edge.forgecdn.net";
  std::string modrinth_cdn_host = "cdn.modrinth.com";
  std::string mcim_host = "mod.mcimirror.top";
  std::string mcim_domain = "mcimirror.top";
  std::optional<std::string> community_web;
};

// The table in force: the defaults unless overridden.
const Endpoints& endpoints();
void override_endpoints(Endpoints table);

}  // namespace olvex::tasks::net
