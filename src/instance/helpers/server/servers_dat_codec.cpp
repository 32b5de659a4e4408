/*
 * Turns the bytes of a server list into entries and back. Decoding is one forward pass: a single
 * Reader goes by reference from decode_servers_dat through read_server_list to read_entry, each
 * consuming its own part, and the first error ends the whole decode. Tags of an entry that are not
 * understood travel as raw bytes in kept_tags, which encode_servers_dat puts back unchanged.
 */
#include "instance/helpers/server/servers_dat.hpp"

#include <optional>

#include "utils/nbt/reader.hpp"
#include "utils/nbt/writer.hpp"

namespace olvex::instance::helpers::server {
namespace {

namespace tag = nbt::tag;
using utils::NbtError;

constexpr std::string_view kServersKey = "servers";

utils::Result<void, NbtError> read_string_field(nbt::Reader& reader, std::uint8_t kind, std::string_view key,
                                                bool& seen, std::string& out) {
  // A flag rather than a test for empty text, because an empty string is a valid value and a
  // second tag after it is still a duplicate.
  if (seen) return utils::fail(nbt::duplicate_field(key));
  if (kind != tag::String) return utils::fail(NbtError::tag_type_mismatch(tag::String, kind));
  seen = true;
  OLVEX_TRY(out, reader.text());
  return utils::ok;
}

utils::Result<GameServerInfo, NbtError> read_entry(nbt::Reader& reader) {
  GameServerInfo info;
  bool seen_ip = false, seen_name = false, seen_icon = false, seen_hidden = false;
  OLVEX_CHECK(reader.enter());
  while (true) {
    // Taken before the kind byte, so that the slice kept for an unknown key is a whole named tag.
    // A Byte tag named "x" gives 1 byte of kind, 2 of name length, 1 of name and 1 of value: 5
    // bytes.
    const std::size_t start = reader.position();
    OLVEX_TRY(const std::uint8_t kind, reader.kind());
    if (kind == tag::End) break;
    OLVEX_TRY(const std::string key, reader.text());
    if (key == "ip") {
      OLVEX_CHECK(read_string_field(reader, kind, key, seen_ip, info.ip));
    } else if (key == "name") {
      OLVEX_CHECK(read_string_field(reader, kind, key, seen_name, info.name));
    } else if (key == "icon") {
      OLVEX_CHECK(read_string_field(reader, kind, key, seen_icon, info.icon_src));
    } else if (key == "hidden") {
      if (seen_hidden) return utils::fail(nbt::duplicate_field(key));
      if (kind != tag::Byte) return utils::fail(NbtError::tag_type_mismatch(tag::Byte, kind));
      seen_hidden = true;
      OLVEX_TRY(const std::int8_t value, reader.i8());
      info.hidden = value != 0;
    } else {
      OLVEX_CHECK(reader.skip(kind));
      info.kept_tags.append(reader.data().substr(start, reader.position() - start));
    }
  }
  reader.leave();
  // Only these two are required. Without "icon" or "hidden" the entry keeps the values a new
  // GameServerInfo starts with.
  if (!seen_ip) return utils::fail(nbt::missing_field("ip"));
  if (!seen_name) return utils::fail(nbt::missing_field("name"));
  return info;
}

utils::Result<ServerList, NbtError> read_server_list(nbt::Reader& reader, std::uint8_t kind) {
  if (kind != tag::List) return utils::fail(NbtError::tag_type_mismatch(tag::List, kind));
  OLVEX_TRY(const auto header, reader.list_header());
  ServerList servers;
  // Tested before the element kind, since an empty list need not name Compound: encode_servers_dat
  // itself writes End for one.
  if (header.count == 0) return servers;
  if (header.element_kind != tag::Compound) {
    return utils::fail(NbtError::tag_type_mismatch(tag::Compound, header.element_kind));
  }
  servers.reserve(static_cast<std::size_t>(header.count));
  for (std::int32_t i = 0; i < header.count; ++i) {
    OLVEX_TRY(auto entry, read_entry(reader));
    servers.push_back(std::move(entry));
  }
  return servers;
}

}  // namespace

utils::Result<ServerList, NbtError> decode_servers_dat(std::string_view bytes) {
  nbt::Reader reader(bytes);
  // Any first byte but a Compound kind, an invalid one included, is no root tag.
  OLVEX_TRY(const std::int8_t first, reader.i8());
  const auto root_kind = static_cast<std::uint8_t>(first);
  if (root_kind != tag::Compound) return utils::fail(NbtError::of_kind(utils::NbtErrorKind::MissingRootTag));
  OLVEX_TRY(const std::string root_name, reader.text());
  (void)root_name;
  OLVEX_CHECK(reader.enter());
  // Empty until the key is met, which tells a file without "servers" (an error) from one whose
  // list has no entries (a valid, empty result).
  std::optional<ServerList> servers;
  while (true) {
    OLVEX_TRY(const std::uint8_t kind, reader.kind());
    if (kind == tag::End) break;
    OLVEX_TRY(const std::string key, reader.text());
    if (key != kServersKey) {
      // Other tags of the root are passed over and not kept, unlike those inside an entry.
      OLVEX_CHECK(reader.skip(kind));
      continue;
    }
    if (servers) return utils::fail(nbt::duplicate_field(kServersKey));
    OLVEX_TRY(auto list, read_server_list(reader, kind));
    servers = std::move(list);
  }
  if (!servers) return utils::fail(nbt::missing_field(kServersKey));
  return std::move(*servers);
}

utils::Result<std::string, NbtError> encode_servers_dat(const ServerList& servers) {
  nbt::Writer w;
  w.begin_root("");
  w.tag(tag::List, kServersKey);
  w.list_header(servers.empty() ? tag::End : tag::Compound, static_cast<std::int32_t>(servers.size()));
  for (const GameServerInfo& server : servers) {
    w.string_entry("ip", server.ip);
    if (!server.icon_src.empty()) w.string_entry("icon", server.icon_src);
    w.string_entry("name", server.name);
    w.byte_entry("hidden", server.hidden ? 1 : 0);
    // These bytes already carry their kinds and names, so they go in without a header, and before
    // end() closes the entry. read_entry never puts the four known keys among them, so decoded
    // entries gain no duplicates.
    w.raw(server.kept_tags);
    w.end();
  }
  w.end();
  return std::move(w).finish();
}

}  // namespace olvex::instance::helpers::server
