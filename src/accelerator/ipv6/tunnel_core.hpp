#pragma once
// The running tunnel core: its launch as a child that dies with the launcher, its end, its
// controller (mihomo's HTTP API on loopback, behind the bearer secret of this start), the wait
// for its TUN mode, the check that IPv6 leaves through it, and the node list and selection.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

inline constexpr std::string_view kNotRunningMessage = "请先启动 IPv6 免流";
inline constexpr std::string_view kInvalidNodeMessage = "无效的 IPv6 接入点";
inline constexpr auto kControllerLimit = std::chrono::seconds(8);
inline constexpr auto kReadyPoll = std::chrono::milliseconds(250);
inline constexpr std::size_t kDelayTestsAtOnce = 6;

struct Ipv6Node {
  std::string name;
  std::optional<std::uint64_t> latency_ms;
  bool selected = false;

  friend bool operator==(const Ipv6Node&, const Ipv6Node&) = default;
};
OLVEX_RECORD_DECLARE(Ipv6Node)

// The variable of the mark the core's processes carry.
inline constexpr std::string_view kCoreMarkVariable = "OLVEX_TUNNEL_RUN";

// A mark of its own for one start: "OLVEX_TUNNEL_RUN=" and a random UUID.
std::string new_core_mark();
// The record of the mark, written before the launch (0600). Blocking.
utils::Result<void, std::string> write_core_record(const std::filesystem::path& root, const std::string& mark,
                                                   utils::FileOps& ops = utils::system_file_ops());
// Ends every process that still carries the mark the record names (a core's tree left by a
// launcher that was killed), then removes the record. Nothing when there is none. Blocking.
void end_core_left_behind(const std::filesystem::path& root);

// The core with "-d <root> -f <root>/config.json", in the launcher's folder and environment
// with `mark` added, both streams read into "core.log" (emptied), its own process group, killed
// when the launcher ends. The launcher is the subreaper of its descendants while it runs.
utils::Result<CoreProcess, std::string> launch_tunnel_core(const std::filesystem::path& root, const std::string& mark);

// A node name as it enters a controller path: letters, digits and "-._~" kept, every other
// byte "%XX" in capitals.
std::string encode_node_name(std::string_view name);

// One controller request, 8 s in all, through a client of its own (no proxy, no routing). The
// reply's JSON, or null for 204.
boost::asio::awaitable<utils::Result<json::Value, std::string>> ipv6_http_body(
    runtime::Sleeper& sleeper, std::uint16_t port, std::string secret, std::string method, std::string path,
    std::optional<json::Value> body = std::nullopt);

// Polls "/configs" every 250 ms until TUN is on; fails with the exit message when a snapshot
// finds the core dead. Unbounded: the start limits it.
boost::asio::awaitable<utils::Result<void, std::string>> wait_for_core_ready(Ipv6Service& service, const Ipv6Host& host,
                                                                            std::filesystem::path root);

// Up to three attempts, 8 s each, at the IPv6 address echo through the core's mixed port.
boost::asio::awaitable<utils::Result<void, std::string>> check_tunnel_ipv6(const Ipv6Host& host, std::uint16_t mixed_port);

// The command bodies; the caller holds nothing: the list takes the lock for its snapshot and
// "/proxies" only, the selection for its whole work after the name check.
boost::asio::awaitable<utils::Result<std::vector<Ipv6Node>, std::string>> retrieve_ipv6_nodes(
    runtime::AsyncMutex<Ipv6Service>& managed, const Ipv6Host& host, bool test);
boost::asio::awaitable<utils::Result<void, std::string>> select_ipv6_node(runtime::AsyncMutex<Ipv6Service>& managed,
                                                                         const Ipv6Host& host, std::string name);

}  // namespace olvex::accelerator::ipv6
