#include "instance/modpack_publish/commands/publish_tree.hpp"

#include <memory>
#include <utility>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "instance/modpack_update/change_scan.hpp"
#include "instance/modpack_update/file_index.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_publish::commands {

namespace mu = modpack_update;
namespace fs = std::filesystem;
using utils::OlvexError;

// The tree from the instance's folder, apart from the command's requests: its spawned steps
// alone make a unit heavy to compile.
boost::asio::awaitable<utils::Result<PublishTree, OlvexError>> build_publish_tree(
    fs::path instance_dir, std::string instance_name, std::optional<mu::PreviousRelease> previous,
    std::optional<std::string> project) {
  // The baseline is read while the folder is walked: neither needs the other.
  auto loading = runtime::Runtime::current()->spawn(mu::load_modpack_baseline(instance_dir));
  auto list = [dir = instance_dir, name = instance_name] { return helpers::misc::list_instance_files(dir, name); };
  auto listed = co_await runtime::spawn_blocking(std::move(list));
  if (!listed) co_return utils::fail(OlvexError(runtime::olvex_message(listed.error())));
  if (!*listed) co_return utils::fail(OlvexError(listed->error()));
  helpers::misc::ModpackFileListing listing = std::move(*listed).value();

  std::vector<mu::CandidateRule> candidates;
  for (const helpers::misc::ModpackFileEntry& entry : listing.suggested) {
    if (auto candidate = mu::candidate_rule_from_entry(entry.path, entry.kind)) candidates.push_back(std::move(*candidate));
  }
  // The default selection needs the paths alone: it is made on the blocking pool while the
  // files are looked at once, for the change scan to take instead of looking itself.
  auto paths = std::make_shared<std::vector<std::string>>(std::move(listing.all));
  auto select = [paths, previous, candidates = std::move(candidates)] {
    return mu::publish_default_files(*paths, previous, candidates);
  };
  auto selecting = runtime::Runtime::current()->spawn(runtime::spawn_blocking(std::move(select)));
  auto looked = co_await helpers::misc::look_at_listed_files(instance_dir, paths);
  auto selected = co_await std::move(selecting).join();
  if (!selected) co_return utils::fail(OlvexError(runtime::olvex_message(selected.error())));
  if (!*selected) co_return utils::fail(OlvexError(runtime::olvex_message(selected->error())));
  if (!looked) co_return utils::fail(OlvexError(std::move(looked).error()));
  mu::PublishDefaults defaults = std::move(*selected).value();
  // Both are done with the paths.
  helpers::misc::WalkedFiles walked(std::move(*paths), std::move(looked).value());

  // An instance without a readable baseline still gets its tree: every file reads as added.
  std::optional<std::vector<mu::BaselineFile>> baseline;
  auto loaded = co_await std::move(loading).join();
  if (!loaded) co_return utils::fail(OlvexError(runtime::olvex_message(loaded.error())));
  if (*loaded) baseline = std::move((*loaded)->files);

  auto scanned = co_await mu::run_publish_change_scan(instance_dir, std::move(baseline),
                                                      mu::scan_files_from_defaults(defaults), mu::file_index(),
                                                      std::move(walked));
  if (!scanned) co_return utils::fail(OlvexError(std::move(scanned).error()));

  PublishTree tree;
  tree.changes = publish_tree_changes(std::move(*scanned), previous, project);
  tree.files = std::move(defaults.files);
  tree.ghosts = std::move(defaults.ghosts);
  tree.rules = std::move(defaults.rules);
  tree.included = std::move(defaults.included);
  tree.once = std::move(defaults.once);
  tree.previous = std::move(previous);
  co_return tree;
}

}  // namespace olvex::instance::modpack_publish::commands
