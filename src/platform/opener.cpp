/*
 * Opens paths and URLs with the desktop's own handler and shows items in its file manager. Opener
 * checks the input, then gives an argument list to its Spawner or a path to its FileManager; a
 * null one in the constructor is replaced by PosixSpawner or BusFileManager. reveal_in_folder asks
 * the file manager first and falls back to opening the containing folder. A successful spawn means
 * only that the program was started, since its exit status is collected but not examined.
 */
#include "platform/opener.hpp"

#include "platform/environment.hpp"
#include "platform/glib_support.hpp"
#include "platform/process_tree.hpp"
#include "platform/spawn_setup.hpp"
#include "utils/logging/logger.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOpenProgram = "xdg-open";
constexpr std::string_view kLogTarget = "app_lib";

// scheme ":" where scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), as URLs write it.
bool has_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url.front())) return false;
  // The first letter and the colon are left out of the range: for "mailto:x" the colon is at 6 and
  // the loop checks "ailto".
  for (char c : url.substr(1, colon - 1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Program arguments and file names are passed on as C strings, which would end at an embedded NUL
// and name something else.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

utils::Result<fs::path, std::string> absolute_path(const fs::path& path) {
  if (path.empty()) return utils::fail(std::string("cannot open an empty path"));
  if (holds_nul(path.native())) return utils::fail(std::string("path holds a NUL character"));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return utils::fail(ec.message());
  // Works on the text alone: symbolic links are not resolved and the path need not exist. A
  // trailing slash survives, which reveal_in_folder has to handle.
  return absolute.lexically_normal();
}

}  // namespace

PosixSpawner::~PosixSpawner() {
  std::lock_guard lock(mutex_);
  // Does not wait for children that are still running, so destruction cannot hang on an open
  // viewer.
  reap_finished();
}

void PosixSpawner::reap_finished() {
  std::erase_if(children_, [](int pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A result of 0 means the child still runs, so its pid is kept. ECHILD means there is no such
    // child left to wait for, and the entry is dropped too instead of staying for good.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

utils::Result<void, std::string> PosixSpawner::spawn_detached(const std::vector<std::string>& argv) {
  std::lock_guard lock(mutex_);
  // No thread waits for the children, so each start collects those that ended since the last one.
  // Until then they remain zombies.
  reap_finished();
  if (argv.empty() || argv.front().empty()) return utils::fail(std::string("no program to start"));

  std::vector<char*> args = exec_arguments(argv);
  SpawnSetup setup(/*own_group=*/false);
  // Standard output and standard error are discarded, which keeps the handler's messages out of
  // the launcher's own streams.
  posix_spawn_file_actions_addopen(setup.actions(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  OwnChildStart own;
  // Searches PATH for the program and returns the error number directly, so errno is not
  // consulted.
  const int error = ::posix_spawnp(&pid, args.front(), setup.actions(), setup.attributes(), args.data(), environ);
  if (error != 0) return utils::fail(argv.front() + ": " + system_text(error));
  own.started(pid);
  children_.push_back(pid);
  return utils::ok;
}

BusFileManager::BusFileManager(const Environment* env) : env_(env != nullptr ? env : &process_environment()) {}

utils::Result<void, std::string> BusFileManager::show_item(const fs::path& absolute) {
  if (!glib::libraries_available()) return utils::fail(std::string("GLib's GIO library cannot be loaded"));
  GError* raw_error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &raw_error);
  glib::ErrorPtr error(raw_error);
  if (uri == nullptr) return utils::fail("no file URI for " + absolute.string() + ": " + glib::error_text(error.get()));
  const gchar* const uris[] = {uri, nullptr};
  // No start-up notification id: the launcher shows no window of its own to hand focus from.
  GVariant* arguments = g_variant_new("(^ass)", uris, "");
  // The variant has copied the string by now, so the URI can go before the call is made.
  g_free(uri);
  auto shown = glib::call_session_bus(*env_,
                                      {"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems"},
                                      arguments, "()");
  if (!shown) return utils::fail(std::move(shown).error().message);
  return utils::ok;
}

Opener::Opener(std::shared_ptr<Spawner> spawner, std::shared_ptr<FileManager> file_manager)
    : spawner_(spawner ? std::move(spawner) : std::make_shared<PosixSpawner>()),
      file_manager_(file_manager ? std::move(file_manager) : std::make_shared<BusFileManager>()) {}

utils::Result<void, std::string> Opener::open_path(const fs::path& path) {
  OLVEX_TRY(fs::path absolute, absolute_path(path));
  return spawner_->spawn_detached({kOpenProgram, absolute.string()});
}

utils::Result<void, std::string> Opener::open_url(std::string_view url) {
  if (url.empty()) return utils::fail(std::string("cannot open an empty address"));
  if (holds_nul(url)) return utils::fail(std::string("address holds a NUL character"));
  if (!has_scheme(url)) {
    return utils::fail("not an address with a scheme: " + std::string(url));
  }
  return spawner_->spawn_detached({kOpenProgram, std::string(url)});
}

utils::Result<void, std::string> Opener::reveal_in_folder(const fs::path& path) {
  OLVEX_TRY(fs::path absolute, absolute_path(path));
  // "a/b/" names b itself, as "a/b" does.
  fs::path target = absolute.has_filename() ? absolute : absolute.parent_path();
  auto shown = file_manager_->show_item(target);
  if (shown) return utils::ok;
  OLVEX_LOG_INFO(kLogTarget, "No file manager showed {} ({}); opening its folder", target.string(), shown.error());
  // For "/a/b" this opens "/a", without b being selected.
  return spawner_->spawn_detached({kOpenProgram, target.parent_path().string()});
}

}  // namespace olvex::platform
