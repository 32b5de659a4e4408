#include "support/temp_home.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>
#include <system_error>

namespace olvex::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string>& folders() {
  static const std::map<std::string, std::string> kFolders = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_RUNTIME_DIR", "run"},
      {"TMPDIR", "tmp"},
  };
  return kFolders;
}

}  // namespace

TempHome::TempHome() {
  std::random_device seed;
  root_ = fs::temp_directory_path() / ("olvex-home-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
  for (const auto& [name, relative] : folders()) fs::create_directories(root_ / relative);
  ::chmod((root_ / "run").c_str(), 0700);
}

TempHome::~TempHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::map<std::string, std::string> TempHome::environment() const {
  std::map<std::string, std::string> env;
  for (const auto& [name, relative] : folders()) env[name] = (root_ / relative).string();
  // No test may reach the internet: every request of a launcher started here goes to a closed
  // loopback port unless the test routes it to its own fake (its env entries come later).
  env["OLVEX_CONNECT_TO"] = "::127.0.0.1:9";
  // Nor the user's own session bus (their file manager, notifications, keyring): a session
  // without a bus unless the test gives its private one (support/session_bus.hpp).
  env["DBUS_SESSION_BUS_ADDRESS"] = "";
  // Nor the machine's desktop settings: GSettings' keyfile in the home's config folder.
  env["GSETTINGS_BACKEND"] = "keyfile";
  return env;
}

std::string TempHome::launcher_logs() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_ / "home/.local/state/Olvex/logs/launcher", ec)) {
    files.push_back(entry.path());
  }
  // Their names hold the time they were started.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    text += read.str();
  }
  return text;
}

}  // namespace olvex::test
