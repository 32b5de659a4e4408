#pragma once
// The desktop's per-user proxy setting, the one browsers and the other programs of the session
// follow: GSettings' "org.gnome.system.proxy" with its "http" and "https" children, which GNOME
// and the desktops built on it keep and Chromium and Firefox read there. GIO is loaded on first
// use (platform/gio_library.cpp); where it, the schema or a settings backend the session shares
// is missing, the setting is unavailable and nothing is read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {

// The part of the setting the launcher reads and writes. A read gives every field; a write sets
// each field given and puts each one left out back to the desktop's default.
struct DesktopProxyValues {
  std::optional<std::string> mode;
  std::optional<std::string> http_host;
  std::optional<std::int32_t> http_port;
  std::optional<std::string> https_host;
  std::optional<std::int32_t> https_port;
  std::optional<std::vector<std::string>> ignore_hosts;

  friend bool operator==(const DesktopProxyValues&, const DesktopProxyValues&) = default;
};

class DesktopProxySetting {
 public:
  virtual ~DesktopProxySetting() = default;
  // Why this session has no such setting to change (no GIO, no schema, no shared backend);
  // none when it has one.
  virtual std::optional<std::string> unavailable() = 0;
  virtual utils::Result<DesktopProxyValues, utils::IoError> read() = 0;
  // The hosts, ports and bypass list first and the mode last, so a write that stops half-way
  // never turns a proxy on with half of its values; stops at the first key that is refused.
  virtual utils::Result<void, utils::IoError> write(const DesktopProxyValues& values) = 0;
};

// The session's own, through GSettings; each call reads the backend afresh, so a change another
// program made meanwhile is seen.
DesktopProxySetting& desktop_proxy_setting();

}  // namespace olvex::platform
