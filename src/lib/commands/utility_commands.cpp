/*
 * Implements the small system commands and binds them to a command registry. The handlers are
 * thin: they take decoded arguments, call the helpers above them, and pass on a value or an error.
 * The system sources are captured when the commands are registered, so replacing them later has no
 * effect on handlers already added. The service probe and the directory removal are coroutines;
 * the other handlers finish within their call.
 */
#include "lib/commands/utility_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "lib/tray_popup.hpp"
#include "platform/environment.hpp"
#include "platform/fonts.hpp"
#include "platform/locale.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/record.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/no_follow_tree.hpp"
#include "utils/path_components.hpp"
#include "utils/url/url.hpp"

namespace olvex::lib {

namespace {

constexpr std::string_view kLogTarget = "app_lib::utils::sys_info";

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string errno_text(int code) { return utils::IoError::from_errno(code).to_string(); }

// Bad address, failed request and unwelcome status all end in this one code, so the page cannot
// tell them apart.
shell::CommandOutcome fetch_error() { return utils::fail(json::Value(std::string(code_text(utils::LauncherConfigError::FetchError)))); }

// Clock and client are held by reference across the wait and must outlive the coroutine; the text
// is owned by its frame.
boost::asio::awaitable<shell::CommandOutcome> check_service_availability(const runtime::Clock& clock,
                                                                        tasks::net::HttpClient& client,
                                                                        std::string text) {
  auto url = utils::url::Url::parse(text);
  // Text that does not parse by itself, such as a bare host name, gets a second try as an https
  // address.
  if (!url) url = utils::url::Url::parse("https://" + text);
  if (!url) co_return fetch_error();
  const runtime::TimePoint started = clock.now();
  auto response = co_await client.send(tasks::net::Request::get(*url));
  if (!response) co_return fetch_error();
  const std::uint16_t status = response->status();
  // The body is never read; dropping the response ends the transfer.
  response->cancel();
  // A 4xx still proves that the service answers, so 404 counts as available, while 503 or a 3xx
  // that arrives here does not.
  const bool available = (status >= 200 && status <= 299) || (status >= 400 && status <= 499);
  if (!available) co_return fetch_error();
  const runtime::TimePoint finished = clock.now();
  // A clock that has not advanced gives 0, which keeps the unsigned conversion below from
  // wrapping. Fractions are cut: 1.9 ms is reported as 1.
  const auto elapsed = finished > started ? std::chrono::duration_cast<std::chrono::milliseconds>(finished - started)
                                          : std::chrono::milliseconds(0);
  co_return json::Value(static_cast<std::uint64_t>(elapsed.count()));
}

}  // namespace


// Walks the components once and remembers the last real one. "/games/pack.v2.zip/" leaves
// "pack.v2.zip"; without the extension the last dot, at index 7, gives "pack.v2".
std::string extract_filename(std::string_view path, bool with_ext) {
  const std::string_view rest = path.substr(utils::windows_path_prefix_length(path));
  std::string_view last;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    const std::string_view component = rest.substr(start, i - start);
    // ".." is kept as a component on purpose: "a/.." must end as "" below, not as "a".
    if (!component.empty() && component != ".") last = component;
  }
  if (last.empty() || last == "..") return {};
  if (with_ext) return std::string(last);
  const std::size_t dot = last.rfind('.');
  // A name without a dot, or with its last dot in front as in ".config", has no extension to cut.
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

// Explicit ranges keep the check independent of the locale and refuse the bytes of non-ASCII UTF-8
// letters.
bool is_simple_identifier(std::string_view text) noexcept {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// For a symbolic link, unlink removes the link and leaves its target.
utils::Result<void, std::string> delete_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return utils::fail(errno_text(errno));
  return utils::ok;
}

utils::Result<void, std::string> delete_directory(const std::filesystem::path& path) {
  // Listed before anything is removed, and never through a link: "<dir>/link/" removes the
  // link, not what it points to.
  auto listed = utils::list_tree_no_follow(path);
  if (!listed) return utils::fail(listed.error().to_string());
  // An empty listing means nothing exists at the path, which is reported as a missing file and not
  // as success.
  if (!*listed) return utils::fail(errno_text(ENOENT));
  const utils::TreeNode& root = (*listed)->root();
  // A link is accepted as the root, but a regular file is refused, so this cannot stand in for
  // delete_file.
  if (!root.plain_directory && !root.link) return utils::fail(errno_text(ENOTDIR));
  auto removed = utils::remove_listed_tree(**listed);
  if (!removed) return utils::fail(removed.error().to_string());
  return utils::ok;
}

UtilitySources system_utility_sources() {
  UtilitySources sources;
  sources.memory_status = [] { return platform::read_memory_status(); };
  sources.fonts = std::make_shared<platform::FontconfigCatalog>();
  return sources;
}

void register_utility_commands(shell::CommandRegistry& commands, UtilitySources sources) {
  // The handler keeps this raw pointer, so a clock given by the caller must outlive the registered
  // commands.
  const runtime::Clock* clock = sources.clock != nullptr ? sources.clock : &runtime::real_clock();
  commands.add("check_service_availability",
               [clock](std::string url, shell::State<tasks::net::HttpClient> client) {
                 return check_service_availability(*clock, *client, std::move(url));
               });
  commands.add("retrieve_memory_info", [memory = sources.memory_status]() -> MemoryInfo {
    // An unset source falls back to the real reading.
    auto status = memory ? memory() : platform::read_memory_status();
    if (!status) {
      // The command has no failure answer; the pages show zeros.
      OLVEX_LOG_ERROR(kLogTarget, "{}: {}", kMemoryInfoFailure, status.error());
      return MemoryInfo{};
    }
    return memory_info_from(*status);
  });
  commands.add("extract_filename",
               [](std::string path_str, bool with_ext) { return extract_filename(path_str, with_ext); });
  commands.add("delete_file", [](std::string path) { return delete_file(path); });
  // A page names the tree, of any size: it is removed on the blocking pool.
  commands.add("delete_directory", [](std::string path) -> boost::asio::awaitable<utils::Result<void, std::string>> {
    // The path moves into the job, which then owns what it needs on the pool's thread.
    auto job = [path = std::move(path)] { return delete_directory(path); };
    co_return co_await runtime::run_blocking(std::move(job));
  });
  // Without a catalogue the page gets an empty list, not an error.
  commands.add("retrieve_truetype_font_list", [fonts = sources.fonts]() -> std::vector<std::string> {
    return fonts ? fonts->font_families() : std::vector<std::string>{};
  });
  commands.add("show_message_notification", [](shell::CommandContext& ctx, std::string message) {
    show_tray_popup(ctx.app, "notification", std::move(message));
  });
}

}  // namespace olvex::lib
