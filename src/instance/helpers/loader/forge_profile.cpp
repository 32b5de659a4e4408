#include "instance/helpers/loader/forge_profile.hpp"

#include <algorithm>
#include <set>

#include "instance/models/instance_error.hpp"
#include "instance/version/safe_names.hpp"
#include "utils/atomic_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using version::InstallProfile;
using version::ProcessorsValue;

constexpr std::string_view kDownloadMojmaps = "DOWNLOAD_MOJMAPS";

utils::OlvexError invalid_source_path() { return utils::OlvexError(InstanceError::InvalidSourcePath); }

std::string path_text(const fs::path& path) { return utils::utf8_lossy(path.native()); }

bool is_bracketed(std::string_view value) {
  return value.size() >= 2 && value.front() == '[' && value.back() == ']';
}

utils::Result<std::string, utils::OlvexError> library_text(const fs::path& libraries, std::string_view coordinate) {
  OLVEX_TRY(const fs::path file, library_file(libraries, coordinate));
  return path_text(file);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

utils::Result<fs::path, utils::OlvexError> library_file(const fs::path& libraries, std::string_view coordinate) {
  auto relative = version::maven_relative_path(coordinate);
  if (!relative) return utils::fail(invalid_source_path());
  auto file = version::path_under_root(libraries, *relative);
  if (!file) return utils::fail(invalid_source_path());
  return std::move(file).value();
}

utils::Result<fs::path, utils::OlvexError> contained_in_libraries(const fs::path& libraries, std::string_view path) {
  const fs::path given(path);
  std::string relative;
  if (given.is_absolute()) {
    const fs::path inside = given.lexically_normal().lexically_relative(libraries.lexically_normal());
    if (inside.empty() || *inside.begin() == "..") return utils::fail(invalid_source_path());
    relative = inside.generic_string();
  } else {
    relative = std::string(path);
  }
  auto file = version::path_under_root(libraries, relative);
  if (!file) return utils::fail(invalid_source_path());
  return std::move(file).value();
}

const std::string* find_mojmaps_variable(const PlaceholderMap& map) {
  for (const auto& [key, value] : map) {
    if (key == "{MOJMAPS}") return &value;
  }
  return nullptr;
}

const version::DownloadsValue* find_client_mappings_download(const version::DownloadsMap& downloads) {
  return downloads.find("client_mappings");
}

void retain_client_processors(std::vector<ProcessorsValue>& processors) {
  std::erase_if(processors, [](const ProcessorsValue& p) {
    if (p.sides) return std::find(p.sides->begin(), p.sides->end(), "client") == p.sides->end();
    return p.args.empty();
  });
}

void dedupe_downloads_by_destination(std::vector<tasks::PTaskParam>& downloads) {
  std::set<fs::path> seen;
  std::erase_if(downloads, [&](const tasks::PTaskParam& task) {
    const auto* download = task.download();
    if (download == nullptr) return false;
    return !seen.insert(download->dest()).second;
  });
}

std::string client_info_to_pretty_json(const version::McClientInfo& info) {
  return version::write_client_info_pretty(info);
}

std::optional<version::LaunchArgumentTemplate> clone_argument_template(
    const std::optional<version::LaunchArgumentTemplate>& arguments) {
  return arguments;
}

utils::Result<PlaceholderMap, utils::OlvexError> build_placeholder_map(const InstallProfile& profile,
                                                                       const Instance& instance,
                                                                       const ProfilePaths& paths) {
  PlaceholderMap map;
  map.emplace_back("{MINECRAFT_JAR}", path_text(instance.version_path / (instance.name + ".jar")));
  map.emplace_back("{BINPATCH}", path_text(paths.binpatch));
  map.emplace_back("{INSTALLER}", path_text(paths.installer));
  map.emplace_back("{SIDE}", "client");
  map.emplace_back("{ROOT}", path_text(paths.root));
  for (const auto& [name, data] : profile.data) {
    std::string key = "{" + name + "}";
    if (std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.first == key; })) continue;
    if (is_bracketed(data.client)) {
      const std::string_view coordinate = std::string_view(data.client).substr(1, data.client.size() - 2);
      OLVEX_TRY(std::string value, library_text(paths.libraries, coordinate));
      map.emplace_back(std::move(key), std::move(value));
    } else {
      map.emplace_back(std::move(key), data.client);
    }
  }
  return map;
}

utils::Result<std::optional<MappingsDownload>, utils::OlvexError> resolve_install_profile(
    InstallProfile& profile, const Instance& instance, const ProfilePaths& paths, const version::McClientInfo& client,
    utils::FileOps& ops) {
  OLVEX_TRY(const PlaceholderMap map, build_placeholder_map(profile, instance, paths));
  std::optional<MappingsDownload> mappings;
  std::vector<ProcessorsValue> processors = profile.processors;
  for (ProcessorsValue& processor : processors) {
    if (std::find(processor.args.begin(), processor.args.end(), kDownloadMojmaps) != processor.args.end()) {
      const std::string* target = find_mojmaps_variable(map);
      const version::DownloadsValue* download = target ? find_client_mappings_download(client.downloads) : nullptr;
      if (target != nullptr && download != nullptr) {
        auto url = utils::url::Url::parse(download->url);
        if (!url) return utils::fail(utils::OlvexError(url.error()));
        // Only the libraries folder takes the mappings, whatever the data value names.
        OLVEX_TRY(fs::path dest, contained_in_libraries(paths.libraries, *target));
        if (!mappings) mappings = MappingsDownload{std::move(url).value(), std::move(dest), download->sha1};
      }
      processor.args.clear();
      continue;
    }
    OLVEX_TRY(processor.jar, library_text(paths.libraries, processor.jar));
    for (std::string& entry : processor.classpath) {
      OLVEX_TRY(entry, library_text(paths.libraries, entry));
    }
    for (std::string& argument : processor.args) {
      if (is_bracketed(argument)) {
        const std::string coordinate = argument.substr(1, argument.size() - 2);
        OLVEX_TRY(argument, library_text(paths.libraries, coordinate));
      }
      for (const auto& [key, value] : map) replace_all(argument, key, value);
    }
  }
  retain_client_processors(processors);

  InstallProfile resolved = profile;
  resolved.processors = std::move(processors);
  OLVEX_TRY(const std::string text, version::install_profile_to_pretty_json(resolved));
  const fs::path file = instance.version_path / kResolvedProfileName;
  if (auto written = utils::write_file_atomically(file, text, ops); !written) {
    return utils::fail(utils::OlvexError(written.error().to_string()));
  }
  profile = std::move(resolved);
  return mappings;
}

}  // namespace olvex::instance::helpers::loader
