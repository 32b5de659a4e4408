#include "instance/modpack_publish/commands/publish_tree.hpp"

#include <memory>
#include <utility>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "instance/modpack_update/changes/change_scan.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_publish::commands {

namespace mu = modpack_update;
namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

// The scan's tables that need only the baseline and the previous release, made while the
// instance's files are looked at and selected.
template <class Loading>
boost::asio::awaitable<utils::Result<std::shared_ptr<mu::PublishTreeScanTables>, OlvexError>> scan_tables(
    Loading loading, fs::path instance_dir, std::shared_ptr<const mu::PublishTreeScanInput> input) {
  // An instance without a readable baseline still gets its tree: every file reads as added.
  std::optional<std::vector<mu::BaselineFile>> baseline;
  auto loaded = co_await std::move(loading).join();
  if (!loaded) co_return utils::fail(OlvexError(runtime::olvex_message(loaded.error())));
  if (*loaded) baseline = std::move((*loaded)->files);
  auto tables = co_await mu::prepare_publish_tree_scan(std::move(instance_dir), std::move(baseline), std::move(input));
  if (!tables) co_return utils::fail(OlvexError(std::move(tables).error()));
  co_return std::move(*tables);
}

}  // namespace

// The tree from the instance's folder, apart from the command's requests: its spawned steps
// alone make a unit heavy to compile.
boost::asio::awaitable<utils::Result<PublishTree, OlvexError>> build_publish_tree(
    fs::path instance_dir, std::string instance_name, std::optional<mu::PreviousRelease> previous,
    std::optional<std::string> project) {
  // The baseline is read while the folder is walked: neither needs the other.
  auto loading = runtime::Runtime::current()->spawn(mu::load_modpack_baseline(instance_dir));
  auto listed = co_await helpers::misc::list_instance_files_on_pool(instance_dir, instance_name);
  if (!listed) co_return utils::fail(OlvexError(std::move(listed).error()));
  if (!*listed) co_return utils::fail(OlvexError(listed->error()));
  helpers::misc::FoldedListing folded = std::move(*listed).value();

  std::vector<mu::CandidateRule> candidates;
  for (const helpers::misc::ModpackFileEntry& entry : folded.listing.suggested) {
    if (auto candidate = mu::candidate_rule_from_entry(entry.path, entry.kind)) candidates.push_back(std::move(*candidate));
  }
  // The default selection needs the paths alone: it is made on the blocking pool while the
  // files are looked at once, for the change scan to take instead of looking itself. It takes
  // the walk's lower-case paths, and hands the scan its own with each file's place in the
  // listing: nothing is folded or searched for twice.
  auto paths = std::make_shared<std::vector<std::string>>(std::move(folded.listing.all));
  auto input = std::make_shared<mu::PublishTreeScanInput>();
  input->previous = std::move(previous);
  input->project = std::move(project);
  auto select = [paths, input, lower = std::move(folded.folded), candidates = std::move(candidates)]() mutable {
    input->selection = mu::publish_default_files(*paths, std::move(lower), input->previous, candidates);
  };
  auto selecting = runtime::Runtime::current()->spawn(runtime::spawn_blocking(std::move(select)));
  auto tabling = runtime::Runtime::current()->spawn(scan_tables(std::move(loading), instance_dir, input));
  auto looked = co_await helpers::misc::look_at_listed_files(instance_dir, paths);
  auto selected = co_await std::move(selecting).join();
  if (!selected) co_return utils::fail(OlvexError(runtime::olvex_message(selected.error())));
  if (!*selected) co_return utils::fail(OlvexError(runtime::olvex_message(selected->error())));
  if (!looked) co_return utils::fail(OlvexError(std::move(looked).error()));
  // Both are done with the paths.
  input->walked = helpers::misc::WalkedFiles(std::move(*paths), std::move(looked).value());

  auto tables = co_await std::move(tabling).join();
  if (!tables) co_return utils::fail(OlvexError(runtime::olvex_message(tables.error())));
  if (!*tables) co_return utils::fail(std::move(*tables).error());
  auto scanned = co_await mu::run_publish_tree_scan(std::move(*tables).value(), mu::file_index());
  if (!scanned) co_return utils::fail(OlvexError(std::move(scanned).error()));

  // The scan's jobs only read the input and are done with it.
  mu::PublishDefaults& defaults = input->selection.defaults;
  PublishTree tree;
  tree.changes = std::move(*scanned);
  tree.files = std::move(defaults.files);
  tree.ghosts = std::move(defaults.ghosts);
  tree.rules = std::move(defaults.rules);
  tree.included = std::move(defaults.included);
  tree.once = std::move(defaults.once);
  tree.previous = std::move(input->previous);
  // The listing's paths, looks and lower-case forms are freed on the pool, after the answer.
  auto release = [input = std::move(input)] {};
  runtime::Runtime::current()->spawn(runtime::spawn_blocking(std::move(release)));
  co_return tree;
}

}  // namespace olvex::instance::modpack_publish::commands
