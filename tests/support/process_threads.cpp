/*
 * Both functions read /proc/self/task, where the kernel keeps one folder per thread of the calling
 * process; the id passed between them is that folder's name.
 */
#include "support/process_threads.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace olvex::test {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::string> thread_named(std::string_view name) {
  // The kernel ends comm with a newline and cuts names to 15 characters, so a longer `name` finds
  // nothing.
  const std::string line = std::string(name) + "\n";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    if (read_whole(task.path() / "comm") == line) return task.path().filename().string();
  }
  return std::nullopt;
}

std::uint64_t voluntary_sleeps_of(const std::string& id) {
  const std::string status = read_whole(fs::path("/proc/self/task") / id / "status");
  constexpr std::string_view kKey = "voluntary_ctxt_switches:";
  const std::size_t at = status.find(kKey);
  // An ended thread's status reads as empty and gives 0.
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + kKey.size()));
}

}  // namespace olvex::test
