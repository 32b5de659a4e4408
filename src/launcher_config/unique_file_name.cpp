#include "launcher_config/unique_file_name.hpp"

#include <sys/stat.h>

#include <string>

#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config {
namespace {

namespace fs = std::filesystem;

bool taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

fs::path unique_file_name(const fs::path& folder, std::string_view wanted) {
  const std::string name = utils::utf8_lossy(wanted);
  fs::path candidate = folder / name;
  if (!taken(candidate)) return candidate;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (unsigned long n = 1;; ++n) {
    std::string next = stem + " copy";
    if (n >= 2) next += " " + std::to_string(n);
    if (!extension.empty()) next += "." + extension;
    candidate = folder / next;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace olvex::launcher_config
