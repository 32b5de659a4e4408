#include "resource/helpers/version_packs.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "resource/helpers/api_source.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/modrinth/client.hpp"
#include "resource/helpers/modrinth/file_lookup.hpp"
#include "resource/helpers/modrinth/labels.hpp"
#include "resource/helpers/page_records.hpp"
#include "resource/helpers/platform_update_pick.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json_escape.hpp"
#include "utils/version_order.hpp"

namespace olvex::resource::helpers {

using models::OtherResourceFileInfo;
using models::OtherResourceVersionPack;
using utils::OlvexError;

namespace {

// Packs by name, in the order their names first came.
class PackCollector {
 public:
  OtherResourceVersionPack& pack(const std::string& name) {
    auto [at, inserted] = index_.try_emplace(name, packs_.size());
    if (inserted) packs_.push_back(OtherResourceVersionPack{name, {}});
    return packs_[at->second];
  }
  VersionPacks take() {
    sort_version_packs(packs_);
    return std::move(packs_);
  }

 private:
  VersionPacks packs_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The Modrinth loader names that count, with the loader the record is given; "minecraft"
// (resource and data packs) counts without a loader.
std::optional<std::optional<std::string>> modrinth_loader(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kLoaders[] = {
      {"vanilla", "Vanilla"}, {"forge", "Forge"}, {"neoforge", "NeoForge"}, {"fabric", "Fabric"},
      {"iris", "Iris"},       {"canvas", "Canvas"}, {"optifine", "OptiFine"},
  };
  if (name == "minecraft") return std::optional<std::string>();
  for (const auto& [key, label] : kLoaders) {
    if (name == key) return std::optional<std::string>(std::string(label));
  }
  return std::nullopt;
}

// At most this many file pages are asked at once; the next wave starts when the whole wave is in.
constexpr std::size_t kCurseForgeWave = 4;
// Without a game version only the first two pages are asked: the newest 100 files.
constexpr std::uint32_t kCurseForgePageSize = 50;

using FilesPage = utils::Result<std::vector<instance::platforms::curseforge::CurseForgeFile>, OlvexError>;

std::vector<curseforge::CurseForgeFilesQuery> curseforge_queries(const std::vector<std::string>& requested) {
  std::vector<curseforge::CurseForgeFilesQuery> queries;
  if (requested.empty()) {
    queries.push_back({std::nullopt, 0});
    queries.push_back({std::nullopt, kCurseForgePageSize});
  }
  for (const std::string& game : requested) queries.push_back({game, 0});
  return queries;
}

// The pages in query order, each failure among them as it came.
boost::asio::awaitable<std::vector<FilesPage>> fetch_wave(shell::AppHandle app, ResourceSourceOrder sources,
                                                          std::string mod_id, std::string loader,
                                                          std::vector<curseforge::CurseForgeFilesQuery> queries) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<FilesPage>>(), asio::deferred));
  std::vector<Operation> operations;
  for (curseforge::CurseForgeFilesQuery& query : queries) {
    auto page = curseforge::fetch_curseforge_mod_files(app, sources, mod_id, loader, std::move(query));
    operations.push_back(asio::co_spawn(executor, std::move(page), asio::deferred));
  }
  auto group = asio::experimental::make_parallel_group(std::move(operations));
  auto [order, failures, pages] =
      co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (failures[i]) pages[i] = utils::fail(OlvexError(utils::ResourceError::NetworkError));
  }
  co_return std::move(pages);
}

boost::asio::awaitable<utils::Result<VersionPacks, OlvexError>> curseforge_version_packs(
    shell::AppHandle app, models::OtherResourceVersionPackQuery query) {
  const ResourceSourceOrder sources = resource_source_order(app);
  std::vector<std::string> requested;
  for (const std::string& game : query.game_versions) {
    if (!game.empty() && game != "All") requested.push_back(game);
  }
  const std::vector<curseforge::CurseForgeFilesQuery> queries = curseforge_queries(requested);
  std::optional<OlvexError> last_error;
  std::vector<instance::platforms::curseforge::CurseForgeFile> files;
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t start = 0; start < queries.size(); start += kCurseForgeWave) {
    const std::size_t end = std::min(queries.size(), start + kCurseForgeWave);
    std::vector<curseforge::CurseForgeFilesQuery> wave(queries.begin() + static_cast<std::ptrdiff_t>(start),
                                                       queries.begin() + static_cast<std::ptrdiff_t>(end));
    auto fetching = fetch_wave(app, sources, query.resource_id, query.mod_loader, std::move(wave));
    std::vector<FilesPage> pages = co_await std::move(fetching);
    for (FilesPage& page : pages) {
      if (!page) {
        last_error = std::move(page).error();
        continue;
      }
      for (instance::platforms::curseforge::CurseForgeFile& file : *page) {
        if (seen.insert(file.id).second) files.push_back(std::move(file));
      }
    }
  }
  if (files.empty()) {
    if (last_error) co_return utils::fail(std::move(*last_error));
    co_return VersionPacks{};
  }
  co_return curseforge_files_to_packs(files, requested);
}

// ["1.20.1","1.20.2"]: each version between double quotes as it comes.
std::string quoted_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ",";
    out += "\"" + values[i] + "\"";
  }
  return out + "]";
}

}  // namespace

boost::asio::awaitable<utils::Result<VersionPacks, OlvexError>> modrinth_project_versions(
    shell::AppHandle app, models::OtherResourceVersionPackQuery query) {
  QueryPayload payload;
  if (query.mod_loader != "All") {
    std::string loader = query.mod_loader;
    for (char& c : loader) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    payload.pairs["loaders"] = "[" + utils::json_string(loader) + "]";
  }
  if (!query.game_versions.empty() && query.game_versions.front() != "All") {
    payload.pairs["game_versions"] = quoted_list(query.game_versions);
  }
  auto asking = modrinth::modrinth_request_with_fallback<std::vector<instance::platforms::modrinth::ModrinthVersionPack>>(
      app, ResourceApiEndpoint::Versions, std::move(query.resource_id), std::move(payload));
  auto versions = co_await std::move(asking);
  if (!versions) co_return utils::fail(std::move(versions).error());
  co_return modrinth_versions_to_packs(std::move(versions).value());
}

boost::asio::awaitable<utils::Result<VersionPacks, OlvexError>> fetch_resource_version_packs_body(
    shell::AppHandle app, models::OtherResourceSource platform, models::OtherResourceVersionPackQuery query) {
  switch (platform) {
    case models::OtherResourceSource::CurseForge: {
      auto fetching = curseforge_version_packs(std::move(app), std::move(query));
      co_return co_await std::move(fetching);
    }
    case models::OtherResourceSource::Modrinth: {
      auto fetching = modrinth_project_versions(std::move(app), std::move(query));
      co_return co_await std::move(fetching);
    }
    case models::OtherResourceSource::Unknown:
    case models::OtherResourceSource::MultiMc:
      break;
  }
  co_return utils::fail(OlvexError(utils::ResourceError::NoDownloadApi));
}

boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, OlvexError>>
fetch_resource_version_packs_for_update(shell::AppHandle app, models::OtherResourceSource platform,
                                        std::string project_id, std::string game_version,
                                        instance::ModLoaderType loader_type, std::string current_file_id) {
  models::OtherResourceVersionPackQuery query{std::move(project_id), "All", {std::move(game_version)}};
  auto fetching = fetch_resource_version_packs_body(std::move(app), platform, std::move(query));
  auto packs = co_await std::move(fetching);
  if (!packs) co_return utils::fail(std::move(packs).error());
  co_return update_candidate_from_packs(std::move(packs).value(), loader_type, current_file_id);
}

void sort_version_packs(VersionPacks& packs) {
  std::stable_sort(packs.begin(), packs.end(), [](const OtherResourceVersionPack& a, const OtherResourceVersionPack& b) {
    return utils::compare_versions_newest_first(a.name, b.name) < 0;
  });
}

VersionPacks modrinth_versions_to_packs(std::vector<instance::platforms::modrinth::ModrinthVersionPack> versions) {
  PackCollector packs;
  for (const instance::platforms::modrinth::ModrinthVersionPack& version : versions) {
    std::vector<std::string> games = version.game_versions;
    if (games.empty()) games.emplace_back();
    std::vector<std::optional<std::string>> loaders;
    if (version.loaders.empty()) {
      loaders.emplace_back();
    } else {
      for (const std::string& name : version.loaders) {
        if (auto loader = modrinth_loader(name)) loaders.push_back(std::move(*loader));
      }
      if (loaders.empty()) continue;
    }
    for (const std::string& game : games) {
      OtherResourceVersionPack& pack = packs.pack(game);
      for (const std::optional<std::string>& loader : loaders) {
        for (const instance::platforms::modrinth::ModrinthFileInfo& file : version.files) {
          pack.items.push_back(modrinth::modrinth_version_file_to_resource_file(version, file, loader));
        }
      }
    }
  }
  return packs.take();
}

VersionPacks curseforge_files_to_packs(const std::vector<instance::platforms::curseforge::CurseForgeFile>& files,
                                       const std::vector<std::string>& requested_game_versions) {
  PackCollector packs;
  for (const instance::platforms::curseforge::CurseForgeFile& file : files) {
    const OtherResourceFileInfo info = curseforge_file_to_resource_file(file);
    const std::vector<std::string> games = modrinth::valid_game_versions(file.game_versions);
    const std::vector<std::string> loaders = modrinth::loader_labels_in_list(file.game_versions);
    if (!games.empty()) {
      for (const std::string& game : games) {
        OtherResourceVersionPack& pack = packs.pack(game);
        if (loaders.empty()) {
          OtherResourceFileInfo copy = info;
          copy.loader.reset();
          pack.items.push_back(std::move(copy));
          continue;
        }
        for (const std::string& loader : loaders) {
          OtherResourceFileInfo copy = info;
          copy.loader = loader;
          pack.items.push_back(std::move(copy));
        }
      }
    } else if (!requested_game_versions.empty()) {
      packs.pack(requested_game_versions.front()).items.push_back(info);
    }
  }
  return packs.take();
}

utils::Result<std::optional<UpdateCandidate>, OlvexError> update_candidate_from_packs(
    VersionPacks packs, instance::ModLoaderType loader_type, std::string_view current_file_id) {
  std::vector<OtherResourceFileInfo> files;
  for (OtherResourceVersionPack& pack : packs) {
    for (OtherResourceFileInfo& item : pack.items) files.push_back(std::move(item));
  }
  auto picked = pick_platform_update(std::move(files), loader_type, current_file_id);
  if (!picked) return std::optional<UpdateCandidate>();
  if (picked->download_url.empty() || picked->sha1.empty()) {
    return utils::fail(OlvexError(instance::InstanceError::ModpackUpdateRemoteInvalid));
  }
  std::string sha1 = std::move(picked->sha1);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::optional<UpdateCandidate>(
      UpdateCandidate{std::move(picked->file_id), std::move(picked->name), std::move(picked->download_url), std::move(sha1)});
}

}  // namespace olvex::resource::helpers
