// Whether a remote archive must be previewed over the network: a table of links, sources and
// what lies in ".olvex-update/remote", and the archive cache's own reader.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "instance/modpack_update/preview/remote_preview.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Forty lower-case hex digits. The letters matter: the upper-case check further down needs a hash
// whose spelling changes when it is upper-cased.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

sources::UpdateSource archive_source(std::string sha1 = kSha1) {
  sources::UpdateSource source;
  source.version_id = "v2";
  source.label = "2.0";
  source.source = sources::UpdateSource::Archive{"https://cdn.example/pack.zip", std::move(sha1)};
  return source;
}

// The name comes from kSha1 and not from the source, so a case that asks for another hash still
// has only this file on disk.
fs::path archive_file(const fs::path& instance) { return remote::remote_dir(instance) / (kSha1 + ".zip"); }

// The default content is 5 bytes long, which is the archive_size that put_record writes. Change
// one alone and the record no longer describes the archive.
void put_archive(const fs::path& instance, const std::string& bytes = "12345") {
  fs::create_directories(remote::remote_dir(instance));
  std::ofstream(archive_file(instance), std::ios::binary) << bytes;
}

// Writes the record only; a case that wants the archive beside it calls put_archive as well.
// ASSERT_TRUE leaves just this helper when saving fails, and the calling test runs on.
void put_record(const fs::path& instance, OriginPlatform platform) {
  remote::RemoteCache cache;
  cache.platform = platform;
  cache.version_id = "v2";
  cache.archive_sha1 = kSha1;
  cache.archive_size = 5;
  cache.root = instance.string();
  ASSERT_TRUE(remote::save_remote_cache(instance, cache));
}

TEST(RemotePreviewTest, OnlyAPlatformArchiveThatIsNotAtHandIsPreviewedByRanges) {
  struct Case {
    const char* name;
    OriginPlatform platform;
    bool no_installed_version;
    std::function<sources::UpdateSource()> source;
    std::function<void(const fs::path&)> disk;
    bool previewed;
  };
  const auto nothing = [](const fs::path&) {};
  const auto archive = [] { return archive_source(); };
  const std::vector<Case> cases = {
      {"modrinth, nothing on disk", OriginPlatform::Modrinth, false, archive, nothing, true},
      {"curseforge, nothing on disk", OriginPlatform::Curseforge, false, archive, nothing, true},
      {"a campus link", OriginPlatform::Campus, false, archive, nothing, false},
      {"a local link", OriginPlatform::Local, false, archive, nothing, false},
      {"no installed version", OriginPlatform::Modrinth, true, archive, nothing, false},
      {"a channel source", OriginPlatform::Modrinth, false,
       [] {
         // Starts from the archive source and swaps only the variant, so version and label stay as
         // in the other rows and the kind of source alone decides.
         sources::UpdateSource source = archive_source();
         source.source = sources::UpdateSource::Channel{};
         return source;
       },
       nothing, false},
      {"the archive on disk", OriginPlatform::Modrinth, false, archive, [](const fs::path& i) { put_archive(i); },
       false},
      {"a folder named like the archive", OriginPlatform::Modrinth, false, archive,
       [](const fs::path& i) { fs::create_directories(archive_file(i)); }, true},
      {"a link named like the archive", OriginPlatform::Modrinth, false, archive,
       [](const fs::path& i) {
         // The link leads to a real file with the same 5 bytes, so only its being a link sets this
         // row apart from "the archive on disk".
         std::ofstream(i / "elsewhere.zip") << "12345";
         fs::create_directories(remote::remote_dir(i));
         fs::create_symlink(i / "elsewhere.zip", archive_file(i));
       },
       true},
      // The record asks for its archive with the recorded size: with the archive it is at hand
      // twice over, without it the record is stale.
      {"the prepared record and its archive", OriginPlatform::Modrinth, false, archive,
       [](const fs::path& i) {
         put_archive(i);
         put_record(i, OriginPlatform::Modrinth);
       },
       false},
      {"a record of another platform", OriginPlatform::Curseforge, false, archive,
       [](const fs::path& i) {
         // The record's platform differs from the one asked for, and no archive lies beside it
         // either.
         put_record(i, OriginPlatform::Modrinth);
       },
       true},
      {"a SHA-1 that names no file", OriginPlatform::Modrinth, false, [] { return archive_source("../" + kSha1); },
       [](const fs::path& i) {
         // The archive is on disk under the plain hash, but the source's hash has "../" in front.
         // A preview is still expected, and its target carries that string unchanged.
         put_archive(i);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row keeps one row's files from answering for the next.
    test::TempDir dir;
    c.disk(dir.path());
    const sources::UpdateSource source = c.source();
    const auto target = remote_preview_target(c.platform, dir.path(), source, c.no_installed_version);
    // A mismatch ends the whole test, so the rows after it do not run; the trace above names the
    // row.
    ASSERT_EQ(target.has_value(), c.previewed);
    if (target) {
      // Reached only in rows that expect a preview, and those all hold an Archive, so std::get
      // does not throw.
      const auto& archive_part = std::get<sources::UpdateSource::Archive>(source.source);
      EXPECT_EQ(*target, (RemotePreviewTarget{archive_part.url, archive_part.sha1}));
    }
  }
}

TEST(RemotePreviewTest, TheCachedArchiveIsARegularFileNamedByALowerCaseSha1) {
  test::TempDir dir;
  // The remote directory does not exist yet; that counts as no archive, not as an error.
  EXPECT_FALSE(cached_remote_archive(dir.path(), archive_source()));
  put_archive(dir.path());
  EXPECT_EQ(cached_remote_archive(dir.path(), archive_source()), archive_file(dir.path()));
  std::string upper = kSha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // With a file of that upper-case name in place, the refusal below comes from the spelling of the
  // hash, not from an absent file.
  fs::copy_file(archive_file(dir.path()), remote::remote_dir(dir.path()) / (upper + ".zip"));
  EXPECT_FALSE(cached_remote_archive(dir.path(), archive_source(upper)));

  // The archive still lies on disk, but a source of kind None has no hash to look for.
  sources::UpdateSource channel = archive_source();
  channel.source = sources::UpdateSource::None{};
  EXPECT_FALSE(cached_remote_archive(dir.path(), channel));
}

TEST(RemotePreviewTest, ThePreparedRecordIsLoadedByTheSourcesKey) {
  test::TempDir dir;
  put_archive(dir.path());
  put_record(dir.path(), OriginPlatform::Modrinth);
  EXPECT_TRUE(load_remote_cache(OriginPlatform::Modrinth, dir.path(), archive_source()));
  // Record and archive are both present and agree, so the other hash is the only reason for
  // nothing to be loaded.
  EXPECT_FALSE(load_remote_cache(OriginPlatform::Modrinth, dir.path(),
                                 archive_source("fedcba9876543210fedcba9876543210fedcba98")));
  sources::UpdateSource no_archive = archive_source();
  no_archive.source = sources::UpdateSource::None{};
  EXPECT_FALSE(load_remote_cache(OriginPlatform::Modrinth, dir.path(), no_archive));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
