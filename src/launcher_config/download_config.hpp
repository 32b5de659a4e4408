#pragma once
// DownloadConfig ("download"): which source comes first, how many downloads run at once and
// how fast, the download cache folder and the proxy of the launcher's own HTTP clients.

#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/codec/declare.hpp"

namespace olvex::launcher_config {

// Read leniently: "socks" is socks, every other spelling is http.
enum class ProxyType : std::uint8_t { Socks, Http };
OLVEX_ENUM_DECLARE(ProxyType)

struct Source {
  std::string strategy = "auto";
  friend bool operator==(const Source&, const Source&) = default;
};
OLVEX_RECORD_DECLARE(Source)

struct ResourceSourceConfig {
  std::string strategy = "auto";
  friend bool operator==(const ResourceSourceConfig&, const ResourceSourceConfig&) = default;
};
OLVEX_RECORD_DECLARE(ResourceSourceConfig)

struct Transmission {
  bool auto_concurrent = true;
  std::uint64_t concurrent_count = 64;
  bool enable_speed_limit = false;
  std::uint64_t speed_limit_value = 1024;  // KiB per second
  friend bool operator==(const Transmission&, const Transmission&) = default;
};
OLVEX_RECORD_DECLARE(Transmission)

struct Cache {
  std::filesystem::path directory;  // empty until the start-up normalisation settles it
  friend bool operator==(const Cache&, const Cache&) = default;
};
OLVEX_RECORD_DECLARE(Cache)

struct ProxyConfig {
  bool enabled = false;
  ProxyType selected_type = ProxyType::Http;
  std::string host;
  std::uint64_t port = 0;  // not narrowed to 16 bits: the clients refuse what does not fit
  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};
OLVEX_RECORD_DECLARE(ProxyConfig)

struct DownloadConfig {
  Source source;
  ResourceSourceConfig resource;
  Transmission transmission;
  Cache cache;
  ProxyConfig proxy;
  friend bool operator==(const DownloadConfig&, const DownloadConfig&) = default;
};
OLVEX_RECORD_DECLARE(DownloadConfig)

}  // namespace olvex::launcher_config
