/*
 * Answers what a modpack archive says about itself, after making sure that the path opens as a
 * file and that the archive passes inspection. The steps run in that order and the first failure
 * ends the call. The parsed manifest and the open descriptor both live in the coroutine's frame
 * until the answer is there.
 */
#include "resource/commands/modpack_meta_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "instance/helpers/multimc/multimc_modpack.hpp"
#include "instance/models/instance_error.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "resource/helpers/modpack/archive_source.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/regular_file.hpp"

namespace olvex::resource::commands {

namespace {

using instance::InstanceError;
using instance::helpers::modpack::ModpackManifest;
using instance::helpers::modpack::ModpackMetaInfo;
using utils::OlvexError;

// Held open for the whole call, so the archive cannot be swapped for a folder in between
// unnoticed by this check.
class OpenArchive {
 public:
  // Opened without waiting: a FIFO or a device is no archive and is never read.
  explicit OpenArchive(const std::filesystem::path& path) {
    auto opened = utils::open_regular_file(path);
    // -1 stands for a failed open; is_file() then answers false and the destructor closes nothing.
    fd_ = opened ? *opened : -1;
  }
  ~OpenArchive() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  bool is_file() const {
    // fstat asks about the descriptor already held, not the path, so the answer concerns the file
    // that was opened.
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode);
  }

 private:
  int fd_ = -1;
};

// Tries the formats in a fixed order. Failures of the first two are dropped, so when no format
// fits, the error is the MultiMC reader's.
utils::Result<std::unique_ptr<ModpackManifest>, std::string> read_any_manifest(const std::filesystem::path& path) {
  if (auto curseforge = helpers::modpack::boxed_curseforge_manifest(path)) return curseforge;
  if (auto modrinth = helpers::modpack::boxed_modrinth_manifest(path)) return modrinth;
  return instance::helpers::multimc::open_multimc_pack(path);
}

}  // namespace

boost::asio::awaitable<utils::Result<ModpackMetaInfo, OlvexError>> retrieve_modpack_meta_info(shell::AppHandle app,
                                                                                             std::filesystem::path path) {
  // A local of the coroutine, so it stays open across the suspensions below and closes when the
  // frame ends.
  const OpenArchive archive(path);
  if (!archive.is_file()) co_return utils::fail(OlvexError(InstanceError::FileNotFoundError));

  // Copies the path, because it is needed again for reading the manifest.
  auto job = [path] { return helpers::modpack::inspect_modpack_archive(path); };
  auto inspected = co_await runtime::run_blocking(std::move(job));
  if (!inspected) co_return utils::fail(std::move(inspected).error());

  auto manifest = read_any_manifest(path);
  // The reader's own text is replaced by the one error code callers know.
  if (!manifest) co_return utils::fail(OlvexError(InstanceError::ModpackManifestParseError));
  // Declared before the awaitable made from it, so the manifest outlives the pending meta_info
  // call, during which it must stay valid.
  const std::unique_ptr<ModpackManifest> held = std::move(manifest).value();
  auto asking = held->meta_info(std::move(app));
  co_return co_await std::move(asking);
}

void register_modpack_meta_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_modpack_meta_info", [](shell::CommandContext& ctx, std::string path) {
    return retrieve_modpack_meta_info(ctx.app, std::filesystem::path(std::move(path)));
  });
}

}  // namespace olvex::resource::commands
