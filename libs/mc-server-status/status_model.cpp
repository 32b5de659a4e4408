// The records read from what servers answer, the address split and the VarInt framing.
#include <cstdint>
#include <limits>

#include <boost/asio/ip/address_v6.hpp>

#include "mc-server-status/status_records.hpp"
#include "utils/utf8_lossy.hpp"

namespace mc_server_status {
namespace {

using olvex::json::Value;
using olvex::utils::fail;

// Accepts null and non-objects, so lookups can be chained: a missing "players" passes through as
// null and ends as the reader's empty value.
const Value* member(const Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  return object->find(key);
}

// A present member of another type is treated just like a missing one; numbers are not turned into
// text.
std::optional<std::string> text_member(const Value* object, std::string_view key) {
  const Value* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Integers within the signed 64-bit range; fractions, exponents, larger values and non-numbers
// give 0.
std::int64_t integer_member(const Value* object, std::string_view key) {
  const Value* v = member(object, key);
  if (v == nullptr) return 0;
  if (v->is_i64()) return v->as_i64();
  // The bound is tested before the cast, which would otherwise turn a large value negative.
  if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return 0;
}

// Tells "no list" from "empty list": a missing member or a non-array gives nothing, an empty array
// an empty vector. Elements the reader rejects are dropped without failing the rest, so three
// entries of which one is unusable give two.
template <class T>
std::optional<std::vector<T>> list_member(const Value* object, std::string_view key,
                                          std::optional<T> (*read)(const Value&)) {
  const Value* v = member(object, key);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<T> out;
  for (const Value& element : v->as_array()) {
    if (auto entry = read(element)) out.push_back(std::move(*entry));
  }
  return out;
}

// Shorthand for errors where the server's bytes do not follow the expected format.
StatusError protocol(std::string text) { return StatusError{StatusErrorKind::Protocol, std::move(text), {}}; }

StatusError invalid_port(std::string_view text) { return StatusError{StatusErrorKind::InvalidPort, std::string(text), {}}; }

// An unsigned 16-bit decimal: one optional '+', then ASCII digits only.
StatusResult<std::uint16_t> read_port(std::string_view text) {
  // The messages differ by cause: an empty text, a bad character (a lone "+" included) and a
  // number above 65535 are told apart. Port 0 is accepted.
  if (text.empty()) return olvex::utils::fail(invalid_port("cannot parse integer from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return olvex::utils::fail(invalid_port("invalid digit found in string"));
  std::uint32_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return olvex::utils::fail(invalid_port("invalid digit found in string"));
    // Once past 65535 the sum is left alone, so it peaks at 65535 * 10 + 9 = 655359 and cannot
    // overflow. The scan still goes on, so "99999x" is reported as an invalid digit and not as too
    // large.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      too_large = value > 65535;
    }
  }
  if (too_large) return olvex::utils::fail(invalid_port("number too large to fit in target type"));
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// These names are also the enumerator names. With no default label a compiler can warn about a
// kind left out; the return at the end serves values outside the enumeration.
std::string_view kind_name(StatusErrorKind kind) noexcept {
  switch (kind) {
    case StatusErrorKind::Resolve: return "Resolve";
    case StatusErrorKind::Connect: return "Connect";
    case StatusErrorKind::Timeout: return "Timeout";
    case StatusErrorKind::Protocol: return "Protocol";
    case StatusErrorKind::Io: return "Io";
    case StatusErrorKind::Json: return "Json";
    case StatusErrorKind::Utf8: return "Utf8";
    case StatusErrorKind::InvalidPort: return "InvalidPort";
  }
  return "Protocol";
}

// Timeout and Utf8 have fixed texts and ignore the message, which is why their errors can be built
// with an empty one.
std::string olvex_message(const StatusError& error) {
  switch (error.kind) {
    case StatusErrorKind::Resolve: return "Resolve error: " + error.message;
    case StatusErrorKind::Connect: return "Connection error: " + error.message;
    case StatusErrorKind::Timeout: return "Timeout";
    case StatusErrorKind::Protocol: return "Protocol error: " + error.message;
    case StatusErrorKind::Io: return "IO error: " + error.message;
    case StatusErrorKind::Json: return "JSON error: " + error.message;
    case StatusErrorKind::Utf8: return "UTF-8 error: the status text is not UTF-8";
    case StatusErrorKind::InvalidPort: return "Invalid port: " + error.message;
  }
  return error.message;
}

std::optional<PlayerSample> read_player_sample(const Value& element) {
  auto name = text_member(&element, "name");
  auto id = text_member(&element, "id");
  // Both are required; list_member leaves out a sample that lacks either.
  if (!name || !id) return std::nullopt;
  return PlayerSample{std::move(*name), std::move(*id)};
}

std::optional<PluginInfo> read_plugin_info(const Value& element) {
  auto name = text_member(&element, "name");
  if (!name) return std::nullopt;
  // Only the name decides whether the entry counts; a version that is absent or not a string stays
  // empty.
  return PluginInfo{std::move(*name), text_member(&element, "version")};
}

std::optional<ModInfo> read_mod_info(const Value& element) {
  auto modid = text_member(&element, "modid");
  if (!modid) return std::nullopt;
  return ModInfo{std::move(*modid), text_member(&element, "version")};
}

// Does not fail: whatever is missing or of the wrong type leaves the field's default, so even a
// value that is no object yields a JavaStatus. The caller can still find the full answer in raw.
JavaStatus server_status_json_deserialize(const Value& value) {
  JavaStatus status;
  const Value* version = member(&value, "version");
  if (auto name = text_member(version, "name")) status.version_name = std::move(*name);
  status.protocol = integer_member(version, "protocol");
  const Value* players = member(&value, "players");
  status.players_online = integer_member(players, "online");
  status.players_max = integer_member(players, "max");
  status.sample = list_member<PlayerSample>(players, "sample", &read_player_sample);
  // Either a plain string or an object whose "text" is a string; other shapes keep the default
  // description.
  if (const Value* d = member(&value, "description")) {
    if (d->is_string()) {
      status.description = d->as_string();
    } else if (auto text = text_member(d, "text")) {
      status.description = std::move(*text);
    }
  }
  status.favicon = text_member(&value, "favicon");
  status.map = text_member(&value, "map");
  status.gamemode = text_member(&value, "gamemode");
  status.software = text_member(&value, "software");
  status.plugins = list_member<PluginInfo>(&value, "plugins", &read_plugin_info);
  status.mods = list_member<ModInfo>(&value, "mods", &read_mod_info);
  status.raw = value;
  return status;
}

// Splits the answer at semicolons and assigns the pieces by position. The first six must be there,
// though they may be empty; they are kept as text, so numbers are not checked.
StatusResult<BedrockStatus> parse_bedrock_status(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(';', start);
    // The last piece is pushed before the loop ends, even when empty: "a;b;" gives "a", "b" and
    // "". An empty text gives one empty piece and is then refused for having fewer than six.
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (pieces.size() < 6) {
    return olvex::utils::fail(StatusError{StatusErrorKind::Protocol, "Invalid Bedrock response", {}});
  }
  // For pieces 6 to 11 a missing piece and an empty one look alike, both an empty string.
  auto piece = [&](std::size_t i) { return i < pieces.size() ? std::string(pieces[i]) : std::string(); };
  // Here the difference survives: a text that ends right after the semicolon following piece 11
  // has a piece 12 that is present and empty, while without that semicolon it is absent.
  auto optional_piece = [&](std::size_t i) {
    return i < pieces.size() ? std::optional<std::string>(pieces[i]) : std::nullopt;
  };
  BedrockStatus status;
  status.edition = piece(0);
  status.motd = piece(1);
  status.protocol = piece(2);
  status.version_name = piece(3);
  status.players_online = piece(4);
  status.players_max = piece(5);
  status.server_id = piece(6);
  status.sub_motd = piece(7);
  status.gamemode = piece(8);
  status.gamemode_id = piece(9);
  status.port_v4 = piece(10);
  status.port_v6 = piece(11);
  status.extra_1 = optional_piece(12);
  status.extra_2 = optional_piece(13);
  // Pieces from 14 on have no field of their own and can be found only here.
  status.raw = std::string(text);
  return status;
}

// The last field of the result says whether the port was written out: "[::1]" gives "::1" with the
// default port and false, "[::1]:80" gives port 80 and true.
StatusResult<SplitAddress> split_server_address(std::string_view address, std::uint16_t default_port) {
  // A bracketed IPv6 literal keeps its colons: "[::1]" or "[::1]:port".
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    boost::system::error_code ec;
    if (close != std::string_view::npos) {
      const std::string inner(address.substr(1, close - 1));
      boost::asio::ip::make_address_v6(inner, ec);
      const std::string_view rest = address.substr(close + 1);
      // When the brackets hold no IPv6 literal, or something other than a colon follows them,
      // nothing is returned here and the text goes through the rules for plain hosts below.
      if (!ec && (rest.empty() || rest.front() == ':')) {
        if (rest.empty()) return SplitAddress{inner, default_port, false};
        auto port = read_port(rest.substr(1));
        if (!port) return olvex::utils::fail(std::move(port).error());
        return SplitAddress{inner, *port, true};
      }
    }
  }
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return SplitAddress{std::string(address), default_port, false};
  // A bare IPv6 literal is a host without a port.
  if (address.find(':', colon + 1) != std::string_view::npos) {
    // With two or more colons the text is tried as IPv6 first. If it is none, the first colon
    // splits it, so "a:1:2" ends in an invalid port error for "1:2".
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(address), ec);
    if (!ec) return SplitAddress{std::string(address), default_port, false};
  }
  auto port = read_port(address.substr(colon + 1));
  if (!port) return olvex::utils::fail(std::move(port).error());
  return SplitAddress{std::string(address.substr(0, colon)), *port, true};
}

// Returns the value together with the position just after it, so the next field can be read from
// there. The value is signed: FF FF FF FF 0F is -1, and callers must test for negative lengths.
olvex::utils::Result<std::pair<std::int32_t, std::size_t>, std::string> read_varint(std::string_view bytes,
                                                                                    std::size_t pos) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= bytes.size()) return olvex::utils::fail(std::string("failed to fill whole buffer"));
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    // The fifth byte is handled apart because it must be the last and only its low four bits still
    // fit in 32.
    if (i < 4) {
      value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return std::pair{static_cast<std::int32_t>(value), pos};
    } else {
      if ((byte & 0x80) != 0) {
        // pos already stands behind the fifth byte, so the test asks whether a sixth exists: if so
        // the number is too long, if not the input merely ended early.
        return olvex::utils::fail(std::string(pos < bytes.size() ? "VarInt too big" : "failed to fill whole buffer"));
      }
      value |= static_cast<std::uint32_t>(byte) << 28;
    }
  }
  return std::pair{static_cast<std::int32_t>(value), pos};
}

void write_varint(std::string& out, std::int32_t signed_value) {
  // Shifting has to happen on the unsigned value: a negative number then takes five bytes, whereas
  // a signed shift would keep it negative. 300 becomes AC 02.
  auto value = static_cast<std::uint32_t>(signed_value);
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Builds the handshake packet alone; the status request is not part of it. For host "a" and port
// 25565 the payload is 00 2F 01 61 63 DD 01, seven bytes, so the packet starts with 07.
std::string java_handshake(std::string_view host, std::uint16_t port) {
  std::string payload;
  payload.reserve(64);
  payload.push_back('\x00');
  payload.push_back('\x2F');  // protocol 47: every server answers the status of an old client
  write_varint(payload, static_cast<std::int32_t>(host.size()));
  payload.append(host);
  payload.push_back(static_cast<char>(port >> 8));
  payload.push_back(static_cast<char>(port & 0xFF));
  payload.push_back('\x01');
  std::string packet;
  // Five bytes are the longest a VarInt can be, so appending does not allocate again.
  packet.reserve(payload.size() + 5);
  write_varint(packet, static_cast<std::int32_t>(payload.size()));
  packet.append(payload);
  return packet;
}

// Takes the bytes received so far and reads from the outside in: packet length, packet id, JSON
// length, text. Each step starts at the position the previous one returned, and the first problem
// decides the error.
StatusResult<DecodedResponse> decode_java_status_response(std::string_view bytes,
                                                          std::chrono::system_clock::time_point start) {
  auto length = read_varint(bytes, 0);
  if (!length) return fail(protocol("Failed to read packet length: " + length.error()));
  // A negative length would turn into a huge size in the cast, so it is refused first; the cap
  // also keeps the sum below from overflowing.
  if (length->first < 0 || static_cast<std::size_t>(length->first) > kMaxPacketSize) {
    return fail(protocol("Status response exceeds the packet limit"));
  }
  // The end includes the prefix itself: a length of 5 in a one-byte prefix needs 6 bytes in all.
  // Fewer are an error, more are not.
  const std::size_t packet_end = length->second + static_cast<std::size_t>(length->first);
  if (bytes.size() < packet_end) {
    return fail(protocol("Incomplete packet: expected " + std::to_string(packet_end) + ", got " +
                         std::to_string(bytes.size())));
  }
  auto id = read_varint(bytes, length->second);
  if (!id) return fail(protocol("Failed to read packet ID: " + id.error()));
  if (id->first != 0) return fail(protocol("Unexpected packet ID: " + std::to_string(id->first)));
  auto json_length = read_varint(bytes, id->second);
  if (!json_length) return fail(protocol("Failed to read JSON length: " + json_length.error()));
  const std::size_t pos = json_length->second;
  // pos cannot exceed the size, since read_varint only steps over bytes that exist, so the
  // subtraction does not wrap around.
  if (json_length->first < 0 || bytes.size() - pos < static_cast<std::size_t>(json_length->first)) {
    return fail(protocol("JSON data truncated"));
  }
  const std::string_view text = bytes.substr(pos, static_cast<std::size_t>(json_length->first));
  // Checked before parsing so that bad encoding gets its own kind of error, with the raw text kept
  // in the error's last field.
  if (!olvex::utils::is_valid_utf8(text)) return fail(StatusError{StatusErrorKind::Utf8, {}, std::string(text)});
  auto json = olvex::json::parse(text);
  if (!json) return fail(StatusError{StatusErrorKind::Json, json.error().to_string(), {}});
  // Measured after parsing, so the figure includes the decoding done here as well as the network
  // time since start.
  auto latency = elapsed_since_start(start);
  if (!latency) return fail(std::move(latency).error());
  return DecodedResponse{std::move(*json), *latency};
}

StatusResult<BedrockStatus> read_bedrock_pong(std::string_view datagram) {
  // A datagram of exactly the offset's size passes, but its empty text is then refused by
  // parse_bedrock_status.
  if (datagram.size() < kBedrockTextOffset) return olvex::utils::fail(protocol("Response too short"));
  // The text runs to the end of the datagram, whatever its length field says.
  return parse_bedrock_status(olvex::utils::utf8_lossy(datagram.substr(kBedrockTextOffset)));
}

// Milliseconds since start, as a fraction. It uses the wall clock, so start must come from the
// same clock, and a clock set back in between gives an error instead of a negative time.
StatusResult<double> elapsed_since_start(std::chrono::system_clock::time_point start) {
  const auto now = std::chrono::system_clock::now();
  if (now < start) return olvex::utils::fail(StatusError{StatusErrorKind::Protocol, "Time error", {}});
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Whole seconds and the remaining nanoseconds are converted apart: 1.25 seconds are 1 plus
  // 250000000 / 1e9, times 1000, which is 1250.0.
  return (static_cast<double>(seconds.count()) + static_cast<double>((elapsed - seconds).count()) / 1e9) * 1000.0;
}

}  // namespace mc_server_status
