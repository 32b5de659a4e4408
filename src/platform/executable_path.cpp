/*
 * Reads the executable's path from /proc once and keeps it for the whole run; the folder is
 * derived from that stored path, so both getters rest on a single kernel lookup.
 */
#include "platform/executable_path.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace olvex::platform {
namespace {

std::filesystem::path ask_kernel() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) {
    std::fprintf(stderr, "cannot determine the path of the running executable: %s\n",
                 ec.message().c_str());
    std::abort();
  }
  return path;
}

}  // namespace

const std::filesystem::path& ExePath::get() const {
  // Initialised once even when several threads arrive together; later calls return the same
  // object.
  static const std::filesystem::path path = ask_kernel();
  return path;
}

const std::filesystem::path& CurrentDir::get() const {
  static const std::filesystem::path dir = EXE_PATH.get().parent_path();
  return dir;
}

}  // namespace olvex::platform
