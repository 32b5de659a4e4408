#pragma once
// The desktop's proxy setting in memory, for the tests of the switch and of the service.

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_proxy.hpp"

namespace olvex::test {

// The desktop's setting in memory, with the schema's defaults. A write given nothing for a key
// puts the default back, as GSettings' reset does; writes from the `fail_at`-th on may fail.
class MemoryDesktopProxy final : public platform::DesktopProxySetting {
 public:
  static platform::DesktopProxyValues defaults() {
    return {"none", "", 8080, "", 0, std::vector<std::string>{"localhost", "127.0.0.0/8", "::1"}};
  }

  std::optional<std::string> unavailable() override { return why; }
  utils::Result<platform::DesktopProxyValues, utils::IoError> read() override { return values; }
  utils::Result<void, utils::IoError> write(const platform::DesktopProxyValues& given) override {
    ++writes;
    if (fail_at != 0 && (writes == fail_at || (sticky && writes > fail_at))) {
      return utils::fail(utils::IoError::from_errno(EACCES));
    }
    const platform::DesktopProxyValues d = defaults();
    values = {given.mode ? given.mode : d.mode,
              given.http_host ? given.http_host : d.http_host,
              given.http_port ? given.http_port : d.http_port,
              given.https_host ? given.https_host : d.https_host,
              given.https_port ? given.https_port : d.https_port,
              given.ignore_hosts ? given.ignore_hosts : d.ignore_hosts};
    return utils::ok;
  }

  platform::DesktopProxyValues values = defaults();
  std::optional<std::string> why;
  std::size_t writes = 0;
  std::size_t fail_at = 0;
  // Every write from fail_at on fails, not just that one.
  bool sticky = false;
};

}  // namespace olvex::test
