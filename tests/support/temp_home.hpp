#pragma once
// A temporary home for tests that run the launcher: a fresh folder holding HOME and every XDG
// folder, so a launcher started with environment() reads and writes nothing of the machine's
// own user. Removed with everything in it.

#include <filesystem>
#include <map>
#include <string>

namespace olvex::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR
  // (mode 0700, as the login session makes it) and TMPDIR, each a folder under root(); and
  // OLVEX_CONNECT_TO pointing every request at a closed loopback port, so nothing leaves the
  // machine unless the test routes it to its own fake; DBUS_SESSION_BUS_ADDRESS empty, a
  // session without a bus; GSETTINGS_BACKEND "keyfile", the desktop's settings in the home's
  // XDG_CONFIG_HOME.
  std::map<std::string, std::string> environment() const;
  // The text of every launcher log file written in this home so far, oldest first.
  std::string launcher_logs() const;

 private:
  std::filesystem::path root_;
};

}  // namespace olvex::test
