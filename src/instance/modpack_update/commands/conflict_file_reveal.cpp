/*
 * Turns a page's relative path into a file under an instance's folder and asks the opener to show
 * it. The path is checked as text first, then rebuilt component by component and resolved on disk,
 * so a refused path costs no look-up. The command wrapper runs the whole sequence on the blocking
 * pool and shares one opener between its calls.
 */
#include "instance/modpack_update/commands/conflict_file_reveal.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "platform/opener.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/io_error.hpp"

namespace olvex::instance::modpack_update::commands {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls `visit` with each component between separators, empty ones included.
template <class Visit>
void for_each_component(std::string_view path, Visit visit) {
  // Splitting "a//b" visits "a", "" and "b"; an empty path visits one empty component, and a
  // trailing separator adds an empty one at the end.
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    visit(path.substr(start, end - start));
    if (end == path.size()) return;
    start = end + 1;
  }
}

}  // namespace

bool is_contained_relative_path(std::string_view relative) {
  if (!relative.empty() && is_separator(relative.front())) return false;
  // Refuses "C:/x" as well as "c:x", which has no separator after the drive.
  if (relative.size() >= 2 && is_ascii_letter(relative[0]) && relative[1] == ':') return false;
  bool parent = false;
  // Whole components are compared, so "mods/../x" is refused while "a..b/x" passes.
  for_each_component(relative, [&](std::string_view component) { parent = parent || component == ".."; });
  return !parent;
}

utils::Result<void, utils::OlvexError> reveal_modpack_conflict_file(const shell::AppHandle& app,
                                                                    const std::string& instance_id,
                                                                    std::string_view relative_path,
                                                                    platform::Opener& opener) {
  if (!is_contained_relative_path(relative_path)) {
    return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdateRemoteInvalid)));
  }
  OLVEX_TRY(const Instance instance, instance_by_id_in_call(app, instance_id));
  fs::path target = instance.version_path;
  // Joining components one at a time makes a backslash separate on systems where the path type
  // would keep it as part of a name: "config\a.txt" becomes "a.txt" inside "config". Empty and "."
  // components add nothing and are dropped.
  for_each_component(relative_path, [&](std::string_view component) {
    if (!component.empty() && component != ".") target /= fs::path(std::string(component));
  });
  std::error_code ec;
  // Resolving needs the file to exist, so a missing one fails here, before the opener is asked.
  const fs::path canonical = fs::canonical(target, ec);
  if (ec) return utils::fail(utils::OlvexError(utils::IoError::from_error_code(ec)));
  auto shown = opener.reveal_in_folder(canonical);
  if (!shown) return utils::fail(utils::OlvexError(std::move(shown).error()));
  return utils::ok;
}

namespace {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> reveal_on_blocking_pool(
    shell::AppHandle app, std::string instance_id, std::string relative_path, std::shared_ptr<platform::Opener> opener) {
  // The job owns its strings and a share of the opener, since it runs on another thread; the view
  // passed inside it points into the job's own copy of the path.
  auto reveal = [app, instance_id = std::move(instance_id), relative_path = std::move(relative_path), opener] {
    return reveal_modpack_conflict_file(app, instance_id, relative_path, *opener);
  };
  co_return co_await runtime::run_blocking(std::move(reveal));
}

}  // namespace

void register_conflict_file_reveal_command(shell::CommandRegistry& commands) {
  // One opener for the process, so that the file manager processes it starts are reaped.
  auto opener = std::make_shared<platform::Opener>();
  // The look-up may rescan the game directories and asking the file manager may take up to a
  // second: on the blocking pool.
  commands.add("reveal_modpack_conflict_file",
               [opener](shell::CommandContext& ctx, std::string instance_id, std::string relative_path) {
                 // The handler copies the shared pointer into each call, which keeps the opener
                 // alive until that call's job has ended.
                 return reveal_on_blocking_pool(ctx.app, std::move(instance_id), std::move(relative_path), opener);
               });
}

}  // namespace olvex::instance::modpack_update::commands
