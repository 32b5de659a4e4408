/*
 * Builds the fixed input of one commit and the bytes its fetches deliver, both derived from the
 * planned files of the update fixture. Hashes and sizes are computed from those same bytes, so a
 * cached copy, the remote record naming it and the baseline entry agree without a hand-written
 * digest. A test that fetches from a cache folder fills it with lay_fetch_cache before the commit
 * runs; one that uses a fake serves fetched_blobs under the same SHA-1 names.
 */
#include "instance/modpack_update/reliability/commit_fixture.hpp"

#include <fstream>
#include <stdexcept>

#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "support/digest.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;

// Built on first use and kept for the whole process. A planned file without an `after` gets no
// entry, so `at` throws std::out_of_range when a path used below falls out of step with the plan.
const std::map<std::string, std::string>& after_bytes() {
  static const std::map<std::string, std::string> bytes = [] {
    std::map<std::string, std::string> made;
    for (const auto& file : planned_files()) {
      if (file.after) made[file.path] = *file.after;
    }
    return made;
  }();
  return bytes;
}

// The remote record of a file of the new version; `stored_at` is where its bytes end up.
StoredRemoteFile remote_file(const std::string& path, const std::string& stored_at, bool disabled,
                             const FetchSource& source) {
  // The lookup takes the on-disk name, the record the plain one: mods/update-off.jar with
  // `disabled` set finds its bytes under mods/update-off.jar.disabled.
  const std::string& bytes = after_bytes().at(stored_at);
  StoredRemoteFile file;
  file.path = path;
  file.key = FileKey{test::sha1_hex(bytes), bytes.size()};
  file.disabled = disabled;
  // A cache folder wins when both are given; without one, `base_url` must be set.
  if (source.cache_dir) {
    file.source.value = StoredFileSource::Cached{*source.cache_dir / file.key.sha1};
  } else {
    tasks::net::DownloadParam param;
    auto url = utils::url::Url::parse(*source.base_url + "/files/" + file.key.sha1);
    if (!url) throw std::runtime_error("bad fake address " + *source.base_url);
    param.src = *url;
    param.sha1 = file.key.sha1;
    file.source.value = StoredFileSource::Download{param};
  }
  return file;
}

BaselineFile baseline_file(const std::string& path, const std::string& stored_at, bool disabled) {
  const std::string& bytes = after_bytes().at(stored_at);
  return BaselineFile{path, test::sha1_hex(bytes), bytes.size(), disabled, BaselineFileState::Managed};
}

}  // namespace

std::map<std::string, std::string> fetched_blobs() {
  std::map<std::string, std::string> blobs;
  // These must stay the same three files as remote_files in fixture_commit_input, or a fetch asks
  // for a hash that was never laid or served.
  for (const char* stored_at : {"mods/update.jar", "mods/update-off.jar.disabled", "newdir/deep/added.cfg"}) {
    const std::string& bytes = after_bytes().at(stored_at);
    blobs[test::sha1_hex(bytes)] = bytes;
  }
  return blobs;
}

void lay_fetch_cache(const fs::path& cache_dir) {
  fs::create_directories(cache_dir);
  for (const auto& [sha1, bytes] : fetched_blobs()) std::ofstream(cache_dir / sha1, std::ios::binary) << bytes;
}

apply::CommitInput fixture_commit_input(const fs::path& instance_dir, const FetchSource& source) {
  apply::CommitInput input;
  input.instance_dir = instance_dir;
  input.version_name = kVersionName;
  input.changes = planned_changes();
  input.release.version_id = kToVersion;
  input.release.label = kToVersion;
  input.target_loader = BaselineLoader{ModLoaderType::Fabric, "0.15.0"};
  // Equal loaders keep a loader change out of this update.
  input.current_loader = input.target_loader;
  input.remote_files = {
      remote_file("mods/update.jar", "mods/update.jar", false, source),
      remote_file("mods/update-off.jar", "mods/update-off.jar.disabled", true, source),
      remote_file("newdir/deep/added.cfg", "newdir/deep/added.cfg", false, source),
  };
  input.origin = BaselineOrigin{ModpackPlatform::Modrinth, "pack", kToVersion};
  input.from_version = kFromVersion;
  // Six entries against three remote files: the two toggled mods and the merged text belong to the
  // new baseline but are not fetched.
  input.baseline_files = {
      baseline_file("mods/update.jar", "mods/update.jar", false),
      baseline_file("mods/update-off.jar", "mods/update-off.jar.disabled", true),
      baseline_file("newdir/deep/added.cfg", "newdir/deep/added.cfg", false),
      baseline_file("mods/toggle-off.jar", "mods/toggle-off.jar.disabled", true),
      baseline_file("mods/toggle-on.jar", "mods/toggle-on.jar", false),
      baseline_file("config/merged.txt", "config/merged.txt", false),
  };
  input.plan_hash = kPlanHash;
  input.optional_choices = apply::OptionalChoices{};
  input.merged_texts = {{"config/merged.txt", after_bytes().at("config/merged.txt")}};
  return input;
}

}  // namespace olvex::instance::modpack_update::reliability
