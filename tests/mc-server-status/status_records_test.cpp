// The records read from servers' answers, the address split, the VarInt framing and the
// decoding of a status response, without any network.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "mc-server-status/server_status.hpp"
#include "utils/json/value.hpp"

namespace mc_server_status {
namespace {

// Turns a JSON literal into the record under test. The text must be well-formed JSON, because
// value() is called on the parse result before the deserializer sees anything; a document of the
// wrong shape is fine.
JavaStatus read(std::string_view text) { return server_status_json_deserialize(olvex::json::parse(text).value()); }

TEST(StatusRecords, AStandardDocumentFillsItsFiveFieldsOnly) {
  const auto s = read(R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":20,"online":3},)"
                      R"("description":"Hello"})");
  EXPECT_EQ(s.version_name, "1.20.1");
  EXPECT_EQ(s.protocol, 763);
  EXPECT_EQ(s.players_online, 3);
  EXPECT_EQ(s.players_max, 20);
  EXPECT_EQ(s.description, "Hello");
  // An absent field stays an unset optional instead of becoming an empty string or list, so a
  // single set one among the seven makes this fail.
  EXPECT_FALSE(s.sample || s.favicon || s.map || s.gamemode || s.software || s.plugins || s.mods);
  EXPECT_TRUE(s.raw.is_object());
}

TEST(StatusRecords, DescriptionForms) {
  // An object's own "text" is used alone and "extra" is never joined to it. An empty "text" counts
  // as present and stays empty; only a missing text or an unsupported kind of value gives the
  // default.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"description":"plain"})", "plain"},
      {R"({"description":{"text":"top","extra":[{"text":"more"}]}})", "top"},
      {R"({"description":{"extra":[{"text":"only extra"}]}})", "No description"},
      {R"({"description":{"text":""}})", ""},
      {R"({"description":["a"]})", "No description"},
      {R"({"description":5})", "No description"},
      {R"({})", "No description"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(read(json).description, text) << json;
}

TEST(StatusRecords, IntegerRule) {
  // A number counts only when written as a plain integer that fits 64 signed bits. 1e2 equals 100
  // but still reads as 0, and one past the maximum gives 0 instead of being clamped. The last case
  // has no object to look inside.
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"players":{"online":1.5}})", 0},
      {R"({"players":{"online":1e2}})", 0},
      {R"({"players":{"online":-7}})", -7},
      {R"({"players":{"online":9223372036854775807}})", std::numeric_limits<std::int64_t>::max()},
      {R"({"players":{"online":9223372036854775808}})", 0},
      {R"({"players":{"online":"5"}})", 0},
      {R"({"players":3})", 0},
  };
  for (const auto& [json, value] : cases) EXPECT_EQ(read(json).players_online, value) << json;
  EXPECT_EQ(read(R"({"version":{"name":5}})").version_name, "Unknown");
}

TEST(StatusRecords, ListsKeepTheirGoodEntries) {
  // Bad entries are dropped one by one without losing the list. A sample needs both name and id,
  // so "b" and 7 go. A plugin needs only its name: version 2 is no string, so "q" stays without a
  // version. The second mod has neither the key spelled "modid" nor a version.
  const auto s = read(R"({"players":{"sample":[{"name":"a","id":"1"},{"name":"b"},7]},)"
                      R"("plugins":[{"name":"p"},{"name":"q","version":2},{"version":"1"}],)"
                      R"("mods":[{"modid":"m","version":"1.0"},{"modId":"x"}],"map":"world","gamemode":3})");
  ASSERT_TRUE(s.sample);
  EXPECT_EQ(*s.sample, (std::vector<PlayerSample>{{"a", "1"}}));
  ASSERT_TRUE(s.plugins);
  EXPECT_EQ(*s.plugins, (std::vector<PluginInfo>{{"p", std::nullopt}, {"q", std::nullopt}}));
  ASSERT_TRUE(s.mods);
  EXPECT_EQ(*s.mods, (std::vector<ModInfo>{{"m", "1.0"}}));
  EXPECT_EQ(s.map, "world");
  EXPECT_FALSE(s.gamemode);
  // An empty array still gives a set optional holding an empty list, while a value that is no
  // array leaves the optional unset. Callers can tell the two apart.
  EXPECT_TRUE(read(R"({"players":{"sample":[]}})").sample->empty());
  EXPECT_FALSE(read(R"({"players":{"sample":{}}})").sample);
}

TEST(StatusRecords, ADocumentThatIsNoObjectGivesTheDefaults) {
  for (const char* json : {"[1,2]", "\"text\"", "null"}) {
    const auto s = read(json);
    EXPECT_EQ(s.version_name, "Unknown");
    EXPECT_EQ(s.players_max, 0);
    EXPECT_EQ(s.description, "No description");
    EXPECT_FALSE(s.sample || s.favicon || s.plugins);
    // The raw value keeps whatever was parsed, even when no field could be read from it.
    EXPECT_EQ(s.raw, olvex::json::parse(json).value());
  }
}

TEST(StatusRecords, BedrockPieces) {
  // Six pieces are the fewest accepted. Later plain fields become empty strings, whereas the two
  // extras are optionals and stay unset.
  auto six = parse_bedrock_status("MCPE;Hello;589;1.20.0;2;10");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->edition, "MCPE");
  EXPECT_EQ(six->players_max, "10");
  EXPECT_EQ(six->server_id, "");
  EXPECT_FALSE(six->extra_1 || six->extra_2);

  // The closing semicolon opens a thirteenth, empty piece: "l" is the twelfth, and extra_1 is set
  // but empty rather than unset.
  auto thirteen = parse_bedrock_status("a;b;c;d;e;f;g;h;i;j;k;l;");
  ASSERT_TRUE(thirteen);
  EXPECT_EQ(thirteen->port_v6, "l");
  EXPECT_EQ(thirteen->extra_1, "");
  EXPECT_FALSE(thirteen->extra_2);

  // Each piece is its own index, so the expectations show the positions directly: 12 and 13 fill
  // the extras, and 14 and 15 are still found in raw.
  auto sixteen = parse_bedrock_status("0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15");
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->extra_1, "12");
  EXPECT_EQ(sixteen->extra_2, "13");
  EXPECT_EQ(sixteen->raw, "0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15");

  // Five pieces are one short of the minimum, and an empty answer is refused with the same error.
  for (const char* bad : {"a;b;c;d;e", ""}) {
    auto refused = parse_bedrock_status(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StatusErrorKind::Protocol);
    EXPECT_EQ(refused.error().message, "Invalid Bedrock response");
  }
}

TEST(StatusAddresses, SplitForms) {
  struct Case {
    const char* text;
    SplitAddress split;
  };
  // The last value of each split tells whether the text itself named a port, which keeps
  // "host:25565" distinct from a bare "host". A plus sign, port 0 and an empty host are accepted,
  // brackets are removed, and an unbracketed IPv6 address is not cut at its last colon.
  const Case good[] = {
      {"mc.example.org", {"mc.example.org", 25565, false}},
      {"mc.example.org:+25565", {"mc.example.org", 25565, true}},
      {"mc.example.org:0", {"mc.example.org", 0, true}},
      {"", {"", 25565, false}},
      {":25566", {"", 25566, true}},
      {"[::1]:7", {"::1", 7, true}},
      {"[::1]", {"::1", 25565, false}},
      {"2001:db8::1", {"2001:db8::1", 25565, false}},
  };
  for (const auto& c : good) {
    auto split = split_server_address(c.text, kJavaDefaultPort);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // good split.
    ASSERT_TRUE(split) << c.text << ": " << split.error().message;
    EXPECT_EQ(*split, c.split) << c.text;
  }
  EXPECT_EQ(split_server_address("pe.example", kBedrockDefaultPort)->port, 19132);
  // The message depends on how the number fails: nothing after the colon, a value above 65535, or
  // a character that is no digit. A minus sign and a lone plus fall in the last group, and so do
  // faulty brackets.
  const std::pair<const char*, const char*> bad[] = {
      {"a:", "cannot parse integer from empty string"},
      {"a:70000", "number too large to fit in target type"},
      {"a:-1", "invalid digit found in string"},
      {"a:+", "invalid digit found in string"},
      {"a:-", "invalid digit found in string"},
      {"a: 1", "invalid digit found in string"},
      {"a:1:2", "invalid digit found in string"},
      {"[::1", "invalid digit found in string"},
      {"[::1]x", "invalid digit found in string"},
  };
  for (const auto& [text, message] : bad) {
    auto split = split_server_address(text, kJavaDefaultPort);
    ASSERT_FALSE(split) << text;
    EXPECT_EQ(split.error().kind, StatusErrorKind::InvalidPort);
    EXPECT_EQ(split.error().message, message) << text;
  }
}

TEST(StatusFraming, VarInts) {
  // The values sit at the edges of the seven-bit groups: 127 is the last one-byte value, 128 the
  // first of two bytes, 2097151 the last of three. -1 is written as its 32-bit pattern and needs
  // five bytes.
  for (const std::int32_t value : {0, 1, 127, 128, 300, 2097151, std::numeric_limits<std::int32_t>::max(), -1}) {
    std::string bytes;
    write_varint(bytes, value);
    auto back = read_varint(bytes, 0);
    ASSERT_TRUE(back) << value;
    EXPECT_EQ(back->first, value);
    // The second value is the offset just past the VarInt, which equals the length here because
    // reading began at 0.
    EXPECT_EQ(back->second, bytes.size());
  }
  EXPECT_EQ(read_varint("\x80\x80", 0).error(), "failed to fill whole buffer");
  // Five bytes that all announce a successor still count as cut short; only a sixth byte turns the
  // error into "too big".
  EXPECT_EQ(read_varint("\xFF\xFF\xFF\xFF\xFF", 0).error(), "failed to fill whole buffer");
  EXPECT_EQ(read_varint("\xFF\xFF\xFF\xFF\xFF\x01", 0).error(), "VarInt too big");
  // A fifth byte adds its whole value at shift 28: bits past the 32nd are lost.
  EXPECT_EQ(read_varint(std::string("\x80\x80\x80\x80\x7F", 5), 0)->first, static_cast<std::int32_t>(0xF0000000u));
}

TEST(StatusFraming, TheHandshakeAsSent) {
  // 0x0F counts the 15 bytes after it: three before the host, nine of host and three after. The
  // port is big-endian, 0x63DD being 25565. Explicit lengths keep the zero byte from ending the
  // literal early.
  const std::string expected = std::string("\x0F\x00\x2F\x09", 4) + "127.0.0.1" + std::string("\x63\xDD\x01", 3);
  EXPECT_EQ(java_handshake("127.0.0.1", 25565), expected);
  EXPECT_EQ(kStatusRequest, std::string_view("\x01\x00", 2));
}

TEST(StatusFraming, TheBedrockPingAsSent) {
  const std::string ping = bedrock_ping(1704067200000);
  // One leading byte, eight of time, sixteen fixed and eight closing zeros make 33. The time is
  // the argument as a big-endian 64-bit number, 0x18CC251F400.
  ASSERT_EQ(ping.size(), 33u);
  EXPECT_EQ(ping.substr(0, 9), std::string("\x01\x00\x00\x01\x8C\xC2\x51\xF4\x00", 9));
  EXPECT_EQ(ping.substr(9, 16), std::string("\x00\xFF\xFF\x00\xFE\xFE\xFE\xFE\xFD\xFD\xFD\xFD\x12\x34\x56\x78", 16));
  EXPECT_EQ(ping.substr(25), std::string(8, '\0'));
}

// Frames a body as it goes over the wire. The prefix counts the body only, not its own bytes.
std::string packet(std::string_view body) {
  std::string out;
  write_varint(out, static_cast<std::int32_t>(body.size()));
  return out.append(body);
}

// Builds the body of a response: packet id, JSON length in bytes, then the JSON. The id can be
// changed to provoke the refusal of an unexpected packet.
std::string status_body(std::string_view json, std::int32_t id = 0) {
  std::string body;
  write_varint(body, id);
  write_varint(body, static_cast<std::int32_t>(json.size()));
  return body.append(json);
}

TEST(StatusDecoding, ResponsesAndTheirFailures) {
  const auto start = std::chrono::system_clock::now();
  // Bytes after the announced packet length are ignored, not treated as an error.
  auto good = decode_java_status_response(packet(status_body(R"({"players":{"max":5}})")) + "trailing", start);
  ASSERT_TRUE(good);
  EXPECT_EQ(server_status_json_deserialize(good->json).players_max, 5);
  EXPECT_GE(good->latency_ms, 0.0);

  // A JSON length of -1 must be refused as truncated data and not turned into a huge unsigned
  // size.
  std::string negative_json;
  write_varint(negative_json, 0);
  write_varint(negative_json, -1);
  negative_json += "{}";
  // The id and the JSON length take one byte each, so the body is 119 bytes and the packet 120
  // with its prefix. The message below counts that prefix in both of its numbers.
  std::string sixty = packet(status_body(std::string(117, ' ')));
  ASSERT_EQ(sixty.size(), 120u);
  sixty.resize(60);
  // Each message names the step that failed. The third-last kind of cut matters: in "\x00\x05{}"
  // only three bytes are kept, so five bytes are promised and one is there. The oversized packet
  // is refused before its id is read, or its first 'x' would give "Unexpected packet ID: 120".
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6), "Failed to read packet length: VarInt too big"},
      {sixty, "Incomplete packet: expected 120, got 60"},
      {packet(status_body("{}", 1)), "Unexpected packet ID: 1"},
      {packet(std::string("\x00\x05{}", 3)), "JSON data truncated"},
      {packet(negative_json), "JSON data truncated"},
      {packet(std::string("\x80", 1)), "Failed to read packet ID: failed to fill whole buffer"},
      {packet(std::string("\x00", 1)), "Failed to read JSON length: failed to fill whole buffer"},
      {packet(std::string(3000000, 'x')), "Status response exceeds the packet limit"},
  };
  for (const auto& [bytes, message] : cases) {
    auto decoded = decode_java_status_response(bytes, start);
    ASSERT_FALSE(decoded) << message;
    EXPECT_EQ(decoded.error().kind, StatusErrorKind::Protocol);
    EXPECT_EQ(decoded.error().message, message);
  }
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue. The error carries the JSON bytes
  // without the framing.
  auto utf8 = decode_java_status_response(packet(status_body("{\"a\":\"\xC3\x28\"}")), start);
  ASSERT_FALSE(utf8);
  EXPECT_EQ(utf8.error().kind, StatusErrorKind::Utf8);
  EXPECT_EQ(utf8.error().bytes, "{\"a\":\"\xC3\x28\"}");
  auto json = decode_java_status_response(packet(status_body("not json")), start);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind, StatusErrorKind::Json);
  // A start later than the present would make the latency negative, so even a well-formed answer
  // is refused.
  auto future = decode_java_status_response(packet(status_body("{}")), start + std::chrono::hours(1));
  ASSERT_FALSE(future);
  EXPECT_EQ(future.error().message, "Time error");
}

}  // namespace
}  // namespace mc_server_status
