#pragma once
// The records of the server-list ping library and the pure steps that make them: reading a
// Java server's status JSON and a Bedrock pong, splitting addresses, the VarInt framing, the
// handshake, and decoding a status response. No network and no coroutine here (the exchanges
// are in server_status.hpp), so parsers and fuzzers can use it alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace mc_server_status {

inline constexpr std::uint16_t kJavaDefaultPort = 25565;
inline constexpr std::uint16_t kBedrockDefaultPort = 19132;
// The largest packet the protocol can frame: a length of at most three VarInt bytes.
inline constexpr std::size_t kMaxPacketSize = (std::size_t{1} << 21) - 1;
inline constexpr std::string_view kNoDescription = "No description";
inline constexpr std::string_view kUnknownVersion = "Unknown";
inline constexpr std::uint32_t kDnsTtlSecs = 300;

struct QueryOptions {
  // Queries of one batch in flight; 0 is refused (nothing would ever run).
  std::size_t max_concurrent = 10;
  std::chrono::nanoseconds timeout = std::chrono::seconds(5);
  // The DNS servers asked for SRV records, each "address" or "address:port" (IPv6 in brackets
  // when a port follows); none: no SRV lookup at all.
  std::vector<std::string> srv_servers;
};

enum class StatusErrorKind { Resolve, Connect, Timeout, Protocol, Io, Json, Utf8, InvalidPort };

struct StatusError {
  StatusErrorKind kind = StatusErrorKind::Protocol;
  std::string message;  // empty for Timeout; for Utf8 the bytes are in `bytes`
  std::string bytes;    // Utf8: the status text as received

  friend bool operator==(const StatusError&, const StatusError&) = default;
};
// "Resolve error: No addresses resolved", "Timeout", "Protocol error: JSON data truncated"...
std::string olvex_message(const StatusError& error);
std::string_view kind_name(StatusErrorKind kind) noexcept;

template <class T>
using StatusResult = olvex::utils::Result<T, StatusError>;

struct PlayerSample {
  std::string name;
  std::string id;
  friend bool operator==(const PlayerSample&, const PlayerSample&) = default;
};
struct PluginInfo {
  std::string name;
  std::optional<std::string> version;
  friend bool operator==(const PluginInfo&, const PluginInfo&) = default;
};
struct ModInfo {
  std::string modid;
  std::optional<std::string> version;
  friend bool operator==(const ModInfo&, const ModInfo&) = default;
};

struct JavaStatus {
  std::string version_name{kUnknownVersion};
  std::int64_t protocol = 0;
  std::int64_t players_online = 0;
  std::int64_t players_max = 0;
  std::optional<std::vector<PlayerSample>> sample;
  std::string description{kNoDescription};
  std::optional<std::string> favicon;
  std::optional<std::string> map;
  std::optional<std::string> gamemode;
  std::optional<std::string> software;
  std::optional<std::vector<PluginInfo>> plugins;
  std::optional<std::vector<ModInfo>> mods;
  olvex::json::Value raw;
};

struct BedrockStatus {
  std::string edition;
  std::string motd;
  std::string protocol;
  std::string version_name;
  std::string players_online;
  std::string players_max;
  std::string server_id;
  std::string sub_motd;
  std::string gamemode;
  std::string gamemode_id;
  std::string port_v4;
  std::string port_v6;
  std::optional<std::string> extra_1;
  std::optional<std::string> extra_2;
  std::string raw;
  friend bool operator==(const BedrockStatus&, const BedrockStatus&) = default;
};

struct DnsInfo {
  std::vector<std::string> addresses;
  std::uint32_t ttl_secs = kDnsTtlSecs;
};

using StatusDetails = std::variant<JavaStatus, BedrockStatus>;

struct ServerStatus {
  std::string ip;
  std::string host;
  std::uint16_t port = 0;
  double latency_ms = 0;
  bool online = true;
  std::optional<DnsInfo> dns;
  StatusDetails details;
};

// --- Records ---------------------------------------------------------------------------------

// Never fails: members of another shape take their defaults; `raw` is a copy of the value.
JavaStatus server_status_json_deserialize(const olvex::json::Value& value);
std::optional<PlayerSample> read_player_sample(const olvex::json::Value& element);
std::optional<PluginInfo> read_plugin_info(const olvex::json::Value& element);
std::optional<ModInfo> read_mod_info(const olvex::json::Value& element);
// The ';'-separated pong text; fewer than six pieces is Protocol "Invalid Bedrock response".
StatusResult<BedrockStatus> parse_bedrock_status(std::string_view text);

// --- Addresses -------------------------------------------------------------------------------

struct SplitAddress {
  std::string host;
  std::uint16_t port = 0;
  bool port_given = false;
  friend bool operator==(const SplitAddress&, const SplitAddress&) = default;
};
StatusResult<SplitAddress> split_server_address(std::string_view address, std::uint16_t default_port);

struct SrvTarget {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const SrvTarget&, const SrvTarget&) = default;
};
// --- The exchanges ---------------------------------------------------------------------------

// A VarInt at bytes[pos]: value and the position after it, or "VarInt too big" / "failed to
// fill whole buffer".
olvex::utils::Result<std::pair<std::int32_t, std::size_t>, std::string> read_varint(std::string_view bytes,
                                                                                    std::size_t pos);
void write_varint(std::string& out, std::int32_t value);
// The handshake (protocol 47, next state status) and the status request, as sent.
std::string java_handshake(std::string_view host, std::uint16_t port);
inline constexpr std::string_view kStatusRequest{"\x01\x00", 2};

struct DecodedResponse {
  olvex::json::Value json;
  double latency_ms = 0;
};
// The whole response buffer against the query's start: Protocol, Utf8 or Json on failure.
StatusResult<DecodedResponse> decode_java_status_response(std::string_view bytes,
                                                          std::chrono::system_clock::time_point start);

// An unconnected pong: the text from byte 35 to the end of the datagram (its length field is
// not consulted), invalid UTF-8 replaced, read by parse_bedrock_status. Shorter: Protocol
// "Response too short".
inline constexpr std::size_t kBedrockTextOffset = 35;
StatusResult<BedrockStatus> read_bedrock_pong(std::string_view datagram);

// Milliseconds since the start by the wall clock; Protocol "Time error" when it went back.
StatusResult<double> elapsed_since_start(std::chrono::system_clock::time_point start);
std::uint64_t unix_time_millis();
// The unconnected ping as sent: 0x01, the time, the offline message identifier, a zero GUID.
std::string bedrock_ping(std::uint64_t time_millis);

}  // namespace mc_server_status
