// retrieve_local_mod_list: every mod archive of the instance's mods folder read into its
// record, at most one whole file per logical processor in memory at a time, sorted for the
// pages; then the cached translations are filled in and the rest is left to the enrichment.

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/commands/local_mod_commands.hpp"
#include "instance/helpers/listing/directory_listing.hpp"
#include "instance/helpers/mods/mod_enrichment.hpp"
#include "instance/helpers/mods/mod_file.hpp"
#include "instance/helpers/mods/read_buffers.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/local_mod_order.hpp"
#include "platform/system_resources.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "shell/app_handle.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::commands {
namespace {

namespace mods = helpers::mods;
using ModList = utils::Result<std::vector<mods::LocalModInfo>, utils::OlvexError>;

constexpr std::string_view kLogTarget = "app_lib::instance::commands";

// Accepts "a.jar", "a.zip" and "a.jar.disabled.disabled", but not "a.jar.old", which is how a file
// moved aside by an update leaves the list. Case matters: "a.JAR" is not matched. The expression
// is compiled once, at the first call.
const re2::RE2& mod_file_names() {
  static const re2::RE2 names(R"(\.(jar|zip)(\.disabled)*$)");
  return names;
}

// Holds its permit until the file is read and parsed, and the buffer as long as the permit.
boost::asio::awaitable<std::optional<mods::LocalModInfo>> load_local_mod_info(
    std::filesystem::path path, std::optional<ModLoaderType> loader, runtime::SemaphorePermit permit,
    std::shared_ptr<mods::ReadBufferPool> buffers) {
  OLVEX_LOG_DEBUG(kLogTarget, "Load mod info from jar: {}", path.string());
  // Named before the co_await: g++ 12 destroys a lambda temporary of a co_await expression twice.
  auto read = [path, buffer = buffers->take()]() mutable {
    const bool ok = mods::read_whole_file_into(path, buffer);
    return std::make_pair(ok, std::move(buffer));
  };
  auto done = co_await runtime::spawn_blocking(std::move(read));
  if (!done) co_return std::nullopt;
  auto& [ok, bytes] = *done;
  std::optional<mods::LocalModInfo> info;
  // Parsing happens after the blocking job, back in this coroutine, and reads from `bytes`; the
  // buffer may go back to the pool only afterwards.
  if (ok) info = mods::local_mod_info_from_bytes(bytes, path, loader);
  // Before the permit: the next loader let in then finds this buffer in the pool. In the opposite
  // order it could take a further one while this is still out, and the buffers could outnumber the
  // permits.
  buffers->give(std::move(bytes));
  permit.release();
  co_return info;
}

}  // namespace

// Looks up the loader, lists the folder, then starts one loader per archive behind a semaphore and
// collects the records. An unreadable archive costs its own entry, not the list.
boost::asio::awaitable<ModList> retrieve_local_mod_list(const shell::AppHandle& app, std::string instance_id) {
  std::optional<ModLoaderType> loader;
  {
    auto* instances = app.try_state<ManagedInstanceMap>();
    if (instances == nullptr) co_return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
    auto locked = instances->lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    const auto found = (*locked)->find(instance_id);
    if (found == (*locked)->end()) co_return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
    // Unknown is passed on as no loader at all, so the parser is not told to expect a loader of
    // that name.
    if (found->second.mod_loader.loader_type != ModLoaderType::Unknown) loader = found->second.mod_loader.loader_type;
  }
  const auto folder = get_instance_subdir_path_by_id(app, instance_id, InstanceSubdirType::Mods);
  if (!folder) co_return std::vector<mods::LocalModInfo>{};
  auto list_job = [dir = *folder] { return helpers::listing::list_files_matching_regex(dir, mod_file_names()); };
  auto listed = co_await runtime::run_blocking(std::move(list_job));
  std::vector<std::filesystem::path> paths;
  // A failed listing leaves `paths` empty, and the caller gets an empty list rather than an error.
  if (listed) paths = std::move(*listed);

  const auto processors = platform::logical_processor_count();
  // With 8 processors, 8 archives are loaded at a time; an unknown or zero count becomes 1, since
  // a semaphore without permits would leave the loop below waiting for ever.
  auto semaphore = runtime::Semaphore::create(processors && *processors > 0 ? *processors : 1);
  if (!semaphore) co_return utils::fail(utils::OlvexError(InstanceError::SemaphoreAcquireFailed));
  auto buffers = std::make_shared<mods::ReadBufferPool>();
  std::vector<runtime::JoinHandle<std::optional<mods::LocalModInfo>>> handles;
  handles.reserve(paths.size());
  for (const auto& path : paths) {
    // Acquired before the spawn, so the loop itself waits: with 100 archives and 8 permits, the
    // ninth loader is not created until one of the first eight has released its permit.
    auto permit = co_await (*semaphore)->acquire();
    if (!permit) co_return utils::fail(utils::OlvexError(InstanceError::SemaphoreAcquireFailed));
    auto task = load_local_mod_info(path, loader, std::move(*permit), buffers);
    handles.push_back(app.runtime().spawn(std::move(task)));
  }
  std::vector<mods::LocalModInfo> list;
  // Joined in listing order, not in order of completion, which together with the stable sort makes
  // equal-ranking mods come out in the same order as the listing gave them.
  for (auto& handle : handles) {
    auto done = co_await std::move(handle).join();
    if (done && *done) list.push_back(std::move(**done));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return launcher_config::compare_local_mods(a, b) < 0; });
  auto pending = mods::apply_cached_translations(app, list);
  // Not awaited: the list goes back with the translations known now, and `pending` carries what is
  // left.
  mods::start_local_mod_enrichment(app, instance_id, std::move(pending));
  co_return list;
}

}  // namespace olvex::instance::commands
