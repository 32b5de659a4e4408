// A whole enrichment run through the lookups installed at set-up, against the loopback fakes
// of the platforms and of the mirror's translation service: the exact requests of both steps,
// with the file's real CurseForge fingerprint, and the two events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_enrichment.hpp"
#include "resource/helpers/hashing.hpp"
#include "resource/helpers/local_mods/mod_lookups.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace olvex::resource::helpers::local_mods {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;

// Gives the enrichment its managed translation state and the real lookups, and collects the update
// events it emits as compact JSON texts, so a test can compare whole payloads.
class EnrichmentThroughFakesTest : public testing::PlatformFakesTest {
 protected:
  EnrichmentThroughFakesTest() {
    // The state has to be emplaced before the next line can fetch it. Its data directory lies in
    // the temporary one, where the test later reads the saved translations back.
    handle().managed().emplace<mods::ManagedLocalModTranslations>();
    handle().state<mods::ManagedLocalModTranslations>().data_dir = tmp_.path() / "data";
    install_local_mod_lookups(handle());
    // Other messages and other events are dropped here. The lock is needed because an event can
    // arrive while the test is polling events().
    handle().subscribe([this](const shell::OutgoingMessage& message) {
      const auto* event = std::get_if<shell::EmittedEvent>(&message);
      if (event == nullptr || event->event != "olvex:local-mod-updates") return;
      std::scoped_lock lock(mutex_);
      events_.push_back(json::to_compact_string(event->payload));
    });
  }
  std::vector<std::string> events() {
    // Returns a copy made under the lock, so the caller can compare it while further events come
    // in.
    std::scoped_lock lock(mutex_);
    return events_;
  }
  std::string body_of(const test::http::TestServer& server, const std::string& path) {
    // Gives the body of the first request to the path. The text for a path that was not asked
    // makes a failed comparison readable.
    for (const auto& request : server.requests()) {
      if (request.path == path) return request.body;
    }
    return "(not asked)";
  }

  test::TempDir tmp_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(EnrichmentThroughFakesTest, BothStepsAskTheirSourcesAndSendTheirEvents) {
  const fs::path a = tmp_.path() / "a.jar", b = tmp_.path() / "b.jar";
  std::ofstream(a, std::ios::binary) << "the first mod's bytes";
  std::ofstream(b, std::ios::binary) << "the second mod's bytes\n with blanks";
  // The expected digests come from the test support code, so they check the product's SHA-1
  // independently. The fingerprint below does use the product's own function.
  const std::string sha_a = test::sha1_hex("the first mod's bytes");
  const std::string sha_b = test::sha1_hex("the second mod's bytes\n with blanks");
  const std::uint32_t fingerprint_b = curseforge_file_fingerprint(b).value();

  // The replies split the two files. Official Modrinth knows only the first, and the mirror's
  // Modrinth answers with nothing for the second, so the second goes on to the CurseForge step.
  // There the fingerprint leads to mod 987654, the mod to its record, and the translation service
  // has no entry for it.
  modrinth.route("/v2/version_files", json_reply("{\"" + sha_a + R"(":{"project_id":"EnrichPA"}})"));
  modrinth.route("/v2/projects", json_reply(R"([{"id":"EnrichPA","slug":"enrich-a","project_type":"mod"}])"));
  mirror.route("/modrinth/v2/version_files", json_reply("{}"));
  mirror.route("/translate/modrinth", json_reply(R"([{"project_id":"EnrichPA","translated":"甲"}])"));
  mirror.route("/curseforge/v1/fingerprints",
               json_reply(R"({"data":{"exactMatches":[{"file":{"id":1,"modId":987654,"fileFingerprint":)" +
                          std::to_string(fingerprint_b) + "}}]}}"));
  mirror.route("/curseforge/v1/mods", json_reply(R"({"data":[{"id":987654,"slug":"enrich-b","classId":6}]})"));
  mirror.route("/translate/curseforge", json_reply("[]"));

  mods::start_local_mod_enrichment(handle(), "inst", {a, b});
  // The enrichment runs in the background, so the test polls until both events have come.
  ASSERT_TRUE(test::eventually([&] { return events().size() >= 2; }, std::chrono::seconds(30)));
  const std::string head = R"({"instanceId":"inst","mods":[{"filePath":")";
  // One event per step, Modrinth first. The second file has no translation, yet its event is sent
  // all the same, with null in both fields.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          head + a.string() + R"(","translatedName":null,"translatedDescription":"甲"}]})",
                          head + b.string() + R"(","translatedName":null,"translatedDescription":null}]})"}));

  // The official source is asked for both digests and the mirror only for the one still open. The
  // first file is settled by then, so its fingerprint must not appear in the CurseForge request
  // below.
  EXPECT_EQ(body_of(modrinth, "/v2/version_files"), R"({"algorithm":"sha1","hashes":[")" + sha_a + R"(",")" + sha_b + R"("]})");
  EXPECT_EQ(body_of(mirror, "/modrinth/v2/version_files"), R"({"algorithm":"sha1","hashes":[")" + sha_b + R"("]})");
  EXPECT_EQ(body_of(mirror, "/translate/modrinth"), R"({"project_ids":["EnrichPA"]})");
  EXPECT_EQ(body_of(mirror, "/curseforge/v1/fingerprints"), "{\"fingerprints\":[" + std::to_string(fingerprint_b) + "]}");
  EXPECT_EQ(body_of(mirror, "/curseforge/v1/mods"), R"({"modIds":[987654],"filterPcOnly":false})");
  EXPECT_EQ(body_of(mirror, "/translate/curseforge"), R"({"modids":[987654]})");
  // Without an API key the official CurseForge API is never asked.
  EXPECT_TRUE(curseforge.requests().empty());

  // The translation service answered "none" for the CurseForge mod: that is kept too.
  const fs::path file = tmp_.path() / "data" / "local_mod_translations.json";
  // The file may be saved after the second event was sent, so its content is polled for too. The
  // second file's entry comes from the later step, which makes it the one to wait for.
  ASSERT_TRUE(test::eventually([&] {
    return mods::load_local_mod_translations(file.parent_path()).translations.contains(sha_b);
  }));
  const auto saved = mods::load_local_mod_translations(file.parent_path());
  // The origin tells which platform settled each file, also when that platform had no translation.
  EXPECT_EQ(saved.translations.at(sha_a).origin, mods::TranslationOrigin::Modrinth);
  EXPECT_EQ(saved.translations.at(sha_b).origin, mods::TranslationOrigin::CurseForge);
}

}  // namespace
}  // namespace olvex::resource::helpers::local_mods
