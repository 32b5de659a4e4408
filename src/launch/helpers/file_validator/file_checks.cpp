#include "launch/helpers/file_validator/file_checks.hpp"

#include <algorithm>
#include <cstdio>

#include "instance/version/download_plan.hpp"
#include "launch/models/launch_error.hpp"
#include "runtime/parallel_blocking.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/io_error.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
namespace net = tasks::net;

constexpr net::ResourceType kLibraryKinds[] = {net::ResourceType::Libraries, net::ResourceType::FabricMaven,
                                               net::ResourceType::ForgeFilesMaven, net::ResourceType::ForgeMaven,
                                               net::ResourceType::NeoForgeMaven};

}  // namespace

CheckOutcome validate_library_artifact(const DownloadsArtifact& artifact, const LibraryCheck& options) {
  auto target = library_path_under(options.libraries_dir, artifact.path);
  if (!target) return utils::fail(std::move(target).error().message);

  bool usable = false;
  std::error_code error;
  const bool exists = fs::exists(*target, error);
  if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
  if (exists) {
    usable = true;
    if (artifact.size > 0) {
      const std::uintmax_t length = fs::file_size(*target, error);
      if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
      usable = length == static_cast<std::uintmax_t>(artifact.size);
    }
    if (usable && options.verify && !artifact.sha1.empty()) {
      usable = static_cast<bool>(net::validate_file_sha1(*target, artifact.sha1));
    }
  }
  if (usable) return std::optional<net::DownloadParam>();

  if (artifact.url.empty()) return utils::fail(std::string(code_text(LaunchError::GameFilesIncomplete)));
  auto url = utils::url::Url::parse(artifact.url);
  if (!url) return utils::fail(std::string(utils::url::error_text(url.error())));
  auto candidates = net::url_candidates_by_source(*url, kLibraryKinds, options.order);
  if (!candidates) return utils::fail(std::move(candidates).error());
  auto param = instance::version::vanilla_download_param(std::move(candidates).value(), *target, artifact.sha1);
  if (!param) return utils::fail(std::move(param).error());
  return std::optional<net::DownloadParam>(std::move(param).value());
}

std::vector<DownloadsArtifact> client_library_items(const instance::version::McClientInfo& client,
                                                    const RuleSystem& system) {
  std::vector<DownloadsArtifact> items = get_native_library_artifacts(client.libraries, system);
  auto ordinary = get_library_artifacts(client.libraries, system);
  items.insert(items.end(), ordinary.begin(), ordinary.end());
  if (client.component_profile) {
    items.insert(items.end(), client.component_profile->maven_files.begin(), client.component_profile->maven_files.end());
  }
  return items;
}

boost::asio::awaitable<utils::Result<std::vector<net::DownloadParam>, std::string>> validate_client_libraries(
    std::vector<DownloadsArtifact> items, LibraryCheck options) {
  const std::size_t count = items.size();
  const std::size_t parallelism = options.parallelism;
  auto check = [items = std::move(items), options = std::move(options)](std::size_t i) {
    return validate_library_artifact(items[i], options);
  };
  co_return co_await runtime::parallel_blocking_found(count, parallelism, std::move(check));
}

utils::Result<std::vector<NativeJar>, utils::OlvexError> get_native_library_paths(
    const std::vector<LibrariesValue>& libraries, const fs::path& libraries_dir, const RuleSystem& system) {
  std::vector<NativeJar> out;
  for (const LibrariesValue& library : libraries) {
    if (!rules_allow(library.rules, FeaturesInfo{}, system)) continue;
    if (!library.natives) continue;
    const auto classifier = instance::version::native_classifier(library, system.profile);
    if (!classifier) {
      std::fputs("natives is None\n", stdout);
      continue;
    }
    std::string relative;
    const DownloadsArtifact* artifact = nullptr;
    if (library.downloads && library.downloads->classifiers) artifact = library.downloads->classifiers->find(*classifier);
    if (artifact != nullptr && !artifact->path.empty()) {
      relative = artifact->path;
    } else {
      auto converted = convert_library_name_to_path(library.name, *classifier);
      if (!converted) return utils::fail(std::move(converted).error());
      relative = std::move(*converted);
    }
    auto path = library_path_under(libraries_dir, relative);
    if (!path) return utils::fail(std::move(path).error());
    NativeJar jar{.path = std::move(*path), .exclude = {}};
    if (library.extract && library.extract->exclude) jar.exclude = *library.extract->exclude;
    out.push_back(std::move(jar));
  }
  return out;
}

}  // namespace olvex::launch
