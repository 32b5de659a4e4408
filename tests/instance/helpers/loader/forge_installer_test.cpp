// The step-wise installers of Forge, NeoForge and OptiFine: the fetch step that queues the
// installer, the install step that unpacks it, merges the version JSON and queues the
// libraries, and what a failure leaves behind. Installer jars are built from the fixture
// profiles; the groups they schedule are recorded instead of run.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "forge_test_support.hpp"
#include "instance/helpers/loader/forge_download.hpp"
#include "instance/helpers/loader/forge_installer.hpp"
#include "instance/helpers/loader/jar_rewrite.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/neoforge_installer.hpp"
#include "instance/helpers/loader/optifine_installer.hpp"
#include "instance/version/network_test_support.hpp"
#include "instance/version/safe_names.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using namespace testing;
using tasks::net::SourceType;
using test::http::redirect_reply;
using test::http::status_reply;
using version::McClientInfo;

// What one scheduled group would have run. finished turns true only when the installer marks the
// group by its name.
struct Group {
  std::string name;
  std::vector<tasks::net::DownloadParam> downloads;
  bool finished = false;
};

// Records the groups the installers schedule; their names get a fixed suffix.
class Recorder {
 public:
  // Both callbacks hold a pointer to this recorder, so it must outlive the context and every step
  // that runs with it.
  void attach(InstallerContext& context) {
    context.schedule = [this](std::string name, std::vector<tasks::PTaskParam> params) {
      // The lambda is no coroutine itself; it hands its arguments by value to record, whose frame
      // then keeps them until the result is awaited.
      return record(std::move(name), std::move(params));
    };
    context.mark_finished = [this](std::string_view name) {
      std::lock_guard lock(mutex_);
      for (Group& group : groups_) {
        // The name must be the one the schedule call returned, suffix included. A name that was
        // not recorded is ignored.
        if (group.name == name) group.finished = true;
      }
    };
  }
  // Returns a copy made under the lock, so a test can read it while later steps go on recording.
  // References into the result last only as long as that copy.
  std::vector<Group> groups() const {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> record(std::string name,
                                                                              std::vector<tasks::PTaskParam> params) {
    // Two groups with the same base name end up with the same full name. Tests that schedule twice
    // tell them apart by position.
    Group group{name + "@1", {}, false};
    for (const auto& param : params) group.downloads.push_back(param.download()->engine());
    // No co_await follows, so the mutex is not held across a suspension.
    std::lock_guard lock(mutex_);
    groups_.push_back(group);
    co_return group.name;
  }
  mutable std::mutex mutex_;
  std::vector<Group> groups_;
};

class LoaderInstallerTest : public ::testing::Test {
 protected:

  // The context keeps pointers to ops and table, so a caller's own ops must live until the step
  // has finished. Fault tests pass theirs; everyone else works on the real file system.
  InstallerContext context(utils::FileOps& ops = utils::system_file_ops()) {
    InstallerContext made;
    made.executor = rt.runtime().executor();
    made.root = game.root();
    made.libraries = game.libraries();
    made.ops = &ops;
    made.table = &table;
    recorder.attach(made);
    return made;
  }

  // Makes the version JSON of an instance with no loader: the fixture's content under the id Inst,
  // with the unchanged original as its only patch. One loader install on top of it therefore gives
  // two patches.
  McClientInfo game_json(const std::string& version) {
    auto read = version::read_client_info(test::read_data_file("mojang/versions/" + version + ".json"));
    EXPECT_TRUE(read);
    McClientInfo client = *read;
    client.id = "Inst";
    client.patches = {*read};
    return client;
  }
  // The stream is a temporary that is closed at the end of the statement, so the text is on disk
  // when save returns.
  void save(const McClientInfo& client) {
    std::ofstream(game.version_dir() / "Inst.json") << version::write_client_info_pretty(client);
  }
  std::string version_file() { return read_file(game.version_dir() / "Inst.json"); }

  // Runs one installer step to its end with a fresh context. The client is taken by value, so the
  // caller's copy does not show what the step did; results are read from the version file and the
  // recorder. The official source comes first unless a test gives another order.
  template <class Step>
  utils::Result<void, utils::OlvexError> run(Step step, const Instance& instance, McClientInfo client,
                                             tasks::net::SourcePriority sources = {SourceType::Official,
                                                                                   SourceType::BMCLAPIMirror},
                                             utils::FileOps& ops = utils::system_file_ops()) {
    return rt.run(step(context(ops), sources, instance, std::move(client)));
  }

  // Members are built in the order they are declared: the servers must exist before scoped asks
  // for their origins, and they are still alive when it puts the table back.
  test::http::TestServer maven;
  test::http::TestServer mirror;
  // The whole process sees the fakes: the candidate URLs are made against the table in force.
  test::ScopedEndpoints scoped{[this](utils::addresses::Endpoints& changed) {
    // Only the Forge Maven and the mirror are replaced. Other addresses stay real, which is
    // harmless for queued downloads because the recorder does not run them.
    changed.forge_maven = maven.origin();
    changed.bmclapi = mirror.origin();
  }};
  // Bound after scoped, so the reference is taken with the fakes in force.
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  version::testing::RuntimeWithClient rt;
  GameFolder game;
  Recorder recorder;
};

// A Forge installer jar made of the fixture profile, version JSON, a Maven file and the patch.
void write_forge_jar(const fs::path& path, const std::string& profile, const std::string& version_json) {
  // Files below maven/ go to the same path in the libraries folder without that prefix. The bare
  // maven/ entry is a directory and must not be written as a file.
  std::vector<JarEntry> entries{{"maven/", ""},
                                {"maven/net/minecraftforge/forge/47.3.0/forge-47.3.0-universal.jar", "UNIVERSAL"},
                                {"data/client.lzma", "BINPATCH"},
                                {"install_profile.json", profile}};
  // An empty text leaves version.json out of the jar altogether, which is not the same as an empty
  // entry.
  if (!version_json.empty()) entries.push_back({"version.json", version_json});
  write_jar(path, entries);
}

// The local path has 47.3.0-installer as its version folder and no game version. The remote name
// is built from 1.20.1-47.3.0 instead, so the two must not be derived from each other.
const fs::path kForgeJar = "net/minecraftforge/forge/47.3.0-installer/forge-47.3.0-installer.jar";

// forge_installer is one function for both steps and looks at the installer jar to choose. Without
// a readable zip at its path it queues the download; with one it installs.
TEST_F(LoaderInstallerTest, ForgeFetchStepQueuesTheInstallerFromTheFirstSource) {
  const Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  save(game_json("1.20.1"));
  const std::string before = version_file();
  fs::create_directories((game.libraries() / kForgeJar).parent_path());
  // Plain text instead of a zip, as a download cut short might leave, so the step must treat the
  // jar as missing.
  std::ofstream(game.libraries() / kForgeJar) << "a broken download";

  ASSERT_TRUE(run(forge_installer, instance, game_json("1.20.1")));
  auto groups = recorder.groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "loader-installer?" + instance.id + "@1");
  ASSERT_EQ(groups[0].downloads.size(), 1u);
  const auto& download = groups[0].downloads[0];
  EXPECT_EQ(download.src.text(),
            maven.origin() + "/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar");
  EXPECT_EQ(download.dest, game.libraries() / kForgeJar);
  // Two sources were passed, but Forge settles on the first and queues no fallback.
  EXPECT_TRUE(download.transfer_options.fallback_sources.empty());
  EXPECT_FALSE(download.sha1);
  EXPECT_FALSE(fs::exists(game.libraries() / kForgeJar));  // the broken file is gone
  // Fetching only queues; the version JSON is not touched before the install step.
  EXPECT_EQ(version_file(), before);

  // The branch joins the Maven version, not the local path; a version is one path segment.
  ModLoader legacy{ModLoaderStatus::Downloading, ModLoaderType::Forge, "10.13.4.1614", std::string("1.7.10")};
  // Game version 1.7.10, loader 10.13.4.1614 and branch 1.7.10 join to 1.7.10-10.13.4.1614-1.7.10
  // in the URL, while the local folder is just 10.13.4.1614-installer.
  std::vector<tasks::net::DownloadParam> out;
  ASSERT_TRUE(rt.run(add_forge_installer_download(rt.runtime().executor(), game.libraries(), {SourceType::Official},
                                                  "1.7.10", legacy, out, table)));
  EXPECT_EQ(out.at(0).src.text(), maven.origin() +
                                      "/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/"
                                      "forge-1.7.10-10.13.4.1614-1.7.10-installer.jar");
  EXPECT_EQ(out.at(0).dest,
            game.libraries() / "net/minecraftforge/forge/10.13.4.1614-installer/forge-10.13.4.1614-installer.jar");
  // The slashes and dots would change the path, and ? and # would cut the URL short. The call
  // fails and adds nothing, so out keeps its one entry.
  ModLoader odd{ModLoaderStatus::Downloading, ModLoaderType::Forge, "1/../../x?y#z", std::nullopt};
  EXPECT_FALSE(rt.run(add_forge_installer_download(rt.runtime().executor(), game.libraries(), {SourceType::Official},
                                                   "1.20.1", odd, out, table)));
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(LoaderInstallerTest, ForgeMirrorLookupFollowsAtMostFiveRedirects) {
  // The chain is five redirects long: to /hop/1, /hop/2, /hop/3, /hop/4 and then the file, which
  // is exactly the limit.
  mirror.route("/forge/download/", redirect_reply(302, "/hop/1"));
  for (int i = 1; i < 8; ++i) mirror.route("/hop/" + std::to_string(i), redirect_reply(302, "/hop/" + std::to_string(i + 1)));
  // Replaces the hop 4 set by the loop, so the later hops are out of reach in this first part.
  mirror.route("/hop/4", redirect_reply(302, "/files/forge.jar"));
  mirror.route("/files/forge.jar", status_reply(404));
  // The branch is present but empty here, and the query then carries branch= with nothing behind
  // it.
  const ModLoader loader{ModLoaderStatus::Downloading, ModLoaderType::Forge, "47.3.0", std::string()};
  std::vector<tasks::net::DownloadParam> out;
  auto done = rt.run(add_forge_installer_download(rt.runtime().executor(), game.libraries(),
                                                  {SourceType::BMCLAPIMirror, SourceType::Official}, "1.20.1", loader,
                                                  out, table));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_EQ(out.size(), 1u);
  // The final address of the chain is queued, not the lookup address, even though it answers 404.
  EXPECT_EQ(out[0].src.text(), mirror.origin() + "/files/forge.jar");  // an error status is the download's business
  EXPECT_TRUE(out[0].transfer_options.fallback_sources.empty());
  const auto first = mirror.requests().front();
  EXPECT_EQ(first.target, "/forge/download/?mcversion=1.20.1&version=47.3.0&branch=&category=installer&format=jar");

  // Hop 4 now leads on to hop 5, whose own redirect is the sixth and goes over the limit. The
  // mirror is the only source this time, so there is no official URL to turn to and nothing is
  // queued.
  mirror.route("/hop/4", redirect_reply(302, "/hop/5"));
  out.clear();
  EXPECT_FALSE(rt.run(add_forge_installer_download(rt.runtime().executor(), game.libraries(),
                                                   {SourceType::BMCLAPIMirror}, "1.20.1", loader, out, table)));
  EXPECT_TRUE(out.empty());
}

TEST_F(LoaderInstallerTest, ForgeInstallStepMergesTheVersionAndQueuesLibraries) {
  const Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  // A readable jar at the installer's path is what makes this run the install step.
  write_forge_jar(game.libraries() / kForgeJar, test::read_data_file("loaders/forge/1.20.1-47.3.0/install_profile.json"),
                  test::read_data_file("loaders/forge/1.20.1-47.3.0/version.json"));
  McClientInfo client = game_json("1.20.1");
  // The mappings get a checksum that is easy to recognise, so the test can follow it from the
  // version JSON into the queue.
  client.downloads.find("client_mappings")->sha1 = "0123456789012345678901234567890123456789";
  save(client);
  auto done = run(forge_installer, instance, client, {SourceType::BMCLAPIMirror, SourceType::Official});
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_EQ(read_file(game.libraries() / "net/minecraftforge/forge/47.3.0/forge-47.3.0-universal.jar"), "UNIVERSAL");
  // The binary patch lies under data/ in the jar and is stored beside the universal jar, with the
  // classifier clientdata.
  EXPECT_EQ(read_file(game.libraries() / "net/minecraftforge/forge/47.3.0/forge-47.3.0-clientdata.lzma"), "BINPATCH");
  // The profile is kept in the version folder; the libraries folder gets only the Maven files.
  EXPECT_TRUE(fs::exists(game.version_dir() / "install_profile.json"));
  EXPECT_FALSE(fs::exists(game.libraries() / "install_profile.json"));

  auto written = version::read_client_info(version_file());
  ASSERT_TRUE(written);
  const McClientInfo forge = version::read_client_info(test::read_data_file("loaders/forge/1.20.1-47.3.0/version.json")).value();
  EXPECT_EQ(written->main_class, forge.main_class);
  ASSERT_EQ(written->patches.size(), 2u);
  const McClientInfo& patch = written->patches[1];
  EXPECT_EQ(patch.id, "forge");
  EXPECT_EQ(patch.priority, 30000);
  // The patch's version is the id from the jar's version.json, not the loader version 47.3.0 of
  // the instance.
  EXPECT_EQ(patch.version, forge.id);
  ASSERT_TRUE(written->arguments);
  // Forge's game arguments are appended to the vanilla ones, so the sizes add up and the first
  // argument is still vanilla's.
  EXPECT_EQ(written->arguments->game.size(), client.arguments->game.size() + forge.arguments->game.size());
  EXPECT_EQ(written->arguments->game.front(), client.arguments->game.front());
  // The patch holds the merged arguments, not just Forge's own share.
  EXPECT_EQ(patch.arguments, written->arguments);
  EXPECT_FALSE(written->minecraft_arguments);

  auto groups = recorder.groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "forge-libraries?" + instance.id + "@1");
  const auto& downloads = groups[0].downloads;
  ASSERT_FALSE(downloads.empty());
  // The mappings first, as written and with their checksum; then libraries from the mirror
  // first, with the official URL behind and the artifact's checksum.
  EXPECT_EQ(downloads[0].src.text(), client.downloads.find("client_mappings")->url);
  EXPECT_EQ(downloads[0].sha1, "0123456789012345678901234567890123456789");
  EXPECT_TRUE(downloads[0].transfer_options.fallback_sources.empty());
  std::set<fs::path> destinations;
  for (const auto& d : downloads) {
    // insert reports false for a path it already has, so a library named in both the profile and
    // the version JSON may be queued only once. Two downloads to one file could overwrite each
    // other.
    EXPECT_TRUE(destinations.insert(d.dest).second) << d.dest;
    EXPECT_TRUE(d.dest.string().starts_with(game.libraries().string()));
  }
  // The Mojang library address is not replaced by the fixture, so it can be recognised among the
  // fallbacks by its real host.
  const auto on_mojang = std::find_if(downloads.begin(), downloads.end(), [](const auto& d) {
    return !d.transfer_options.fallback_sources.empty() &&
           d.transfer_options.fallback_sources[0].text().starts_with("https://libraries.minecraft.net/");
  });
  ASSERT_NE(on_mojang, downloads.end());
  EXPECT_TRUE(on_mojang->src.text().starts_with(mirror.origin() + "/maven/"));
  EXPECT_TRUE(on_mojang->sha1.has_value());

  // A second install step writes the version JSON back as it was.
  const std::string first = version_file();
  // Runs on the JSON that already has Forge in it. A merge that appended again would double the
  // arguments or add a third patch; the file has to come out identical. The libraries are queued a
  // second time all the same.
  ASSERT_TRUE(run(forge_installer, instance, *written));
  EXPECT_EQ(version_file(), first);
  EXPECT_EQ(recorder.groups().size(), 2u);
}

TEST_F(LoaderInstallerTest, ForgeLegacyProfileWritesTheUniversalJar) {
  const Instance instance = game.instance(ModLoaderType::LegacyForge, "10.13.4.1614", "1.7.10");
  const std::string profile = test::read_data_file("loaders/forge/1.7.10-10.13.4.1614-1.7.10/install_profile.json");
  // The old profile carries the version info within itself, so the jar below needs no
  // version.json.
  auto legacy = version::legacy_install_profile_from_slice(profile).value();
  const fs::path jar = game.libraries() /
                       "net/minecraftforge/forge/10.13.4.1614-installer/forge-10.13.4.1614-installer.jar";
  // file_path names the entry inside the jar, while path is a Maven coordinate that decides where
  // it goes in the libraries folder.
  write_jar(jar, {{"install_profile.json", profile}, {legacy.install.file_path, "UNIVERSAL"}});
  // Like the Forge profile, this game JSON has the old single string of arguments. Its game
  // version differs from the loader's, which the merge does not mind.
  McClientInfo client = game_json("1.12.2");
  save(client);
  auto done = run(forge_installer, instance, client);
  ASSERT_TRUE(done) << done.error().message;
  const fs::path universal = game.libraries() / version::maven_relative_path(legacy.install.path).value();
  EXPECT_EQ(read_file(universal), "UNIVERSAL");
  // Unlike the newer form, the old profile is not kept in the version folder.
  EXPECT_FALSE(fs::exists(game.version_dir() / "install_profile.json"));
  auto written = version::read_client_info(version_file()).value();
  EXPECT_EQ(written.main_class, legacy.version_info.main_class);
  EXPECT_EQ(written.minecraft_arguments, legacy.version_info.minecraft_arguments);
  ASSERT_EQ(written.patches.size(), 2u);
  EXPECT_EQ(written.patches[1].libraries.size(), legacy.version_info.libraries.size());
  // Taken by value, because groups() returns a temporary and a reference into it would dangle
  // after this line.
  const auto downloads = recorder.groups().at(0).downloads;
  // One fewer than the profile lists: the universal jar was just unpacked from the installer and
  // must not be downloaded over.
  EXPECT_EQ(downloads.size(), legacy.version_info.libraries.size() - 1);
  for (const auto& d : downloads) EXPECT_NE(d.dest, universal);
}

TEST_F(LoaderInstallerTest, ForgeFailuresLeaveTheVersionJsonAlone) {
  const Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  const std::string profile = test::read_data_file("loaders/forge/1.20.1-47.3.0/install_profile.json");
  McClientInfo client = game_json("1.20.1");
  save(client);
  const std::string before = version_file();

  // No profile: the Maven files are out already, nothing else is.
  write_jar(game.libraries() / kForgeJar, {{"maven/net/a/a.jar", "A"}, {"version.json", "{}"}});
  EXPECT_EQ(run(forge_installer, instance, client).error().message, "INSTALL_PROFILE_PARSE_ERROR");
  EXPECT_TRUE(fs::exists(game.libraries() / "net/a/a.jar"));
  // This profile is valid JSON without the fields an install profile needs, and it gives the same
  // error as a missing one.
  write_forge_jar(game.libraries() / kForgeJar, R"({"spec":1})", "{}");
  EXPECT_EQ(run(forge_installer, instance, client).error().message, "INSTALL_PROFILE_PARSE_ERROR");

  // A version JSON with arguments and a jar version JSON without them.
  write_forge_jar(game.libraries() / kForgeJar, profile, R"({"id":"forge","mainClass":"M","libraries":[]})");
  EXPECT_EQ(run(forge_installer, instance, client).error().message, "MOD_LOADER_VERSION_PARSE_ERROR");
  // The profile is saved before the merge is tried, so it remains after this failure. The version
  // JSON is written later and is still the old one.
  EXPECT_TRUE(fs::exists(game.version_dir() / "install_profile.json"));
  EXPECT_EQ(version_file(), before);

  // A run stopped at any file step leaves the old version JSON or the whole new one, never
  // part of one, and schedules nothing.
  write_forge_jar(game.libraries() / kForgeJar, profile, test::read_data_file("loaders/forge/1.20.1-47.3.0/version.json"));
  std::vector<std::string> seen;
  // Each round lets the install get one file operation further before it is stopped. The first
  // round that is not stopped ends the loop; 500 is only a bound against running on for ever.
  for (std::size_t step = 1; step < 500; ++step) {
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    if (run(forge_installer, instance, client, {SourceType::Official}, ops)) break;
    // What is on disk right after the stop. Later rounds start from whatever earlier ones left, so
    // the step also has to cope with its own partial results.
    seen.push_back(version_file());
    EXPECT_TRUE(recorder.groups().empty()) << "step " << step;
  }
  // At least four stopped rounds are required, so the loop cannot pass by succeeding at once.
  ASSERT_GT(seen.size(), 3u);
  const std::string after = version_file();
  EXPECT_NE(after, before);
  // after comes from the complete run, so each stopped round must show one of just two texts.
  for (const std::string& text : seen) EXPECT_TRUE(text == before || text == after);
  EXPECT_EQ(recorder.groups().size(), 1u);
}

TEST_F(LoaderInstallerTest, DamagedInstallerJarIsDeleted) {
  const Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  const fs::path jar = game.libraries() / kForgeJar;
  fs::create_directories(jar.parent_path());
  // A stored entry whose bytes no longer match its checksum: the directory reads, the entry not.
  int error = 0;
  zip_t* archive = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // libzip does not copy this buffer and reads it only in zip_close, so the string has to live
  // until then.
  const std::string content(4096, 'x');
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  const zip_int64_t index = zip_file_add(archive, "maven/net/b/b.jar", source, 0);
  // Stored without compression, the content appears in the file as it is and can be found by
  // searching for its letters.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  ASSERT_EQ(zip_close(archive), 0);
  std::string bytes = read_file(jar);
  // The changed byte lies well within the run of 4096, and the length stays the same. The zip
  // directory therefore remains correct while the entry's checksum fails.
  bytes[bytes.find("xxxx") + 100] = 'y';
  std::ofstream(jar, std::ios::binary | std::ios::trunc) << bytes;
  // The check does not notice the damage, so the run below enters the install step and meets it
  // while unpacking.
  ASSERT_TRUE(is_valid_zip_file(jar));

  auto done = run(forge_installer, instance, game_json("1.20.1"));
  ASSERT_FALSE(done);
  // With the jar gone, the next run finds no installer and queues it again instead of failing on
  // the same file each time.
  EXPECT_FALSE(fs::exists(jar));
  // The half-read entry must not stay behind, or it could pass for a complete library.
  EXPECT_FALSE(fs::exists(game.libraries() / "net/b/b.jar"));
}

TEST_F(LoaderInstallerTest, NeoForgeStepsUseEverySourceAndChecksums) {
  const Instance instance = game.instance(ModLoaderType::NeoForge, "21.1.200", "1.21.1");
  // The game JSON is of another version than the instance; the merge needs only that it has the
  // newer arguments form.
  save(game_json("1.20.1"));
  ASSERT_TRUE(run(neoforge_installer, instance, game_json("1.20.1"), {SourceType::BMCLAPIMirror, SourceType::Official}));
  auto fetch = recorder.groups().at(0);
  EXPECT_EQ(fetch.name, "loader-installer?" + instance.id + "@1");
  const fs::path jar = game.libraries() / "net/neoforged/neoforge/21.1.200-installer/neoforge-21.1.200-installer.jar";
  EXPECT_EQ(fetch.downloads.at(0).dest, jar);
  // The mirror has a fixed address per NeoForge version, with no chain of redirects to look up
  // first.
  EXPECT_EQ(fetch.downloads[0].src.text(), mirror.origin() + "/neoforge/version/21.1.200/download/installer");
  EXPECT_EQ(fetch.downloads[0].transfer_options.retry_policy, tasks::net::DownloadRetryPolicy::resumable(10));
  // In contrast to Forge, the second source is kept as a fallback.
  EXPECT_EQ(fetch.downloads[0].transfer_options.fallback_sources.size(), 1u);

  // A directory entry stands before its file, so unpacking has to create the folder and not a file
  // of that name.
  write_jar(jar, {{"maven/net/neoforged/x/", ""},
                  {"maven/net/neoforged/x/x.jar", "X"},
                  {"data/client.lzma", "P"},
                  {"install_profile.json", test::read_data_file("loaders/neoforge/21.1.200/install_profile.json")},
                  {"version.json", test::read_data_file("loaders/neoforge/21.1.200/version.json")}});
  // The jar is now in place, so the same call that queued it before goes on to install it.
  auto done = run(neoforge_installer, instance, game_json("1.20.1"));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(game.libraries() / "net/neoforged/neoforge/21.1.200/neoforge-21.1.200-clientdata.lzma"), "P");
  auto written = version::read_client_info(version_file()).value();
  ASSERT_EQ(written.patches.size(), 2u);
  EXPECT_EQ(written.patches[1].id, "neoforge");
  // As with Forge, patch and version JSON carry the same merged arguments.
  EXPECT_EQ(written.patches[1].arguments, written.arguments);
  const auto libraries = recorder.groups().at(1);
  EXPECT_EQ(libraries.name, "neoforge-libraries?" + instance.id + "@1");
  for (const auto& d : libraries.downloads) {
    EXPECT_EQ(d.transfer_options.retry_policy, tasks::net::DownloadRetryPolicy::resumable(10)) << d.src.text();
  }
  // Not all libraries need a checksum, but those the profile has must reach the queue.
  EXPECT_TRUE(std::any_of(libraries.downloads.begin(), libraries.downloads.end(), [](const auto& d) { return d.sha1; }));

  // The older form of version JSON has no arguments to merge into.
  EXPECT_EQ(run(neoforge_installer, instance, game_json("1.12.2")).error().message, "CLIENT_JSON_PARSE_ERROR");
  // This jar has a profile but no version.json, and the game JSON is a good one again, so the jar
  // alone causes the failure.
  write_jar(jar, {{"install_profile.json", test::read_data_file("loaders/neoforge/21.1.200/install_profile.json")}});
  EXPECT_FALSE(run(neoforge_installer, instance, game_json("1.20.1")));
}

TEST_F(LoaderInstallerTest, OptiFineInstallAddsTheTweakOnce) {
  // The loader is Forge, which decides the tweak class: the version JSON gets the Forge tweaker,
  // while the OptiFine patch keeps the plain one.
  Instance instance = game.instance(ModLoaderType::Forge, "47.3.0");
  instance.optifine = OptiFine{"OptiFine_1.20.1_HD_U_I6.jar", "HD_U_I6", ModLoaderStatus::Downloading};
  McClientInfo client = game_json("1.20.1");
  client.main_class = "net.minecraft.client.main.Main";
  save(client);
  ASSERT_TRUE(run(optifine_installer, instance, client));
  auto fetch = recorder.groups().at(0);
  EXPECT_EQ(fetch.name, "optifine-installer?" + instance.id + "@1");
  // HD_U_I6 is split into HD_U and I6 for the URL. The mirror is used although the official source
  // comes first in the default order.
  EXPECT_EQ(fetch.downloads.at(0).src.text(), mirror.origin() + "/optifine/1.20.1/HD_U/I6");
  // The path is taken from the queue, so the jar written next lies exactly where the install step
  // will look.
  const fs::path archive = fetch.downloads[0].dest;

  // The text file names the launchwrapper version. It has spaces and a line end around it, so it
  // must be trimmed to 2.3 before it can form the entry name and the library path.
  write_jar(archive, {{"launchwrapper-of.txt", " 2.3 \n"}, {"launchwrapper-of-2.3.jar", "LW"}});
  ASSERT_TRUE(run(optifine_installer, instance, client));
  EXPECT_EQ(read_file(game.libraries() / "optifine/launchwrapper-of/2.3/launchwrapper-of-2.3.jar"), "LW");
  auto written = version::read_client_info(version_file()).value();
  EXPECT_EQ(written.main_class, "net.minecraft.launchwrapper.Launch");
  const auto& game_args = written.arguments->game;
  // Arguments hold lists of values, and an empty list has no first element to compare.
  const auto tweak = std::find_if(game_args.begin(), game_args.end(),
                                  [](const auto& a) { return !a.value.empty() && a.value[0] == "--tweakClass"; });
  ASSERT_NE(tweak, game_args.end());
  // The class must come directly behind its flag, since the two are separate arguments.
  EXPECT_EQ((tweak + 1)->value.at(0), "optifine.OptiFineForgeTweaker");
  EXPECT_EQ(written.patches.back().id, "optifine");
  EXPECT_EQ(written.patches.back().arguments->game.at(1).value.at(0), "optifine.OptiFineTweaker");
  auto installed = recorder.groups().at(1);
  EXPECT_TRUE(installed.downloads.empty());
  // The launchwrapper came out of the jar, so there is nothing to download. The empty group has to
  // be marked finished by the installer itself, as no download would end it.
  EXPECT_TRUE(installed.finished);

  // Again on the written JSON: no second tweak. Row 3: launchwrapper 1.12 is downloaded.
  const std::string once = version_file();
  // No launchwrapper is bundled this time, so the standard one is taken from the libraries' usual
  // sources.
  write_jar(archive, {{"optifine/Patcher.class", "x"}});
  ASSERT_TRUE(run(optifine_installer, instance, written, {SourceType::BMCLAPIMirror, SourceType::Official}));
  EXPECT_EQ(version_file(), once);
  auto third = recorder.groups().at(2);
  ASSERT_EQ(third.downloads.size(), 1u);
  EXPECT_EQ(third.downloads[0].src.text(),
            mirror.origin() + "/maven/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar");
  // One download is pending, so the group must not be marked finished yet.
  EXPECT_FALSE(third.finished);

  // The step reads the OptiFine version from the instance and cannot go on without it.
  instance.optifine.reset();
  EXPECT_EQ(run(optifine_installer, instance, client).error().message, "CLIENT_JSON_PARSE_ERROR");
  // The cut is at the last underscore; a version with none has an empty second part.
  EXPECT_EQ(split_optifine_version("HD_U_I6"), (std::pair<std::string, std::string>{"HD_U", "I6"}));
  EXPECT_EQ(split_optifine_version("HD"), (std::pair<std::string, std::string>{"HD", ""}));
}

TEST(LoaderJarRewriteTest, DropsOnlyModsToml) {
  test::TempDir dir;
  const fs::path jar = dir / "OptiFine.jar";
  // Only the exact name META-INF/mods.toml may go. The NeoForge file ends in the same words and
  // has to stay, as do the directory entry and the large class file.
  write_jar(jar, {{"META-INF/", ""},
                  {"META-INF/mods.toml", "modLoader=\"javafml\""},
                  {"META-INF/neoforge.mods.toml", "n"},
                  {"optifine/Config.class", std::string(10000, 'c')}});
  ASSERT_TRUE(strip_jar_mods_toml(jar));
  auto opened = InstallerJar::open(jar);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->has_entry("META-INF/mods.toml"));
  EXPECT_EQ(opened->read_entry("META-INF/neoforge.mods.toml").value(), std::optional<std::string>("n"));
  EXPECT_EQ(opened->read_entry("optifine/Config.class").value(), std::optional<std::string>(std::string(10000, 'c')));
  EXPECT_TRUE(opened->has_entry("META-INF/"));
  // No temporary file may be left beside the jar after a successful rewrite.
  EXPECT_FALSE(fs::exists(dir / "OptiFine.jar.tmp"));

  // A missing jar counts as success, since there is nothing to strip, and no empty one is created
  // in its place.
  EXPECT_TRUE(strip_jar_mods_toml(dir / "missing.jar"));
  EXPECT_FALSE(fs::exists(dir / "missing.jar"));
  std::ofstream(dir / "broken.jar") << "not a zip";
  // A file that is no zip is an error, but its bytes stay as they were.
  EXPECT_FALSE(strip_jar_mods_toml(dir / "broken.jar"));
  EXPECT_EQ(read_file(dir / "broken.jar"), "not a zip");
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
