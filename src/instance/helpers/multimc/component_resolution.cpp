/*
 * Works through a list of component requests that starts with the pack's own components and may
 * grow as each patch names its requirements. The collected patches are then ordered, folded into
 * one version record and completed with libraries; `profile` refers into the shared
 * ResolvedComponents, so those steps edit the same record. Local patch reads, the profile build
 * and the final save run on the blocking pool while the coroutine waits. Downloads are gathered
 * along the way and scheduled last, after the version file is saved. The first error ends the run
 * with its text.
 */
#include "instance/helpers/multimc/component_resolution.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "instance/commands/instance_creation.hpp"
#include "instance/commands/library_download_planner.hpp"
#include "instance/helpers/multimc/component_order.hpp"
#include "instance/helpers/multimc/launch_profile.hpp"
#include "instance/helpers/multimc/mmc_pack.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/asset_index_fetch.hpp"
#include "instance/version/download_plan.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::helpers::multimc {

namespace fs = std::filesystem;
namespace net = tasks::net;
using utils::fail;
using version::McClientInfo;

namespace {

using Text = utils::Result<void, std::string>;

std::string message(std::string_view text) { return std::string(kMultiMcPrefix) + std::string(text); }
std::string code(InstanceError error) { return std::string(code_text(error)); }

// The job is taken by value and lives in this coroutine's frame until the pool has run it. Callers
// await the result at once, which is why their jobs may hold references to locals of the calling
// coroutine.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(F job) {
  co_return co_await runtime::run_blocking(std::move(job));
}

struct PackComponents {
  std::vector<MultiMcComponent> components;
  std::uint64_t format_version = 1;
};

// A manifest that is no object or has no "components" key gives the remote-invalid code; a list
// that does not decode gives the decoder's own text.
utils::Result<PackComponents, std::string> read_components(const json::Value& mmc_pack) {
  const json::Value* listed = mmc_pack.is_object() ? mmc_pack.find("components") : nullptr;
  if (listed == nullptr) return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  PackComponents out;
  if (auto read = codec::decode_value(*listed, out.components); !read) return fail(read.error().to_string());
  // Anything but a non-negative integer counts as the one known format.
  if (const json::Value* format = mmc_pack.find("formatVersion"); format != nullptr && format->is_u64()) {
    out.format_version = format->as_u64();
  }
  return out;
}

// Turns the manifest into the first requests, in manifest order. An empty list, a format other
// than 1 or a repeated uid is refused, so the walk starts with one request per uid.
utils::Result<std::vector<ComponentRequest>, std::string> initial_worklist(const PackComponents& pack) {
  if (pack.components.empty() || pack.format_version != 1) return fail(message("unsupported or empty manifest"));
  std::vector<ComponentRequest> worklist;
  for (const MultiMcComponent& component : pack.components) {
    const bool seen = std::any_of(worklist.begin(), worklist.end(),
                                  [&](const ComponentRequest& entry) { return entry.uid == component.uid; });
    if (seen) return fail(message("duplicate component " + component.uid));
    worklist.push_back({component.uid, component_version(component)});
  }
  return worklist;
}

struct LocalPatch {
  Patch patch;
  json::Value document;
};

utils::Result<LocalPatch, std::string> read_local_patch(const PackFileSource& pack, const std::string& path) {
  // The limit is 4 MiB (4 * 1024 * 1024 = 4194304 bytes), applied before any JSON is parsed.
  OLVEX_TRY(const std::string bytes, check_pack_file_size(pack, path, kLocalPatchLimit));
  auto parsed = json::parse(bytes);
  if (!parsed) return fail(parsed.error().to_string());
  if (!parsed->is_object()) {
    return fail(json::invalid_type(parsed->unexpected(), "a JSON object").to_string());
  }
  OLVEX_TRY(Patch patch, multimc_component_patch_deserialize(*parsed));
  // The parsed document is moved out after the patch has been read from it. Both are kept: the
  // patch for resolution, the document for the side files, where it goes in the form it was
  // parsed.
  return LocalPatch{std::move(patch), std::move(*parsed)};
}

// Fetches one patch from the meta service. With uid "net.minecraft" and version "1.20.1" the
// document is "<base>net.minecraft/1.20.1.json". The uid must already have passed
// check_component_identifier, which the caller sees to; the version is checked here, before it
// becomes part of the URL.
boost::asio::awaitable<utils::Result<Patch, std::string>> fetch_patch(net::HttpClient client,
                                                                      const ComponentRequest& request,
                                                                      const ComponentResolutionOptions& options) {
  // No version is looked up for an unpinned component: without a local patch it has to carry one.
  if (!request.version) co_return fail(message(request.uid + " has no local patch or pinned version"));
  if (auto checked = check_component_identifier(*request.version); !checked) co_return fail(std::move(checked).error());
  auto url = utils::url::Url::parse(options.meta_base + request.uid + "/" + *request.version + ".json");
  if (!url) co_return fail(utils::url::olvex_message(url.error()));
  Patch patch;
  // The reader hands its result out through `patch`, which stays alive in this frame until the
  // fetch has been awaited. A document that is no valid patch is reported as a JSON data error, so
  // it reaches the fetcher as a failed read.
  net::JsonBodyReader read = [&patch](std::string_view body) -> json::Status {
    auto parsed = multimc_component_patch_deserialize_text(body);
    if (!parsed) return fail(json::data_error(std::move(parsed).error()));
    patch = std::move(*parsed);
    return utils::ok;
  };
  net::JsonFetchOptions fetch;
  fetch.sleeper = options.sleeper;
  auto fetching = net::fetch_json_body_with_fallback(std::move(client), {std::move(*url)}, kComponentFetchAttempts,
                                                     std::move(read), fetch);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return fail(std::move(fetched).error());
  co_return std::move(patch);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, so each byte goes through
  // unsigned char first.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

LibraryTarget current_library_target() {
  LibraryTarget target;
  target.profile = platform::current_profile();
  struct utsname name {};
  // If uname fails, os_version keeps its default and the target is still returned.
  if (::uname(&name) == 0) target.os_version = name.release;
  target.default_base_url = utils::addresses::endpoints().mojang_libraries + "/";
  return target;
}

boost::asio::awaitable<utils::Result<void, std::string>> resolve_multimc_components(
    shell::AppHandle app, Instance instance, ModLoaderType loader_type, std::string loader_version,
    modpack_update::StoredComponentPack pack, fs::path pack_dir, ComponentResolutionOptions options) {
  net::HttpClient client = app.state<net::HttpClient>();
  net::SourcePriority sources;
  {
    // The config guard is confined to this block, so the lock is released before the first
    // co_await and is not held across a suspension.
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return fail(utils::OlvexError(config.error()).message);
    sources = net::source_priority_from_config(**config);
  }
  const LibraryTarget target = options.target ? *options.target : current_library_target();
  auto read = read_components(pack.mmc_pack.value);
  if (!read) co_return fail(std::move(read).error());
  std::vector<std::string> listed;
  listed.reserve(pack.files.size());
  for (const auto& file : pack.files) listed.push_back(file.path);
  // The pool jobs below borrow this object by reference, so it has to live in this frame until the
  // last of them has been awaited.
  const PackFileSource files = PackFileSource::under(pack_dir, listed);
  auto initial = initial_worklist(*read);
  if (!initial) co_return fail(std::move(initial).error());
  std::vector<ComponentRequest> worklist = std::move(*initial);

  std::vector<Patch> patches;
  std::map<std::string, json::Value> local_patches;
  // Walked by index, with the size read anew on each pass, because follow_requirements is given
  // the list itself and may append to it.
  for (std::size_t i = 0; i < worklist.size(); ++i) {
    // Tested on each pass, so requirements that keep adding components end here; a list of exactly
    // kMaxComponents entries still passes.
    if (worklist.size() > kMaxComponents) co_return fail(message("too many components"));
    // A copy, not a reference: an append to the worklist could move its storage while the request
    // is still in use.
    const ComponentRequest request = worklist[i];
    // The uid may come from the manifest or from another patch's requirements. It has to be
    // checked before the next lines build a pack path from it and fetch_patch builds a URL.
    if (auto checked = check_component_identifier(request.uid); !checked) co_return fail(std::move(checked).error());
    const std::string local_path = "patches/" + request.uid + ".json";
    std::optional<json::Value> document;
    Patch patch;
    // A patch shipped in the pack wins over the service; the pinned version is then not fetched at
    // all.
    if (files.exists(local_path)) {
      auto job = [&files, local_path] { return read_local_patch(files, local_path); };
      auto local = co_await on_pool(std::move(job));
      if (!local) co_return fail(std::move(local).error());
      patch = std::move(local->patch);
      document = std::move(local->document);
    } else {
      auto fetching = fetch_patch(client, request, options);
      auto fetched = co_await std::move(fetching);
      if (!fetched) co_return fail(std::move(fetched).error());
      patch = std::move(*fetched);
    }
    if (auto checked = check_component_patch(patch, request); !checked) co_return fail(std::move(checked).error());
    if (auto followed = follow_requirements(patch, worklist); !followed) co_return fail(std::move(followed).error());
    // Keyed by the patch's own uid, so this has to come after check_component_patch and before the
    // patch is moved away below. Fetched patches leave no document and so do not appear in
    // local_patches.
    if (document) local_patches.insert_or_assign(patch.uid, std::move(*document));
    patches.push_back(std::move(patch));
  }
  // The order found here decides the fold: for single values such as the main class, the last
  // patch that sets one wins.
  auto ordered = order_multimc_components(std::move(patches));
  if (!ordered) co_return fail(std::move(ordered).error());

  ResolvedComponents components;
  components.patches = std::move(*ordered);
  components.mmc_pack = pack.mmc_pack.value;
  components.instance_cfg = InstanceCfg(pack.instance_cfg.begin(), pack.instance_cfg.end());
  components.local_patches = std::move(local_patches);
  auto folded = multimc_profile_from_components(components, target.profile);
  if (!folded) co_return fail(std::move(folded).error());
  McClientInfo& profile = components.profile;
  profile = std::move(*folded);
  // The folded game version must equal the target instance's. A pack that resolves to 1.20.1 for
  // an instance on 1.21 stops here, before the build step writes anything.
  if (!profile.client_version || *profile.client_version != instance.version) {
    co_return fail(code(InstanceError::ModpackUpdateLineMismatch));
  }
  // Set before the build step, which names a locally supplied client jar after profile.id. The
  // download further down uses instance.name, so both routes end at the same file.
  profile.id = instance.name;
  profile.jar = instance.name;
  {
    // The copy is taken before it is appended and before the build step adds libraries and
    // downloads, so the "game" entry holds neither itself nor those lists.
    McClientInfo game = profile;
    game.id = "game";
    game.version = instance.version;
    game.priority = 0;
    game.inherits_from.reset();
    profile.patches.push_back(std::move(game));
  }
  // The paths are read back by position: index 0 is libraries, index 1 is assets. Keep both places
  // in step when changing this list.
  const InstanceSubdirType kinds[] = {InstanceSubdirType::Libraries, InstanceSubdirType::Assets};
  const auto dirs = get_instance_subdir_paths(app, instance, kinds);
  if (!dirs || dirs->size() != 2) co_return fail(code(InstanceError::InstanceNotFoundById));
  const fs::path libraries = (*dirs)[0];
  const fs::path assets = (*dirs)[1];
  const fs::path version_dir = instance.version_path;
  {
    // The job changes components.profile through the reference; the steps below read the libraries
    // and the "client" download from there.
    auto job = [&components, &files, libraries, version_dir, &target] {
      return build_multimc_launch_profile(components, files, libraries, version_dir, target);
    };
    auto built = co_await on_pool(std::move(job));
    if (!built) co_return fail(std::move(built).error());
  }
  // An instance of unknown loader type gets no loader entry. The others get one holding just the
  // lower-case loader name and the version.
  if (loader_type != ModLoaderType::Unknown) {
    McClientInfo loader;
    loader.id = lower(mod_loader_type_name(loader_type));
    loader.version = loader_version;
    profile.patches.push_back(std::move(loader));
  }

  std::vector<tasks::PTaskParam> downloads;
  const version::DownloadsValue* jar = profile.downloads.find("client");
  if (jar == nullptr) co_return fail(code(InstanceError::ClientJsonParseError));
  // An empty address means the main jar was a local library, which the build step has already
  // copied to the version directory, so nothing is downloaded for it.
  if (!jar->url.empty()) {
    auto url = utils::url::Url::parse(jar->url);
    if (!url) co_return fail(code(InstanceError::ClientJsonParseError));
    auto param = version::vanilla_download_param({std::move(*url)}, version_dir / (instance.name + ".jar"), jar->sha1);
    if (!param) co_return fail(std::move(param).error());
    auto task = version::to_task_param(*param);
    if (!task) co_return fail(std::move(task).error());
    downloads.push_back(std::move(*task));
  }
  // The planner is optional: if none is registered, or it has no plan function, no library tasks
  // are added and the run goes on.
  if (const auto* planner = app.try_state<commands::LibraryDownloadPlanner>(); planner != nullptr && planner->plan) {
    auto planning = planner->plan(sources, libraries, profile);
    auto planned = co_await std::move(planning);
    if (!planned) co_return fail(std::move(planned).error());
    for (const net::DownloadParam& library : *planned) {
      auto task = version::to_task_param(library);
      if (!task) co_return fail(std::move(task).error());
      downloads.push_back(std::move(*task));
    }
  }
  // The id comes from a remote patch and names a file and a URL.
  if (auto checked = check_component_identifier(profile.asset_index.id); !checked) co_return fail(std::move(checked).error());
  version::AssetFetchOptions asset_options;
  asset_options.json.sleeper = options.sleeper;
  auto fetching = version::asset_index_fetch(client, sources, assets, profile.asset_index, false, asset_options);
  auto objects = co_await std::move(fetching);
  if (!objects) co_return fail(std::move(objects).error().message);
  for (tasks::PTaskParam& object : *objects) downloads.push_back(std::move(object));

  {
    // The text is produced in the capture list, so the profile is serialized before the job is
    // handed over and the pool thread works on its own copies.
    auto job = [text = version::write_client_info_pretty(profile), version_dir,
                name = instance.name]() -> utils::Result<void, std::string> {
      if (auto made = utils::create_dir_all(version_dir); !made) {
        return fail(utils::wrap_file_fault(std::move(made).error(), version_dir).to_string());
      }
      const fs::path file = version_dir / (name + ".json");
      if (auto saved = utils::write_file_atomically(file, text); !saved) {
        return fail(utils::wrap_file_fault(std::move(saved).error(), file, version_dir).to_string());
      }
      return utils::ok;
    };
    // Saved before scheduling, so a failed write returns with no download started.
    auto saved = co_await on_pool(std::move(job));
    if (!saved) co_return fail(std::move(saved).error());
  }
  auto scheduling = tasks::schedule_progressive_task_group_fn(
      app.state<tasks::TaskMonitor>(), std::string(commands::kGameClientGroup) + "?" + instance.name, std::move(downloads),
      true);
  auto scheduled = co_await std::move(scheduling);
  if (!scheduled) co_return fail(std::move(scheduled).error());
  co_return utils::ok;
}

}  // namespace olvex::instance::helpers::multimc
