#pragma once
// What set-up keeps of the configuration it has just loaded, normalised and saved, for the
// background tasks it starts at its end.

#include <string>

namespace olvex::lib {

struct StartupValues {
  std::string launcher_version;
  std::string platform;
  std::string exe_sha256;
  bool auto_purge_launcher_logs = false;
};

}  // namespace olvex::lib
