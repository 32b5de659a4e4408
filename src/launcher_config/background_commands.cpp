/*
 * Binds three background-image commands to the functions of backgrounds.hpp and turns their errors
 * into OlvexError for the reply. The list and delete handlers first resolve the data folder, then
 * do their work within the call; the add handler is a coroutine that hands its work to the
 * blocking pool and awaits the result. No state is kept between calls: each handler asks the app's
 * paths afresh, so a folder that cannot be resolved fails that one call.
 */
#include "launcher_config/background_commands.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "launcher_config/backgrounds.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launcher_config {

namespace {

// Converts the path lookup's own error to OlvexError, the error type of the handlers, so that
// OLVEX_TRY can pass it straight on.
utils::Result<std::filesystem::path, utils::OlvexError> data_dir(const shell::CommandContext& ctx) {
  auto dir = ctx.app.paths().app_data_dir();
  if (!dir) return utils::fail(utils::OlvexError(std::move(dir).error()));
  return std::move(dir).value();
}

}  // namespace

void register_background_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_custom_background_list",
               [](shell::CommandContext& ctx) -> utils::Result<std::vector<std::string>, utils::OlvexError> {
                 OLVEX_TRY(const std::filesystem::path dir, data_dir(ctx));
                 auto listed = list_custom_backgrounds(dir);
                 if (!listed) return utils::fail(utils::OlvexError(std::move(listed).error()));
                 return std::move(listed).value();
               });

  // The file a page names may be of any size and on any disk: it is looked at and copied on
  // the blocking pool, never on the worker that delivers the call.
  commands.add("add_custom_background",
               [](shell::CommandContext& ctx,
                  std::string source_src) -> boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> {
                 // The job runs on another thread, so it owns what it uses: the app handle is
                 // copied out of ctx and the source text is moved in, and nothing in it refers
                 // back to ctx.
                 shell::AppHandle app = ctx.app;
                 auto job = [app, source = std::move(source_src)]() -> utils::Result<std::string, utils::OlvexError> {
                   // A source that is not there adds nothing, not even the folder, before anything
                   // is resolved.
                   std::error_code ec;
                   const auto status = std::filesystem::status(source, ec);
                   // The empty name is a success, not an error. add_custom_background makes the
                   // same check again, since the file can vanish between the two.
                   if (ec || std::filesystem::is_directory(status)) return std::string();
                   auto dir = app.paths().app_data_dir();
                   if (!dir) return utils::fail(utils::OlvexError(std::move(dir).error()));
                   auto added = add_custom_background(*dir, source);
                   if (!added) return utils::fail(utils::OlvexError(std::move(added).error()));
                   return std::move(added).value();
                 };
                 co_return co_await runtime::run_blocking(std::move(job));
               });

  commands.add("delete_custom_background",
               [](shell::CommandContext& ctx, std::string file_name) -> utils::Result<void, utils::OlvexError> {
                 OLVEX_TRY(const std::filesystem::path dir, data_dir(ctx));
                 auto deleted = delete_custom_background(dir, file_name);
                 if (!deleted) return utils::fail(utils::OlvexError(std::move(deleted).error()));
                 return utils::ok;
               });
}

}  // namespace olvex::launcher_config
