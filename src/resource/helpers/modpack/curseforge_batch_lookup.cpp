/*
 * Collects metadata for a manifest's files by running two lookups at once, one for files and one
 * for projects, and joining their results by project id. Both use the same templated routine,
 * which shrinks a list of missing ids through batch passes and asks singly for the rest. Batch
 * failures just leave ids missing, while a single-request failure ends its lookup and makes the
 * parallel group cancel the other. The caller's API object and sleeper are held by pointer and
 * must live until the returned coroutine finishes.
 */
#include "resource/helpers/modpack/curseforge_batch_lookup.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "runtime/join_all.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::modpack {

using instance::InstanceError;

namespace asio = boost::asio;

namespace {

using Ids = std::vector<std::uint64_t>;

// The two kinds of request for one record type. Passing them as functions lets the batching logic
// below serve files and projects alike.
template <class Record>
struct LookupOps {
  std::function<asio::awaitable<ApiResult<std::vector<Record>>>(Ids)> batch;
  std::function<asio::awaitable<ApiResult<Record>>(std::uint64_t)> single;
};

// Stops the other operations of a group as soon as one fails.
struct CancelOnFailure {
  // Called by the parallel group as each lookup completes. It is a template because the two
  // lookups have different result types; an exception and an error result both cancel the rest,
  // and a success lets them run on.
  template <class T>
  asio::cancellation_type_t operator()(const std::exception_ptr& thrown, const T& result) const {
    return thrown || !result ? asio::cancellation_type::terminal : asio::cancellation_type::none;
  }
};

// Keeps the first occurrence of each id, so {7, 3, 7} gives {7, 3}. Without this, repeated
// manifest entries would take up batch places and be asked for singly more than once.
Ids unique_in_order(const Ids& ids) {
  Ids out;
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// Asks once for all of `missing` and adds what comes back to `found`. It reports no failure: ids
// of a lost batch stay absent from `found`, which is how the caller knows to ask again.
template <class Record>
asio::awaitable<void> batch_pass(const LookupOps<Record>& ops, const Ids& missing,
                                 std::map<std::uint64_t, Record>& found) {
  std::vector<Ids> chunks;
  // Cuts the ids into runs of at most 50: 120 ids give the ranges 0 to 50, 50 to 100 and 100 to
  // 120. The end is capped by the list's size, so the last chunk may be shorter.
  for (std::size_t start = 0; start < missing.size(); start += kCurseForgeBatchSize) {
    const std::size_t end = std::min(missing.size(), start + kCurseForgeBatchSize);
    chunks.emplace_back(missing.begin() + static_cast<std::ptrdiff_t>(start),
                        missing.begin() + static_cast<std::ptrdiff_t>(end));
  }
  using Answer = std::optional<ApiResult<std::vector<Record>>>;
  // None: the request ended abnormally.
  auto ask = [&ops](Ids chunk) -> asio::awaitable<Answer> {
    // An exception becomes an empty answer, so that it costs its own batch and is handled like any
    // other failed one instead of ending the pass.
    try {
      co_return co_await ops.batch(std::move(chunk));
    } catch (...) {
      co_return std::nullopt;
    }
  };
  auto asking = runtime::join_all<Answer>(std::move(chunks), kCurseForgeBatchesAtOnce, ask);
  std::vector<Answer> answers = co_await std::move(asking);
  const std::unordered_set<std::uint64_t> asked(missing.begin(), missing.end());
  for (Answer& answer : answers) {
    if (!answer) {
      OLVEX_LOG_WARN(kCurseForgeLogTarget, "CurseForge batch lookup failed: {}", "the request ended abnormally");
      continue;
    }
    if (!*answer) {
      OLVEX_LOG_WARN(kCurseForgeLogTarget, "CurseForge batch lookup failed: {}", answer->error());
      continue;
    }
    for (Record& record : **answer) {
      // Records without an id read as 0, which was never asked for.
      if (asked.contains(record.id)) found.insert_or_assign(record.id, std::move(record));
    }
  }
}

template <class Record>
asio::awaitable<ApiResult<void>> one_by_one(const LookupOps<Record>& ops, const Ids& missing,
                                            std::map<std::uint64_t, Record>& found) {
  auto ask = [&ops](std::uint64_t id) { return ops.single(id); };
  auto asking = runtime::join_all_until_failure(missing, kCurseForgeSingleRequests, ask);
  auto answers = co_await std::move(asking);
  if (!answers) co_return utils::fail(std::move(answers).error());
  // Answers are matched to ids by position, so this relies on join_all_until_failure returning
  // them in the order of `missing`.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Kept under the id asked for, whatever the record says of itself.
    found.insert_or_assign(missing[i], std::move((*answers)[i]));
  }
  co_return utils::ok;
}

// The ids and operations are taken by value because the coroutine starts only when the group
// launches it, after the caller's arguments have been moved away. Its own frame then keeps them
// alive for the references handed to the passes.
template <class Record>
asio::awaitable<ApiResult<std::map<std::uint64_t, Record>>> curseforge_batch_lookup(Ids ids, LookupOps<Record> ops,
                                                                                   runtime::Sleeper* sleeper) {
  std::map<std::uint64_t, Record> found;
  Ids missing = unique_in_order(ids);
  for (std::size_t pass = 0; pass < kCurseForgeBatchPasses; ++pass) {
    if (missing.empty()) co_return std::move(found);
    // The pause is reached only when the first pass left something out; a complete first pass
    // returns above without waiting.
    if (pass == 1) co_await sleeper->sleep(kCurseForgeSecondPassPause);
    auto passing = batch_pass(ops, missing, found);
    co_await std::move(passing);
    // Narrows the list to what is still unanswered. If 120 ids were asked and one batch of 50 was
    // lost, the second pass asks for just those 50.
    std::erase_if(missing, [&](std::uint64_t id) { return found.contains(id); });
  }
  if (missing.empty()) co_return std::move(found);
  OLVEX_LOG_INFO(kCurseForgeLogTarget, "CurseForge batch lookup left {} ids out, asking one by one", missing.size());
  auto asking = one_by_one(ops, missing, found);
  auto asked = co_await std::move(asking);
  if (!asked) co_return utils::fail(std::move(asked).error());
  co_return std::move(found);
}

using FileLookup = ApiResult<std::map<std::uint64_t, CurseForgeFileData>>;
using ProjectLookup = ApiResult<std::map<std::uint64_t, CurseForgeProject>>;

}  // namespace

asio::awaitable<ApiResult<std::map<std::uint64_t, CurseForgeFileMeta>>> fetch_curseforge_file_meta(
    const CurseForgeModpackApi& api, std::vector<CurseForgeFiles> entries, runtime::Sleeper& sleeper) {
  std::map<std::uint64_t, CurseForgeFileMeta> metas;
  if (entries.empty()) co_return std::move(metas);
  std::map<std::uint64_t, std::uint64_t> file_to_project;
  Ids file_ids;
  Ids project_ids;
  for (const CurseForgeFiles& entry : entries) {
    file_to_project.insert_or_assign(entry.file_id, entry.project_id);
    file_ids.push_back(entry.file_id);
    project_ids.push_back(entry.project_id);
  }
  const CurseForgeModpackApi* shared = &api;
  LookupOps<CurseForgeFileData> file_ops{
      [shared](Ids ids) { return shared->curseforge_modpack_fetch_mod_files(std::move(ids)); },
      [shared, file_to_project](std::uint64_t id) {
        // A single file request needs its project as well, hence the captured copy of the map. The
        // lookup by at() cannot miss, since the ids asked for come from the same entries that
        // filled it.
        return shared->curseforge_modpack_fetch_file(file_to_project.at(id), id);
      }};
  LookupOps<CurseForgeProject> project_ops{
      [shared](Ids ids) { return shared->curseforge_modpack_fetch_mods(std::move(ids)); },
      [shared](std::uint64_t id) { return shared->curseforge_modpack_fetch_project(id); }};

  auto executor = co_await asio::this_coro::executor;
  auto files_lookup = curseforge_batch_lookup(std::move(file_ids), std::move(file_ops), &sleeper);
  auto projects_lookup = curseforge_batch_lookup(std::move(project_ids), std::move(project_ops), &sleeper);
  // Deferred operations do not start until async_wait, which launches both. The group completes
  // only after both have ended, cancelled or not, so nothing still uses the API object or the
  // sleeper once this function goes on.
  auto group = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(files_lookup), asio::deferred),
                                                       asio::co_spawn(executor, std::move(projects_lookup), asio::deferred));
  const CancelOnFailure condition;
  auto [order, files_thrown, files, projects_thrown, projects] =
      co_await group.async_wait(condition, asio::use_awaitable);
  // The first failure to arrive decides; the other lookup was stopped by it.
  for (std::size_t which : order) {
    if (which == 0 && !files_thrown && !files) co_return utils::fail(std::move(files).error());
    if (which == 1 && !projects_thrown && !projects) co_return utils::fail(std::move(projects).error());
  }
  // Reached with an exception only if no lookup returned an error of its own; the exception
  // carries no API text, so the general network code stands in. Past this line both results hold
  // values.
  if (files_thrown || projects_thrown) co_return utils::fail(std::string(code_text(InstanceError::NetworkError)));
  for (auto& [file_id, file] : *files) {
    const std::uint64_t project_id = file_to_project.at(file_id);
    const auto project = projects->find(project_id);
    metas.emplace(file_id, curseforge_file_meta(file, project_id, project == projects->end() ? nullptr : &project->second));
  }
  co_return std::move(metas);
}

}  // namespace olvex::resource::helpers::modpack
