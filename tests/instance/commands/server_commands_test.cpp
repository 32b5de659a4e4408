/*
 * Runs the list, add and delete commands for saved servers against a real servers.dat in a
 * temporary folder, then decodes the file again to see what was stored. Adding and deleting are
 * plain calls that take the file's path, while listing is a coroutine that the fixture's runtime
 * drives to its end. Listing can also ask for online statuses through a query function passed in
 * by the test, so the status test supplies its own answers and counts the calls. The remaining
 * cases pin how absent, compressed and empty files are reported.
 */
#include "instance/commands/server_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/nbt/compression.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
namespace ms = mc_server_status;
using namespace std::string_literals;

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ServerCommands : ::testing::Test {
  test::TempDir tmp;
  // Must stay declared after tmp, because members are initialised in declaration order and this
  // initializer reads tmp.
  fs::path path = tmp.path() / "servers.dat";
  std::unique_ptr<runtime::Runtime> rt = std::move(runtime::Runtime::create().value());

  // Two results are nested here: the outer one from block_on is unwrapped, and the command's own
  // is returned so that tests can look at its error.
  utils::Result<ServerList, utils::OlvexError> list(std::optional<fs::path> file, bool query_online,
                                                    StatusQueryFn query = {}) {
    return std::move(rt->block_on(list_game_servers(std::move(file), query_online, std::move(query))).value());
  }
  // Decodes the file afresh on every call, so an assertion sees what the last edit wrote. The file
  // must be readable at that point.
  ServerList on_disk() { return std::move(helpers::server::read_servers_dat(path).value()); }
};

TEST_F(ServerCommands, AddAndDeleteOnAMissingFile) {
  EXPECT_TRUE(list(path, false)->empty());
  ASSERT_TRUE(delete_game_server(path, "x"));
  // Deleting from an absent file still creates one. The bytes are a compound tag with an empty
  // name, a list tag named by its 7-byte length and "servers", then the element type 0, a
  // four-byte count of 0 and the end tag. The s suffix keeps the embedded zero bytes, which would
  // otherwise end the literal.
  EXPECT_EQ(*utils::read_file(path), "\x0A\0\0\x09\0\x07servers\0\0\0\0\0\0"s);
  fs::remove(path);
  ASSERT_TRUE(add_game_server(path, "mc.example.org", "Example"));
  ASSERT_EQ(on_disk().size(), 1u);
  EXPECT_EQ(on_disk()[0].name, "Example");
  // With no path at all both edits fail, whereas listing answers with an empty list.
  EXPECT_EQ(add_game_server(std::nullopt, "a", "b").error().message, "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_EQ(delete_game_server(std::nullopt, "a").error().message, "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_TRUE(list(std::nullopt, true)->empty());
}

TEST_F(ServerCommands, EditsOfTheRealListKeepOrderIconsAndHiddenEntries) {
  write_bytes(path, test::read_data_file("nbt/servers-7-entries.dat"));
  const ServerList before = on_disk();
  ASSERT_TRUE(add_game_server(path, "new.example:25565", "New"));
  ServerList after = on_disk();
  ASSERT_EQ(after.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(after[i].ip, before[i].ip);
    EXPECT_EQ(after[i].icon_src, before[i].icon_src);
  }
  EXPECT_EQ(after[7].ip, "new.example:25565");
  // The address alone makes a duplicate: the name given here is different.
  EXPECT_EQ(add_game_server(path, before[2].ip, "again").error().message, "DUPLICATE_SERVER");
  // Case and an explicit default port make another address.
  EXPECT_TRUE(add_game_server(path, "NEW.example:25565", "Upper"));
  EXPECT_TRUE(add_game_server(path, "new.example", "No port"));
  ASSERT_TRUE(delete_game_server(path, "new.example:25565"));
  after = on_disk();
  // Seven original entries plus "New", "Upper" and "No port" make ten, and one deletion leaves
  // nine.
  EXPECT_EQ(after.size(), 9u);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& s) { return s.ip == "new.example:25565"; }));

  // A hidden entry is not listed but still counts for both edits.
  ServerList hidden = after;
  hidden[0].hidden = true;
  hidden.push_back(hidden[1]);  // the same address twice, as the game may write it
  // Encoded directly, since add_game_server would refuse the repeated address.
  write_bytes(path, *helpers::server::encode_servers_dat(hidden));
  auto listed = list(path, false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), hidden.size() - 1);
  EXPECT_NE((*listed)[0].ip, hidden[0].ip);
  EXPECT_EQ(add_game_server(path, hidden[0].ip, "x").error().message, "DUPLICATE_SERVER");
  // One delete removes both entries of the address, taking ten down to eight; the hidden entry's
  // removal below leaves seven.
  ASSERT_TRUE(delete_game_server(path, hidden[1].ip));
  EXPECT_EQ(on_disk().size(), hidden.size() - 2);
  ASSERT_TRUE(delete_game_server(path, hidden[0].ip));
  EXPECT_EQ(on_disk().size(), hidden.size() - 3);
}

TEST_F(ServerCommands, UnreadableFiles) {
  const std::string gzip = nbt::compress(test::read_data_file("nbt/servers-prism-instance.dat"), nbt::Compression::Gzip);
  write_bytes(path, gzip);
  EXPECT_EQ(list(path, false).error().message, "SERVER_NBT_READ_ERROR");
  EXPECT_EQ(add_game_server(path, "a", "b").error().message, "NBT tree does not start with a valid root tag.");
  EXPECT_EQ(delete_game_server(path, "a").error().message, "NBT tree does not start with a valid root tag.");
  // A failed edit must leave the file's bytes as they were.
  EXPECT_EQ(*utils::read_file(path), gzip);
  // An empty file is an error, unlike an absent one, which counts as an empty list.
  write_bytes(path, "");
  EXPECT_EQ(add_game_server(path, "a", "b").error().message, "failed to fill whole buffer");
}

TEST_F(ServerCommands, StatusesAreWrittenIntoTheVisibleEntries) {
  ServerList servers(4);
  servers[0].ip = "up";
  servers[0].icon_src = "stored";
  servers[1].ip = "down";
  servers[2].ip = "up";  // the second entry of an address keeps isQueried false
  servers[3].ip = "plain";
  servers[3].icon_src = "kept";
  write_bytes(path, *helpers::server::encode_servers_dat(servers));
  // Held by shared pointer because the query is passed by value to two listings, and the copies
  // must count into the same number.
  auto calls = std::make_shared<std::atomic<int>>(0);
  StatusQueryFn query = [calls](std::string address, ms::QueryOptions options,
                                bool bedrock) -> boost::asio::awaitable<ms::StatusResult<ms::ServerStatus>> {
    calls->fetch_add(1);
    EXPECT_EQ(options.timeout, std::chrono::seconds(5));
    EXPECT_EQ(options.max_concurrent, 10u);
    EXPECT_EQ(options.srv_servers, utils::addresses::endpoints().srv_dns_servers);
    EXPECT_FALSE(bedrock);
    if (address == "down") {
      co_return utils::fail(ms::StatusError{ms::StatusErrorKind::Protocol, "No response from server", {}});
    }
    ms::JavaStatus status;
    // A negative player count is there to be clamped: -4 is expected to come out as 0 below.
    status.players_online = address == "up" ? -4 : 2;
    status.players_max = 10;
    status.description = "hi " + address;
    if (address == "up") status.favicon = "data:image/png;base64,QUJD";
    ms::ServerStatus answer;
    answer.details = std::move(status);
    co_return answer;
  };
  auto quiet = list(path, false, query);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(calls->load(), 0);
  EXPECT_FALSE((*quiet)[0].is_queried);

  auto listed = list(path, true, query);
  ASSERT_TRUE(listed);
  // Both entries of "up" are queried, although just the first receives the answer.
  EXPECT_EQ(calls->load(), 4);
  const auto& up = (*listed)[0];
  EXPECT_TRUE(up.is_queried && up.online);
  EXPECT_EQ(up.players_online, 0u);
  EXPECT_EQ(up.players_max, 10u);
  // A favicon in the answer replaces the stored icon; "plain" answers without one and so keeps its
  // own.
  EXPECT_EQ(up.icon_src, "data:image/png;base64,QUJD");
  EXPECT_TRUE((*listed)[1].is_queried);
  EXPECT_FALSE((*listed)[1].online);
  EXPECT_FALSE((*listed)[2].is_queried);
  EXPECT_EQ((*listed)[3].icon_src, "kept");
  EXPECT_EQ((*listed)[3].description, "hi plain");
  EXPECT_EQ(*codec::encode_compact((*listed)[1]),
            R"({"iconSrc":"","ip":"down","name":"","hidden":false,"description":"","isQueried":true,)"
            R"("playersOnline":0,"playersMax":0,"online":false})");
}

}  // namespace
}  // namespace olvex::instance::commands
