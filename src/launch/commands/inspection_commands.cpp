#include "launch/commands/inspection_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "launch/commands/crash_export.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "launch/models/launching_state.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "shell/game_window.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launch {

namespace {

constexpr std::size_t kReadBuffer = 8192;

// Appends the line unless an earlier line was unreadable; answers whether reading goes on.
bool take_line(std::string line, std::vector<std::string>& lines) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!utils::is_valid_utf8(line)) return false;
  lines.push_back(std::move(line));
  return true;
}

}  // namespace

utils::Result<std::vector<std::string>, utils::IoError> read_game_log_lines(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  std::vector<std::string> lines;
  std::string pending;
  std::array<char, kReadBuffer> buffer{};
  bool going = true;
  while (going) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t end = chunk.find('\n'); going && end != std::string_view::npos; end = chunk.find('\n')) {
      pending.append(chunk.substr(0, end));
      chunk.remove_prefix(end + 1);
      going = take_line(std::exchange(pending, {}), lines);
    }
    pending.append(chunk);
  }
  ::close(fd);
  if (going && !pending.empty()) {
    // Only a line that ends in "\n" loses a "\r".
    if (utils::is_valid_utf8(pending)) lines.push_back(std::move(pending));
  }
  return lines;
}

utils::Result<std::vector<std::string>, utils::OlvexError> retrieve_game_log(const shell::AppHandle& app,
                                                                             std::uint64_t launching_id) {
  auto path = game_log_file_path(app, launching_id);
  if (!path) return utils::fail(std::move(path).error());
  auto lines = read_game_log_lines(*path);
  if (!lines) return utils::fail(utils::OlvexError(std::move(lines).error()));
  return std::move(*lines);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> open_game_log_window(shell::AppHandle app,
                                                                                   std::uint64_t launching_id) {
  auto opened = shell::create_game_window(app, game_log_label(launching_id), "game_log");
  if (!opened) co_return utils::fail(utils::OlvexError(std::move(opened).error()));
  co_return utils::ok;
}

namespace {

struct Empty {};

// Held across an export's blocking work, so that exports run one after another (they share the
// script file) without a worker waiting for the one before.
runtime::AsyncMutex<Empty>& export_lock() {
  static runtime::AsyncMutex<Empty> lock;
  return lock;
}

// The game log grows without bound while the game runs: it is read on the blocking pool.
boost::asio::awaitable<utils::Result<std::vector<std::string>, utils::OlvexError>> retrieve_game_log_command(
    shell::CommandContext& ctx, std::uint64_t launching_id) {
  auto job = [app = ctx.app, launching_id] { return retrieve_game_log(app, launching_id); };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> export_game_crash_info_command(
    shell::CommandContext& ctx, std::uint64_t launching_id, std::string save_path) {
  auto held = co_await export_lock().lock();
  auto job = [app = ctx.app, launching_id, save_path = std::move(save_path)] {
    return export_game_crash_info(app, launching_id, save_path);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace

void register_inspection_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_game_log", &retrieve_game_log_command);
  commands.add("open_game_log_window", [](shell::CommandContext& ctx, std::uint64_t launching_id) {
    return open_game_log_window(ctx.app, launching_id);
  });
  commands.add("export_game_crash_info", &export_game_crash_info_command);
}

}  // namespace olvex::launch
