/*
 * Turns one metadata profile into changes to the caller's version record and into downloads on the
 * caller's list. The parsed profile stays in the installer's coroutine frame, and the reading
 * helpers hand out pointers into it instead of copies. The order of steps matters: required texts
 * are read first, then the record is changed, its bytes are staged, the libraries are queued, the
 * staging is awaited, the optional API file is looked up, and the commit comes last. Staging takes
 * a snapshot of the record, so each record change has to come before it.
 */
#include "instance/helpers/loader/fabric_installer.hpp"

#include <algorithm>

#include "instance/helpers/loader/loader_common.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/library_names.hpp"
#include "instance/version/version_files.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/http_error.hpp"
#include "utils/json/value.hpp"
#include "utils/path_guard.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;
namespace net = tasks::net;
using utils::OlvexError;

namespace {

// Handed to download_from_sources with each library URL, whether the repository came from the
// profile or is the Fabric Maven base.
constexpr net::ResourceType kLibraryKinds[] = {net::ResourceType::FabricMaven, net::ResourceType::Libraries};
// The order here is the order in which profile libraries are merged and queued.
constexpr std::string_view kLibraryGroups[] = {"common", "server", "client"};

// Walks down one key at a time and points into `root`, so the result is valid only as long as
// `root` is. With the keys "loader", "maven", the value {"loader": {"maven": "a:b:1"}} gives
// "a:b:1", while {"loader": "x"} gives null, because the second step finds no object. A missing
// key, a wrong type on the way and a last value that is no text all look the same to the caller.
const std::string* text_at(const json::Value& root, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &root;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    at = at->find(key);
    if (at == nullptr) return nullptr;
  }
  return at->is_string() ? &at->as_string() : nullptr;
}

// The library objects under "launcherMeta" "libraries" "<group>", when that is an array.
const json::Value::Array* library_group(const json::Value& profile, std::string_view group) {
  // Each step passes a null on to the next, so a level that is absent or of another type ends as
  // null and not as an error; profile_libraries then treats the group as empty.
  const json::Value* meta = profile.is_object() ? profile.find("launcherMeta") : nullptr;
  const json::Value* libraries = meta != nullptr && meta->is_object() ? meta->find("libraries") : nullptr;
  const json::Value* list = libraries != nullptr && libraries->is_object() ? libraries->find(group) : nullptr;
  return list != nullptr && list->is_array() ? &list->as_array() : nullptr;
}

// Views into the profile, which outlives the install's use of them.
struct ProfileLibrary {
  // Not null in what profile_libraries returns, so users dereference it unchecked.
  const std::string* name;
  // Null when the entry has no text "url"; the installer then uses the Fabric Maven base.
  const std::string* url;
};

// Every library of the three groups in order. An entry without a text "name" is skipped: the
// service always sends one, and a library without a name cannot be placed or fetched.
std::vector<ProfileLibrary> profile_libraries(const json::Value& profile) {
  std::vector<ProfileLibrary> out;
  // A first pass only sizes the vector. Skipped entries still count, so the sum is an upper bound:
  // three common entries, no server group and one client entry reserve four places, even if one of
  // them has no name.
  std::size_t count = 0;
  for (std::string_view group : kLibraryGroups) {
    if (const json::Value::Array* list = library_group(profile, group)) count += list->size();
  }
  out.reserve(count);
  for (std::string_view group : kLibraryGroups) {
    const json::Value::Array* list = library_group(profile, group);
    if (list == nullptr) continue;
    for (const json::Value& entry : *list) {
      const std::string* name = text_at(entry, {"name"});
      if (name == nullptr) continue;
      out.push_back({name, text_at(entry, {"url"})});
    }
  }
  return out;
}

// Gives "v2/versions/loader/{game}/{loader}" under the source's metadata base: game "1.20.1" with
// loader "0.15.0" asks for "v2/versions/loader/1.20.1/0.15.0".
utils::Result<utils::url::Url, OlvexError> metadata_url(net::SourceType source, const LoaderSetUp& setup) {
  auto base = net::get_download_api(source, net::ResourceType::FabricMeta);
  if (!base) return utils::fail(OlvexError(std::move(base).error()));
  // Each version is encoded on its own before the path is put together, so a "/" or "?" inside one
  // cannot add a segment or start a query.
  auto game = utils::url::encode_path_segment(setup.game_version);
  auto loader = utils::url::encode_path_segment(setup.loader.version);
  if (!game || !loader) return utils::fail(OlvexError(InstanceError::InvalidSourcePath));
  // The relative path has no leading "/", which would make the join drop the base's own path.
  auto url = base->join("v2/versions/loader/" + *game + "/" + *loader);
  if (!url) return utils::fail(OlvexError(std::string(utils::url::error_text(url.error()))));
  return std::move(url).value();
}

// The client and the URL are taken by value, so the coroutine frame owns them across its
// suspensions.
boost::asio::awaitable<utils::Result<json::Value, OlvexError>> fetch_profile(net::HttpClient client,
                                                                            utils::url::Url url) {
  // Kept before the URL is moved into the request, and without credentials because it ends up in
  // the decode error's text.
  const std::string shown = url.without_credentials().text();
  net::Request request = net::Request::get(std::move(url));
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  // The body is read whatever the status: an error page that is not JSON fails as such.
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  auto parsed = json::parse(*body);
  if (!parsed) co_return utils::fail(OlvexError(utils::HttpError::of_kind(utils::HttpErrorKind::Decode, shown).to_string()));
  co_return std::move(parsed).value();
}

// The version JSON's bytes, made here, on their way to a staged file: on a task of their own
// when there is a runtime to run it, else written when awaited.
struct StagingVersionJson {
  // start_staging fills exactly one of the two members, and finish_staging relies on that: with
  // `later` empty it dereferences `task` unchecked.
  std::optional<runtime::JoinHandle<utils::Result<utils::StagedFile, utils::IoError>>> task;
  std::optional<boost::asio::awaitable<utils::Result<utils::StagedFile, utils::IoError>>> later;
};

StagingVersionJson start_staging(const version::McClientInfo& client, const fs::path& path) {
  // The bytes are made before the task starts: it must not read the record, which the caller
  // may let go while the task still runs.
  auto stage = version::stage_version_json(version::write_client_info_pretty(client), path);
  StagingVersionJson out;
  if (runtime::Runtime* rt = runtime::Runtime::current()) {
    out.task.emplace(rt->spawn(std::move(stage)));
  } else {
    out.later.emplace(std::move(stage));
  }
  return out;
}

// Taken by value because either member can be consumed only once. The result is the staged file,
// not yet in its final place; the caller commits it.
boost::asio::awaitable<utils::Result<utils::StagedFile, utils::IoError>> finish_staging(StagingVersionJson staging) {
  if (staging.later) co_return co_await std::move(*staging.later);
  auto joined = co_await std::move(*staging.task).join();
  // A task that could not be joined becomes an I/O error of kind Other, so both ways of staging
  // fail with one error type.
  if (!joined) co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, olvex_message(joined.error())));
  co_return std::move(joined).value();
}

}  // namespace

// Both the local path and the URL are worked out before anything is appended, so a failure leaves
// `downloads` as it was. The batch may still have gained a parsed repository, which later
// libraries can use.
utils::Result<void, OlvexError> queue_library_download(std::span<const net::SourceType> sources,
                                                       std::vector<tasks::PTaskParam>& downloads, LibraryBatch& batch,
                                                       std::string_view name, std::string_view repository) {
  auto relative = version::convert_library_name_to_path(name);
  if (!relative) return utils::fail(std::move(relative).error());
  auto dest = version::library_path_under(batch.libraries, *relative);
  if (!dest) return utils::fail(std::move(dest).error());
  RepositoryUrls& parsed = batch.repositories;
  // Repositories are matched by their exact text: two spellings that differ by a final "/" are
  // parsed and kept as two entries.
  auto known = std::find_if(parsed.begin(), parsed.end(), [&](const auto& kept) { return kept.first == repository; });
  const utils::url::Url* base = known != parsed.end() ? &known->second : nullptr;
  if (base == nullptr) {
    auto read = utils::url::Url::parse(repository);
    if (!read) return utils::fail(OlvexError(std::string(utils::url::error_text(read.error()))));
    // Points into the vector, where a later append may move the elements; it is used only within
    // this call, before another repository can be added.
    base = &parsed.emplace_back(std::string(repository), std::move(*read)).second;
  }
  // The join replaces whatever follows the base's last "/": base path "/maven/" with
  // "g/a/1/a-1.jar" gives "/maven/g/a/1/a-1.jar", while "/maven" would lose its only segment.
  auto url = base->join(*relative);
  if (!url) return utils::fail(OlvexError(std::string(utils::url::error_text(url.error()))));
  auto param = download_from_sources(*url, kLibraryKinds, sources, std::move(*dest));
  if (!param) return utils::fail(OlvexError(std::move(param).error()));
  downloads.push_back(tasks::PTaskParam::of(tasks::DownloadParam(std::move(*param))));
  return utils::ok;
}

utils::Result<std::optional<tasks::PTaskParam>, OlvexError> pick_fabric_api_download(
    const std::vector<ProjectVersionPack>& packs, const fs::path& mods) {
  if (packs.empty()) return utils::fail(OlvexError(utils::ResourceError::ParseError));
  // Pointers into `packs`, so sorting moves no records; they hold only while the caller keeps
  // `packs`.
  std::vector<const ProjectVersionFile*> files;
  for (const ProjectVersionFile& file : packs.front().items) {
    if (file.release_type == "release" || file.release_type == "beta") files.push_back(&file);
  }
  if (files.empty()) return std::optional<tasks::PTaskParam>{};
  // Dates are compared as text, newest first, which relies on one date format whose text order is
  // time order: "2024-05-01" goes before "2023-12-31". Files with equal dates keep the pack's
  // order, since the sort is stable.
  std::stable_sort(files.begin(), files.end(), [](const ProjectVersionFile* a, const ProjectVersionFile* b) {
    return a->file_date > b->file_date;
  });
  const ProjectVersionFile& newest = *files.front();
  // Parsed before the file name is looked at, so a bad URL is an error even when the name would
  // have led to no download.
  auto url = utils::url::Url::parse(newest.download_url);
  if (!url) return utils::fail(OlvexError(utils::ResourceError::ParseError));
  // The name comes from the platform: it must name a file directly in the mods folder.
  if (!utils::check_path_component(newest.file_name)) return std::optional<tasks::PTaskParam>{};
  net::DownloadParam param;
  param.src = std::move(*url);
  param.dest = mods / newest.file_name;
  param.filename = newest.file_name;
  // An empty text means that no checksum was given, so the field is left untouched.
  if (!newest.sha1.empty()) param.sha1 = newest.sha1;
  return std::optional<tasks::PTaskParam>(tasks::PTaskParam::of(tasks::DownloadParam(std::move(param))));
}

// Having no lookup registered in the app state counts as "no file", not as an error. A failed
// lookup is passed up, and fabric_installer decides to go on without the file.
boost::asio::awaitable<utils::Result<std::optional<tasks::PTaskParam>, OlvexError>> find_fabric_api_download(
    const fs::path& mods, const shell::AppHandle& app, const std::string& game_version) {
  const auto* lookup = app.try_state<ModrinthVersionLookup>();
  if (lookup == nullptr || !lookup->project_versions) co_return std::optional<tasks::PTaskParam>{};
  std::string project(kFabricApiProject);
  std::string mod_loader("Fabric");
  std::vector<std::string> game_versions{game_version};
  auto asking = lookup->project_versions(app, std::move(project), std::move(mod_loader), std::move(game_versions));
  auto packs = co_await std::move(asking);
  if (!packs) co_return utils::fail(std::move(packs).error());
  co_return pick_fabric_api_download(*packs, mods);
}

// `client` and `downloads` are references used after suspensions, so the caller must keep both
// alive until the coroutine has finished; `app` and `setup` live in its frame.
boost::asio::awaitable<utils::Result<void, OlvexError>> fabric_installer(shell::AppHandle app, LoaderSetUp setup,
                                                                         version::McClientInfo& client,
                                                                         std::vector<tasks::PTaskParam>& downloads) {
  const net::SourceType first = setup.sources.front();
  auto url = metadata_url(first, setup);
  if (!url) co_return utils::fail(std::move(url).error());
  auto fetching = fetch_profile(app.state<net::HttpClient>(), std::move(*url));
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return utils::fail(std::move(fetched).error());
  const json::Value& profile = *fetched;

  // The three required texts are read before the first write to `client`, so an incomplete profile
  // leaves the record untouched.
  const std::string* loader_maven = text_at(profile, {"loader", "maven"});
  if (loader_maven == nullptr) co_return utils::fail(OlvexError(std::string("meta missing loader maven")));
  const std::string* intermediary_maven = text_at(profile, {"intermediary", "maven"});
  if (intermediary_maven == nullptr) co_return utils::fail(OlvexError(std::string("meta missing intermediary maven")));
  const std::string* main_class = text_at(profile, {"launcherMeta", "mainClass", "client"});
  if (main_class == nullptr) co_return utils::fail(OlvexError(std::string("missing mainClass.client")));

  client.main_class = *main_class;
  // The patch gets an id, version, priority and libraries; the main class is set on the client
  // record only.
  version::McClientInfo patch;
  patch.id = std::string(kFabricPatchId);
  patch.version = setup.loader.version;
  patch.priority = kLoaderPatchPriority;

  auto maven = net::get_download_api(first, net::ResourceType::FabricMaven);
  if (!maven) co_return utils::fail(OlvexError(std::move(maven).error()));

  const std::vector<ProfileLibrary> extra = profile_libraries(profile);
  // The loader, the intermediary and the profile's libraries, in that order, merged at once.
  std::vector<std::string_view> names;
  // Two more than the profile's libraries, for the loader and the intermediary. The views point
  // into the profile.
  names.reserve(extra.size() + 2);
  names.push_back(*loader_maven);
  names.push_back(*intermediary_maven);
  for (const ProfileLibrary& library : extra) names.push_back(*library.name);
  // The same names go into the record's own list and into the patch's list.
  add_library_entries(client.libraries, names);
  add_library_entries(patch.libraries, names);
  // Moved in after its libraries are merged and before staging starts, or the written version JSON
  // would lack the patch.
  client.patches.push_back(std::move(patch));

  // The version JSON is written and synced while the libraries are placed; it takes the old
  // one's place only once the whole install succeeded.
  std::optional<StagingVersionJson> staging;
  // From here on, changes to `client` would not reach the file, because start_staging has already
  // made the bytes.
  if (setup.version_json) staging.emplace(start_staging(client, *setup.version_json));

  const std::string& maven_base = maven->text();
  // Hundreds of libraries in a handful of folders from a handful of repositories: each looked at once.
  auto queue_all = [&]() -> utils::Result<void, OlvexError> {
    LibraryBatch batch(setup.libraries);
    // With 10 downloads already listed, 30 profile libraries and the API file wanted, this
    // reserves 10 + 32 + 1 = 43 places.
    downloads.reserve(downloads.size() + names.size() + (setup.install_fabric_api ? 1 : 0));
    for (const std::string* name : {loader_maven, intermediary_maven}) {
      // A failure leaves only the lambda, not the coroutine, so the staging started above is still
      // awaited.
      OLVEX_CHECK(queue_library_download(setup.sources, downloads, batch, *name, maven_base));
    }
    for (const ProfileLibrary& library : extra) {
      OLVEX_CHECK(queue_library_download(setup.sources, downloads, batch, *library.name,
                                         library.url != nullptr ? *library.url : maven_base));
    }
    return utils::ok;
  };
  auto queued = queue_all();
  std::optional<utils::StagedFile> staged;
  if (staging) {
    // Awaited even when a library failed, so that the dropped file is gone before the answer.
    auto finishing = finish_staging(std::move(*staging));
    auto written = co_await std::move(finishing);
    // When both went wrong, the library's error is the one reported.
    if (!queued) co_return utils::fail(std::move(queued).error());
    if (!written) co_return utils::fail(OlvexError(written.error().to_string()));
    staged.emplace(std::move(*written));
  }
  // Reached with an error only when no version JSON was asked for; the branch above has handled
  // the other case.
  if (!queued) co_return utils::fail(std::move(queued).error());

  if (setup.install_fabric_api) {
    auto api = co_await find_fabric_api_download(setup.mods, app, setup.game_version);
    // The Fabric API is a convenience: without it the loader is still complete.
    if (api && *api) downloads.push_back(std::move(**api));
  }
  // Nothing after the commit can fail, so a replaced version JSON means that the install
  // succeeded.
  if (staged) {
    auto committing = version::commit_version_json(std::move(*staged));
    auto committed = co_await std::move(committing);
    if (!committed) co_return utils::fail(OlvexError(committed.error().to_string()));
  }
  co_return utils::ok;
}

}  // namespace olvex::instance::helpers::loader
