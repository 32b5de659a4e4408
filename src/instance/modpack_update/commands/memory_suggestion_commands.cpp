/*
 * Lists the memory suggestions of the known instances and records the user's answer to one, giving
 * the instance the memory when asked to. Listing copies the instances out of the shared map and
 * builds the sorted items on the blocking pool. Answering checks that the stored suggestion is
 * still the one answered, applies it through give_memory and only then marks it answered. Settings
 * live both in the map and in the saved config, so give_memory changes both within the instance's
 * save turn. The map's lock is not held across a co_await.
 */
#include "instance/modpack_update/commands/memory_suggestion_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/models/instance_save_lock.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

namespace fs = std::filesystem;
using utils::OlvexError;

// A MemoryInfoQuery in the app's state takes the place of the platform's reading; without one, or
// with an empty query, the platform is asked.
utils::Result<platform::MemoryInfo, OlvexError> query_memory(const shell::AppHandle& app) {
  const auto* seam = app.try_state<MemoryInfoQuery>();
  auto info = seam != nullptr && seam->query ? seam->query() : platform::retrieve_memory_info_inner();
  if (!info) return utils::fail(OlvexError(std::move(info).error()));
  return *info;
}

OlvexError not_found_by_id() { return OlvexError(olvex_message(InstanceError::InstanceNotFoundById)); }

// T is deduced from the std::function, which a bare lambda would not allow, so callers spell out
// the function type. The job is taken by value and stays in this coroutine's frame until it is
// moved to the pool.
template <class T>
boost::asio::awaitable<utils::Result<T, OlvexError>> on_blocking_pool(std::function<utils::Result<T, OlvexError>()> job) {
  co_return co_await runtime::run_blocking(std::move(job));
}

std::vector<MemorySuggestionItem> items_of(const std::vector<Instance>& instances,
                                           const launcher_config::GameConfig& global,
                                           const platform::MemoryInfo& memory) {
  std::vector<MemorySuggestionItem> items;
  for (const Instance& instance : instances) {
    // Instances without a suggestion to show give no item and are left out.
    if (auto item = memory_suggestion_item(global, memory, instance)) items.push_back(std::move(*item));
  }
  // Ordered by pack name, then by instance id, so that two instances of the same pack keep a fixed
  // order whatever order the map gives them in.
  std::stable_sort(items.begin(), items.end(), [](const MemorySuggestionItem& a, const MemorySuggestionItem& b) {
    if (a.pack_name != b.pack_name) return a.pack_name < b.pack_name;
    return a.instance_id < b.instance_id;
  });
  return items;
}

// Marks the amount suggested, not the one applied: a suggestion of 8192 that was capped to 6144 is
// still answered as 8192. Applied and declined answers are written alike.
utils::Result<void, OlvexError> mark_answered(const fs::path& directory, MemorySuggestion suggestion) {
  suggestion.answered_mb = suggestion.suggested_mb;
  return write_memory_suggestion(directory, suggestion);
}

// Gives the instance of the map its own settings at `mb` and saves it, in the instance's turn
// of record saves so that a concurrent settings change cannot be overwritten by an older copy.
boost::asio::awaitable<utils::Result<void, OlvexError>> give_memory(shell::AppHandle app, std::string instance_id,
                                                                    std::uint32_t mb) {
  const launcher_config::GameConfig global = launcher_config::get_global_game_config(app);
  // Looked up before the turn too: a turn is kept for every id it was taken for.
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(OlvexError(map.error()));
    if (!(*map)->contains(instance_id)) co_return utils::fail(not_found_by_id());
  }
  // Held to the end of the coroutine, so the change in the map, the save and the write back to the
  // map belong to one turn.
  const InstanceSaveTurn turn = co_await lock_instance_save(instance_id);
  Instance known;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(OlvexError(map.error()));
    // Looked up again because the instance may have left the map while this waited for the turn.
    auto found = (*map)->find(instance_id);
    if (found == (*map)->end()) co_return utils::fail(not_found_by_id());
    apply_memory_to_instance(found->second, global, mb);
    // A copy, so that the map's lock can be released before the save is awaited.
    known = found->second;
  }
  // The amount goes in as a change and not as a finished record, so the save can apply it to the
  // record it works on. It captures copies, as it runs after the map's lock is gone.
  InstanceChange give = [global, mb](Instance& record) { apply_memory_to_instance(record, global, mb); };
  auto saved = co_await modify_instance_config(turn, std::move(known), std::move(give), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(OlvexError(saved.error().to_string()));
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) co_return utils::fail(OlvexError(map.error()));
  // An instance removed from the map during the save is not put back.
  if (auto found = (*map)->find(instance_id); found != (*map)->end()) found->second = std::move(*saved);
  co_return utils::ok;
}

}  // namespace

boost::asio::awaitable<utils::Result<std::vector<MemorySuggestionItem>, OlvexError>> list_memory_suggestions(
    shell::AppHandle app) {
  std::vector<Instance> instances;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(OlvexError(map.error()));
    instances.reserve((*map)->size());
    // Whole instances are copied so that the lock ends with this block and the pool's job works on
    // its own data.
    for (const auto& [id, instance] : **map) instances.push_back(instance);
  }
  const launcher_config::GameConfig global = launcher_config::get_global_game_config(app);
  auto memory = query_memory(app);
  // Without a memory reading the whole list fails, even if no instance has a suggestion.
  if (!memory) co_return utils::fail(std::move(memory).error());
  std::function<utils::Result<std::vector<MemorySuggestionItem>, OlvexError>()> job =
      [instances = std::move(instances), global, memory = *memory]() -> utils::Result<std::vector<MemorySuggestionItem>, OlvexError> {
    return items_of(instances, global, memory);
  };
  co_return co_await on_blocking_pool(std::move(job));
}

boost::asio::awaitable<utils::Result<void, OlvexError>> answer_memory_suggestion(shell::AppHandle app,
                                                                                 std::string instance_id,
                                                                                 std::uint32_t suggested_mb,
                                                                                 bool apply) {
  auto instance = co_await instance_by_id(app, instance_id);
  if (!instance) co_return utils::fail(std::move(instance).error());
  const fs::path directory = instance->version_path;

  // Read afresh from the instance's directory, since the page may be answering a list that is out
  // of date.
  auto read_job = [directory] { return read_memory_suggestion(directory); };
  auto read = co_await runtime::spawn_blocking(std::move(read_job));
  if (!read) co_return utils::fail(OlvexError(runtime::olvex_message(read.error())));
  // An answer to a suggestion that is gone or has since been replaced changes nothing.
  if (!*read || (*read)->suggested_mb != suggested_mb) co_return utils::ok;
  MemorySuggestion suggestion = std::move(**read);

  // A declined suggestion skips this part and is only marked as answered.
  if (apply) {
    auto memory = query_memory(app);
    if (!memory) co_return utils::fail(std::move(memory).error());
    // The total is divided down to mebibytes, the fraction dropped, to match the suggestion's
    // unit: 17'179'869'184 becomes 16384.
    const std::uint32_t capped = capped_memory_mb(suggestion.suggested_mb, memory->total / (1024 * 1024));
    auto given = co_await give_memory(app, instance_id, capped);
    // Returning here leaves the suggestion unanswered, so memory that could not be given does not
    // count as an answer.
    if (!given) co_return utils::fail(std::move(given).error());
  }
  std::function<utils::Result<void, OlvexError>()> write_job = [directory, suggestion] {
    return mark_answered(directory, suggestion);
  };
  co_return co_await on_blocking_pool(std::move(write_job));
}

void register_memory_suggestion_commands(shell::CommandRegistry& commands) {
  commands.add("list_memory_suggestions", [](shell::CommandContext& ctx) { return list_memory_suggestions(ctx.app); });
  // The page sends back the amount it showed, which is how an answer is matched with the stored
  // suggestion.
  commands.add("answer_memory_suggestion",
               [](shell::CommandContext& ctx, std::string instance_id, std::uint32_t suggested_mb, bool apply) {
                 return answer_memory_suggestion(ctx.app, std::move(instance_id), suggested_mb, apply);
               });
}

}  // namespace olvex::instance::modpack_update::commands
