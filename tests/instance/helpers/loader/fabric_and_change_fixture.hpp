#pragma once
// The Fabric install and loader change tests' app: a fake Fabric meta and Maven, a mirror, and
// a Modrinth lookup that answers what the test sets. Its set-up is compiled once, apart from the
// tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/loader/loader_setup.hpp"
#include "instance/helpers/loader/loader_test_support.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/net/download_source.hpp"

namespace olvex::instance::helpers::loader {

using tasks::net::SourceType;

// "true", "false" or the error's text.
inline std::string shown(const utils::Result<bool, utils::OlvexError>& answer) {
  return answer ? (*answer ? "true" : "false") : answer.error().message;
}

inline constexpr const char* kVanilla = R"({"id":"Fab","mainClass":"net.minecraft.client.main.Main",
  "libraries":[{"name":"org.ow2.asm:asm:9.7"},{"name":"com.mojang:brigadier:1.0"}],
  "patches":[{"id":"game","version":"1.20.1","mainClass":"net.minecraft.client.main.Main",
              "libraries":[{"name":"com.mojang:brigadier:1.0"}]},
             {"id":"forge","version":"47.3.0"},{"id":"optifine","version":"HD_U_I6"}],
  "javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})";

class FabricAndChangeTest : public testing::LoaderAppTest {
 protected:
  FabricAndChangeTest();

  utils::Result<void, utils::OlvexError> install(version::McClientInfo& client, std::vector<tasks::PTaskParam>& list,
                                                 ModLoaderType type, std::vector<SourceType> sources,
                                                 bool fabric_api = true,
                                                 std::optional<std::filesystem::path> version_json = std::nullopt);

  // Each queued download's address and its fallbacks, one line a download.
  static std::vector<std::string> download_lines(const std::vector<tasks::PTaskParam>& list);

  test::http::TestServer server;
  test::http::TestServer mirror;
  std::optional<std::vector<ProjectVersionPack>> packs = std::vector<ProjectVersionPack>{};
  std::vector<std::string> lookups;

 private:
  test::ScopedEndpoints scoped_;
};

inline std::vector<std::string> library_names(const std::vector<version::LibrariesValue>& libraries) {
  std::vector<std::string> out;
  for (const auto& l : libraries) out.push_back(l.name);
  return out;
}

}  // namespace olvex::instance::helpers::loader
