/*
 * Lays out an instance on disk together with the commit input that updates it, and takes the
 * pictures of it that tests compare. The constructor writes the files first, then derives the
 * expected keys, baseline and release from the same byte strings, so disk, plan and records agree.
 * Remote bytes come either from copies beside the instance or from a map that a fake host serves
 * by URL. The comparisons read the disk again on each call, so they can be taken before and after
 * a commit or an undo.
 */
#include "commit_scene.hpp"

#include <boost/asio/awaitable.hpp>

#include <sys/stat.h>

#include <system_error>

#include "fake_apply_host.hpp"
#include "instance/modpack_update/apply/../test_files.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply::testing {
namespace {

namespace fs = std::filesystem;
using modpack_update::testing::key_of;
using modpack_update::testing::write;

// Differs from both the instance's "a = 1" and the remote's "a = 3", so the file's content after a
// commit shows which of the three texts was written.
const std::string kMerged = "a = 2\n";

StoredRemoteFile cached_file(const fs::path& source, const std::string& path, const std::string& bytes) {
  const fs::path copy = source / path;
  write(copy, bytes);
  StoredRemoteFile file;
  file.path = path;
  file.key = key_of(bytes);
  file.source.value = StoredFileSource::Cached{copy};
  return file;
}

// The URL text is the key under which serve_downloads finds the bytes, so it must come back
// unchanged from the parsed URL. The destination stays unset here and has to be filled in before
// the download runs.
StoredRemoteFile downloaded_file(std::map<std::string, std::string>& downloads, const std::string& path,
                                 const std::string& bytes) {
  const std::string url = "https://files.example/" + path;
  downloads[url] = bytes;
  StoredRemoteFile file;
  file.path = path;
  file.key = key_of(bytes);
  tasks::net::DownloadParam param;
  param.src = utils::url::Url::parse(url).value();
  file.source.value = StoredFileSource::Download{param};
  return file;
}

CommitChange changed(const StoredRemoteFile& file, bool disabled = false) {
  CommitChange change;
  change.path = file.path;
  change.remote = ExpectedRemote{file.key.sha1, file.key.size};
  change.disabled = disabled;
  return change;
}

// With no remote, no merged text and no toggle set, the change stands for a deletion.
CommitChange removed(const std::string& path, std::vector<std::string> prune = {}) {
  CommitChange change;
  change.path = path;
  change.prune_dirs = std::move(prune);
  return change;
}

// Carries no expected remote: the file keeps its bytes, and only the form it ends in is given.
CommitChange toggled(const std::string& path, bool disabled) {
  CommitChange change;
  change.path = path;
  change.toggle = true;
  change.disabled = disabled;
  return change;
}

BaselineFile baseline_file(const std::string& path, const std::string& bytes, bool disabled = false) {
  const FileKey key = key_of(bytes);
  return BaselineFile{path, key.sha1, key.size, disabled, BaselineFileState::Managed};
}

// A missing record adds no entry, which keeps it distinct from an empty one. The last field is
// fixed at 0 and not read from the file.
void add_record(Tree& tree, const fs::path& instance, const std::string& name) {
  const fs::path file = instance / ".olvex-update" / name;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  tree[".olvex-update/" + name] = TreeEntry{'f', utils::read_file(file).value_or("<unreadable>"), 0};
}

}  // namespace

CommitScene::CommitScene(bool empty) : root_("olvex-commit") {
  instance_ = root_.path() / "instance";
  source_ = root_.path() / "source";
  const fs::path& i = instance_;
  // Meta files: the baseline, the instance record, the version file, the release; no ignores
  // and no optional choices yet.
  write(i / "olvex-modpack-baseline.json", "{\"old\": \"baseline\"}");
  write(i / "olvexcfg.json", "{\"cfg\": 1}");
  write(i / "v.json", "{\"id\": \"v\"}");
  write(i / ".olvex-update/release.json", "{\"old\": \"release\"}");
  // Files the plan does not name.
  write(i / "options.txt", "fov:70\n");
  // The length is given because the bytes contain zeros: 3 escaped bytes and 5 letters make 8.
  // Built from the literal alone, the string would end after the first byte.
  write(i / "saves/world/level.dat", std::string("\x0a\x00\x00level", 8));
  write(i / "saves/world/region/r.0.0.mca", "region");
  write(i / "mods/unmanaged.jar", "mine");
  write(i / "mods/keep.jar", "keep");
  fs::create_symlink("world", i / "saves/current");
  // Files the plan changes.
  write(i / "mods/update.jar", "update-old");
  write(i / "config/cached.cfg", "cached-old");
  ::chmod((i / "config/cached.cfg").c_str(), 0600);
  write(i / "mods/remove.jar", "remove-me");
  // The only file below mods/sub, so its removal leaves both deep and sub without files.
  write(i / "mods/sub/deep/gone.jar", "gone");
  write(i / "mods/on.jar", "on");
  write(i / "mods/off.jar.disabled", "off");
  write(i / "config/merged.toml", "a = 1\n");

  const StoredRemoteFile update = downloaded_file(downloads, "mods/update.jar", "update-new");
  const StoredRemoteFile late = downloaded_file(downloads, "mods/late.jar", "late-new");
  const StoredRemoteFile cached = cached_file(source_, "config/cached.cfg", "cached-new");
  const StoredRemoteFile pack = cached_file(source_, "resourcepacks/new/deep/pack.zip", "pack-new");
  const StoredRemoteFile merged = cached_file(source_, "config/merged.toml", "a = 3\n");
  // Same bytes as the instance already has, and no change names it: a remote file that is up to
  // date.
  const StoredRemoteFile keep = cached_file(source_, "mods/keep.jar", "keep");
  input.remote_files = {update, late, cached, pack, merged, keep};

  input.instance_dir = instance_;
  input.version_name = "v";
  input.release.version_id = "v2";
  input.release.label = "2.0";
  input.target_loader = BaselineLoader{ModLoaderType::Fabric, "0.15.0"};
  input.current_loader = input.target_loader;
  input.origin = BaselineOrigin{ModpackPlatform::Modrinth, "project", "v1"};
  input.from_version = "v1";
  input.plan_hash = "plan-1";
  // An empty plan still has its remote files, loader, origin and plan hash, but no changes,
  // baseline files, release files, ignores or optional choices.
  if (empty) return;

  // Names its remote and is marked merged as well; the text to write is the one in merged_texts.
  CommitChange merged_change = changed(merged);
  merged_change.merged = true;
  input.changes = {changed(update),
                   changed(cached),
                   removed("mods/remove.jar"),
                   removed("mods/sub/deep/gone.jar", {"mods/sub"}),
                   changed(pack),
                   changed(late, true),
                   toggled("mods/on.jar", true),
                   toggled("mods/off.jar", false),
                   merged_change};
  input.merged_texts = {{"config/merged.toml", kMerged}};
  input.text_baselines = {{"config/merged.toml", kMerged}};
  // Describes the instance after the commit: the two removed files are gone, late.jar and on.jar
  // are disabled, off.jar is enabled, and merged.toml has the key of the merged text, not of the
  // remote.
  input.baseline_files = {baseline_file("mods/keep.jar", "keep"),
                          baseline_file("mods/update.jar", "update-new"),
                          baseline_file("config/cached.cfg", "cached-new"),
                          baseline_file("resourcepacks/new/deep/pack.zip", "pack-new"),
                          baseline_file("mods/late.jar", "late-new", true),
                          baseline_file("mods/on.jar", "on", true),
                          baseline_file("mods/off.jar", "off"),
                          baseline_file("config/merged.toml", kMerged)};
  for (const auto& file : input.baseline_files) {
    input.release.files.push_back(ReleaseFile{file.path, file.sha1, file.size, file.disabled, false});
  }
  Ignores updated;
  updated.added.insert("mods/unmanaged.jar");
  input.ignores = IgnoresExpectation{Ignores{}, updated};
  input.optional_choices = OptionalChoices{{OptionalFile{"late", "mods/late.jar", "Late"}}, {}};
}

void CommitScene::serve_downloads(FakeApplyHost& host) const {
  // The lambda holds its own copy of the map, so it may outlive the scene, but entries added to
  // `downloads` later are not served. An unknown URL is answered with an error.
  host.download = [downloads = downloads](tasks::net::DownloadParam param) -> boost::asio::awaitable<Done> {
    auto found = downloads.find(param.src.text());
    if (found == downloads.end()) co_return utils::fail(utils::OlvexError("no such download"));
    std::filesystem::create_directories(param.dest.path().parent_path());
    if (auto written = utils::write_file_atomically(param.dest, found->second); !written) {
      co_return utils::fail(utils::OlvexError(written.error()));
    }
    co_return utils::ok;
  };
}

// The undo restores files and the folders the commit pruned, but leaves the folders the commit
// made for new files (the journal does not record them); those hold no file and are left out.
static void drop_fileless_folders(Tree& tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    bool holds_file = false;
    if (it->second.kind == 'd') {
      const std::string prefix = it->first + "/";
      for (auto below = tree.upper_bound(it->first); below != tree.end() && below->first.starts_with(prefix); ++below) {
        // Subfolders do not count, so a chain of folders with no file in it is dropped whole,
        // whichever is visited first. A link counts as a file.
        if (below->second.kind != 'd') {
          holds_file = true;
          break;
        }
      }
    }
    it = it->second.kind == 'd' && !holds_file ? tree.erase(it) : std::next(it);
  }
}

// A record writer stopped between creating its temporary ".<name>.<16 hex>.tmp" and renaming it
// leaves that file behind; nothing sweeps it yet, and it holds no user data.
static bool is_writer_leftover(const std::string& path) {
  // The fixed parts take 22 characters: two dots, 16 digits and ".tmp"; a longer name leaves at
  // least one for <name>. In ".release.json.0123456789abcdef.tmp", 34 long, the second dot is at
  // 34 - 21 = 13.
  const std::string name = fs::path(path).filename().string();
  return name.size() > 22 && name.starts_with(".") && name.ends_with(".tmp") && name[name.size() - 21] == '.';
}

Tree CommitScene::state() const {
  Tree tree = snapshot_tree(instance_, ".olvex-update");
  // Leftovers go before the folders are checked, or one of them would keep an otherwise empty
  // folder in the tree.
  std::erase_if(tree, [](const auto& entry) { return is_writer_leftover(entry.first); });
  drop_fileless_folders(tree);
  for (const char* name : {"release.json", "ignores.json", "optional.json"}) add_record(tree, instance_, name);
  return tree;
}

Tree CommitScene::unnamed() const {
  Tree all = snapshot_tree(instance_, ".olvex-update");
  Tree tree;
  for (const char* path : {"options.txt", "saves", "saves/world", "saves/world/level.dat", "saves/world/region",
                           "saves/world/region/r.0.0.mca", "saves/current", "mods/unmanaged.jar", "mods/keep.jar"}) {
    auto found = all.find(path);
    // A path that is gone gets a '-' entry, so its loss shows up under its own name when two trees
    // are compared.
    tree[path] = found == all.end() ? TreeEntry{'-', "", 0} : found->second;
  }
  return tree;
}

std::string workspace_marks(const std::filesystem::path& instance) {
  std::string marks;
  std::error_code ec;
  for (const char* name : {"journal.json", "backup", "staging", "staging-manifest.json", "components", "last-backup",
                           "last-backup/journal.json"}) {
    // The link itself is looked at, so a dangling one counts as present. Each mark is followed by
    // a space, the last one too: "journal.json backup ".
    if (fs::exists(fs::symlink_status(instance / ".olvex-update" / name, ec))) marks += std::string(name) + " ";
  }
  return marks;
}

}  // namespace olvex::instance::modpack_update::apply::testing
