#pragma once
// The registered Cloudflare WARP device that the tunnel core's MASQUE proxies use: the
// device's own P-256 key, the WARP peer's public key and the two addresses WARP assigned. It is
// registered once per tunnel directory and kept in "device.json" (0600, replaced whole), which
// holds the private key: that key is never logged.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

inline constexpr std::size_t kWarpBodyLimit = 1'048'576;
inline constexpr std::string_view kWarpTooLargeMessage = "WARP 响应过大";
inline constexpr std::string_view kWarpNoIdMessage = "WARP 注册未返回有效设备 ID";
inline constexpr std::string_view kWarpNoTokenMessage = "WARP 注册未返回令牌";

struct WarpDevice {
  std::string private_key;
  std::string peer_public_key;
  std::string ipv4;
  std::string ipv6;

  friend bool operator==(const WarpDevice&, const WarpDevice&) = default;
};
OLVEX_RECORD_DECLARE(WarpDevice)

// Stopping at the first fault: the private key (Base64 of a SEC1 P-256 key), the peer key
// (Base64 of a SubjectPublicKeyInfo of a point on P-256), the IPv4 and the IPv6 address.
utils::Result<void, std::string> validate_warp_device(const WarpDevice& device);

// "device.json": none when there is no file; an unreadable or malformed file answers its text.
utils::Result<std::optional<WarpDevice>, std::string> read_warp_device(const std::filesystem::path& root);
utils::Result<void, std::string> write_warp_device(const std::filesystem::path& root, const WarpDevice& device,
                                                   utils::FileOps& ops = utils::system_file_ops());

// One request to the WARP client API (the endpoints table's base and `path`): at most 20 s,
// an answer of at most 1 MiB, parsed as JSON. `body` is written with sorted keys.
boost::asio::awaitable<utils::Result<json::Value, std::string>> warp_request(const Ipv6Host& host,
                                                                            std::string_view method,
                                                                            std::string path, const json::Value& body,
                                                                            std::optional<std::string> token);

// Registers a new device (POST, then PATCH with the device's new key), checks it and writes
// "device.json". Nothing is written unless both requests and the check succeeded.
boost::asio::awaitable<utils::Result<WarpDevice, std::string>> register_warp_device(const Ipv6Host& host,
                                                                                   std::filesystem::path root);

}  // namespace olvex::accelerator::ipv6
