/*
 * Adds OptiFine to an instance's version JSON, or first fetches the installer archive it needs.
 * optifine_installer looks for a usable archive at the library path and, without one, schedules
 * its download and returns, so a later call has to do the installing. With an archive,
 * install_step picks a launchwrapper, edits the client in place and returns the downloads still
 * needed, which finish_install_step then takes together with the client. The installer and library
 * coordinates are both derived from the record's file name.
 */
#include "instance/helpers/loader/optifine_installer.hpp"

#include <optional>

#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/installer_jar.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/safe_names.hpp"
#include "utils/atomic_file.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using tasks::net::DownloadParam;
using tasks::net::ResourceType;
using tasks::net::SourceType;
using version::ArgumentsItemDefault;
using version::McClientInfo;

constexpr std::string_view kLaunchwrapperOf = "launchwrapper-of.txt";
constexpr std::string_view kLaunchwrapper2 = "launchwrapper-2.0.jar";
constexpr std::string_view kLaunchwrapper112 = "net.minecraft:launchwrapper:1.12";
constexpr std::string_view kLaunchClass = "net.minecraft.launchwrapper.Launch";
constexpr std::string_view kVanillaMainClass = "net.minecraft.client.main.Main";
constexpr std::string_view kTweaker = "optifine.OptiFineTweaker";
constexpr std::string_view kForgeTweaker = "optifine.OptiFineForgeTweaker";

// An empty text passes through as empty instead of failing, because a version without "_" has an
// empty patch; its path then ends in a slash, as in "1.8.9/X/".
utils::Result<std::string, utils::OlvexError> segment(std::string_view text) {
  if (text.empty()) return std::string();
  auto encoded = utils::url::encode_path_segment(text);
  if (!encoded) return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
  return std::move(*encoded);
}

struct Launchwrapper {
  std::string name;
  std::optional<std::string> entry;  // copied out of the archive; none: downloaded
};

// Tries three choices in order: the version named by the marker entry, the bundled 2.0 jar, then
// the plain 1.12 library, which is not taken from the archive. A marker that is blank, or that
// names a jar the archive lacks, falls through to the next choice; a marker that cannot be read or
// is not UTF-8 fails the step.
utils::Result<Launchwrapper, utils::OlvexError> choose_launchwrapper(const InstallerJar& jar) {
  auto marker = jar.read_entry(kLaunchwrapperOf);
  if (!marker) return utils::fail(std::move(marker).error().error);
  if (*marker) {
    if (!utils::is_valid_utf8(**marker)) return utils::fail(utils::OlvexError(std::string(utils::kInvalidUtf8StreamMessage)));
    // Trimming matters because the text becomes part of an entry name: "2.2" plus a newline must
    // give "launchwrapper-of-2.2.jar", with the coordinate "optifine:launchwrapper-of:2.2".
    const std::string version(utils::trim_unicode_white_space(**marker));
    const std::string entry = "launchwrapper-of-" + version + ".jar";
    if (!version.empty() && jar.has_entry(entry)) return Launchwrapper{"optifine:launchwrapper-of:" + version, entry};
  }
  if (jar.has_entry(kLaunchwrapper2)) return Launchwrapper{"optifine:launchwrapper:2.0", std::string(kLaunchwrapper2)};
  return Launchwrapper{std::string(kLaunchwrapper112), std::nullopt};
}

// The patch records what OptiFine brings, and its presence under kOptiFinePatchId is what
// optifine_installer later checks to see that the JSON was already changed. has_arguments selects
// the same argument form as the client's: a structured list or the single string.
McClientInfo optifine_patch(const OptiFine& record, const std::string& launchwrapper, bool has_arguments) {
  McClientInfo patch;
  patch.id = std::string(kOptiFinePatchId);
  patch.priority = kOptiFinePatchPriority;
  patch.version = record.version;
  patch.main_class = std::string(kLaunchClass);
  version::LibrariesValue optifine;
  optifine.name = optifine_library_coordinate(record.filename);
  version::LibrariesValue wrapper;
  wrapper.name = launchwrapper;
  patch.libraries = {optifine, wrapper};
  if (has_arguments) {
    version::LaunchArgumentTemplate arguments;
    arguments.game = {ArgumentsItemDefault::plain("--tweakClass"), ArgumentsItemDefault::plain(std::string(kTweaker))};
    patch.arguments = std::move(arguments);
  } else {
    patch.minecraft_arguments = "--tweakClass " + std::string(kTweaker);
  }
  return patch;
}

// Edits client by reference and returns the downloads left to do; an empty list is a normal
// result, meaning the launchwrapper came out of the archive. The archive must already have passed
// the zip check in the caller.
utils::Result<std::vector<DownloadParam>, utils::OlvexError> install_step(const InstallerContext& context,
                                                                          const tasks::net::SourcePriority& sources,
                                                                          const Instance& instance,
                                                                          const OptiFine& record, McClientInfo& client,
                                                                          const fs::path& archive_path) {
  utils::FileOps& ops = *context.ops;
  auto opened = InstallerJar::open(archive_path);
  if (!opened) return utils::fail(std::move(opened).error().error);
  const InstallerJar& jar = *opened;
  OLVEX_TRY(const Launchwrapper launchwrapper, choose_launchwrapper(jar));

  std::vector<DownloadParam> downloads;
  // The same path serves as target for the copy and for the download, so the library entry
  // resolves to one file either way.
  OLVEX_TRY(const fs::path wrapper_file, library_file(context.libraries, launchwrapper.name));
  if (launchwrapper.entry) {
    if (auto copied = jar.copy_entry(*launchwrapper.entry, wrapper_file, ops); !copied) {
      return utils::fail(std::move(copied).error().error);
    }
    add_library_entry(client.libraries, launchwrapper.name);
  } else {
    add_library_entry(client.libraries, launchwrapper.name);
    // Just the first source of the order is used for this jar, and an empty order falls back to
    // the mirror.
    const SourceType first = sources.empty() ? SourceType::BMCLAPIMirror : sources.front();
    auto base = tasks::net::get_download_api(first, ResourceType::Libraries, *context.table);
    if (!base) return utils::fail(utils::OlvexError(base.error()));
    auto relative = version::maven_relative_path(launchwrapper.name);
    if (!relative) return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
    auto url = base->join(*relative);
    if (!url) return utils::fail(utils::OlvexError(url.error()));
    DownloadParam param;
    param.src = std::move(url).value();
    param.dest = wrapper_file;
    downloads.push_back(std::move(param));
  }
  add_library_entry(client.libraries, optifine_library_coordinate(record.filename));

  // The instance's recorded loader decides the tweaker, not the contents of the version JSON.
  const bool forge = instance.mod_loader.loader_type == ModLoaderType::Forge;
  const std::string_view tweaker = forge ? kForgeTweaker : kTweaker;
  if (client.arguments) {
    version::LaunchArgumentTemplate arguments = *client.arguments;
    // The pair goes in front of "--launchTarget", or at the very start when there is none. With
    // the game items "--username", "x", "--launchTarget", "y" the position is 2, giving
    // "--username", "x", "--tweakClass", the tweaker, "--launchTarget", "y". One insert call keeps
    // flag and value adjacent.
    const std::size_t at = find_launch_target_argument(arguments.game).value_or(0);
    arguments.game.insert(arguments.game.begin() + static_cast<std::ptrdiff_t>(at),
                          {ArgumentsItemDefault::plain("--tweakClass"), ArgumentsItemDefault::plain(std::string(tweaker))});
    client.arguments = std::move(arguments);
  } else {
    std::string text = client.minecraft_arguments.value_or("");
    // Without the space the flag would fuse with the last argument: "--username x" must become
    // "--username x --tweakClass ...". An empty text gets no leading space.
    if (!text.empty() && !text.ends_with(' ')) text += ' ';
    text += "--tweakClass " + std::string(tweaker);
    client.minecraft_arguments = std::move(text);
  }
  client.patches.push_back(optifine_patch(record, launchwrapper.name, client.arguments.has_value()));
  // A main class other than the vanilla one, such as one set by a mod loader, is left alone;
  // replacing it would bypass that loader's start.
  if (client.main_class == kVanillaMainClass) client.main_class = std::string(kLaunchClass);
  return downloads;
}

}  // namespace

std::string optifine_installer_coordinate(std::string_view filename) {
  return "net.minecraftforge:optifine:" + std::string(filename) + "-installer";
}

std::string optifine_library_coordinate(std::string_view filename) {
  return "net.minecraftforge:optifine:" + std::string(filename);
}

// The npos case needs its own return, since npos + 1 wraps to 0 and the patch would become the
// whole version.
std::pair<std::string, std::string> split_optifine_version(std::string_view version) {
  const std::size_t at = version.rfind('_');
  if (at == std::string_view::npos) return {std::string(version), std::string()};
  return {std::string(version.substr(0, at)), std::string(version.substr(at + 1))};
}

// Nothing is appended to downloads until the URL and the destination have both been worked out, so
// a failure leaves the caller's list as it was.
utils::Result<void, utils::OlvexError> optifine_installer_download_info(const fs::path& libraries,
                                                                        std::string_view game_version,
                                                                        const OptiFineResourceInfo& build,
                                                                        std::vector<DownloadParam>& downloads,
                                                                        const utils::addresses::Endpoints& table) {
  auto base = tasks::net::get_download_api(SourceType::BMCLAPIMirror, ResourceType::OptiFineApi, table);
  if (!base) return utils::fail(utils::OlvexError(base.error()));
  OLVEX_TRY(const std::string game, segment(game_version));
  OLVEX_TRY(const std::string type, segment(build.type));
  OLVEX_TRY(const std::string patch, segment(build.patch));
  auto url = base->join(game + "/" + type + "/" + patch);
  if (!url) return utils::fail(utils::OlvexError(url.error()));
  OLVEX_TRY(fs::path dest, library_file(libraries, optifine_installer_coordinate(build.filename)));
  DownloadParam param;
  param.src = std::move(url).value();
  param.dest = std::move(dest);
  downloads.push_back(std::move(param));
  return utils::ok;
}

std::optional<std::size_t> find_launch_target_argument(const std::vector<ArgumentsItemDefault>& game) {
  for (std::size_t i = 0; i < game.size(); ++i) {
    // An item holds a list of values that may be empty, so emptiness is tested before front() is
    // read.
    if (!game[i].value.empty() && game[i].value.front() == "--launchTarget") return i;
  }
  return std::nullopt;
}

// The parameters are taken by value, so the coroutine owns them across its suspensions. A call
// that ends in the fetch step leaves the client unused and the version JSON unedited.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> optifine_installer(InstallerContext context,
                                                                                   tasks::net::SourcePriority sources,
                                                                                   Instance instance,
                                                                                   McClientInfo client) {
  std::optional<McClientInfo> backup;
  // The copy has to be made before install_step edits the client. When the patch is already there,
  // this backup goes along to finish_install_step, so that the tweak arguments and patch are not
  // added a second time.
  if (find_patch(client, kOptiFinePatchId) != nullptr) backup = client;
  if (!instance.optifine) co_return utils::fail(utils::OlvexError(InstanceError::ClientJsonParseError));
  const OptiFine record = *instance.optifine;
  auto archive = library_file(context.libraries, optifine_installer_coordinate(record.filename));
  if (!archive) co_return utils::fail(std::move(archive).error());

  if (!is_valid_zip_file(*archive)) {
    // Whatever lies at the path failed the zip check, so it is cleared before the download to the
    // same path; errors are ignored because there may be no file at all.
    remove_ignoring_errors(*archive, *context.ops);
    auto [type, patch] = split_optifine_version(record.version);
    std::vector<DownloadParam> fetch;
    // The braces fill file name, patch, type in that order, whereas the split returns type first;
    // swapping them would compile and exchange two segments of the URL.
    auto queued = optifine_installer_download_info(context.libraries, instance.version,
                                                   OptiFineResourceInfo{record.filename, patch, type}, fetch,
                                                   *context.table);
    if (!queued) co_return utils::fail(std::move(queued).error());
    co_return co_await finish_fetch_step(context, instance, kOptiFineInstallerGroup, std::move(fetch));
  }
  auto downloads = install_step(context, sources, instance, record, client, *archive);
  // A group without tasks would never end by itself.
  const bool nothing_to_fetch = downloads && downloads->empty();
  // This call moves downloads away, which is why the emptiness was read beforehand. A failed
  // install_step is handed on as well and not returned directly.
  auto scheduled = co_await finish_install_step(context, instance, std::move(client), std::move(backup),
                                                kOptiFineLibrariesGroup, std::move(downloads));
  if (!scheduled) co_return utils::fail(std::move(scheduled).error());
  // Marking needs the value returned by scheduling, so it can only follow a successful schedule.
  if (nothing_to_fetch) context.mark_finished(*scheduled);
  co_return utils::ok;
}

}  // namespace olvex::instance::helpers::loader
