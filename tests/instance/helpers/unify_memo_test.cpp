// The refresh of folders that did not change: nothing of theirs is opened, what changed is read
// again, and the map ends as a full unification of every folder would leave it.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "instance/helpers/instance_scan.hpp"
#include "refresh_test_support.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::read_text;
using testing::write_client_jar;
using testing::write_instance_folder;
using testing::write_text;
namespace fs = std::filesystem;

// The game version is stated outright, so no client jar is needed to find it.
std::string vanilla_json(const std::string& id) {
  return R"({"id":")" + id + R"(","clientVersion":"1.20.1","libraries":[]})";
}
// No game version in the JSON: it comes from the client jar.
std::string fabric_json(const std::string& id, const std::string& loader = "0.15.7") {
  return R"({"id":")" + id + R"(","libraries":[{"name":"net.fabricmc:fabric-loader:)" + loader + R"("}]})";
}

// The folders in which a file was opened, created or changed since the last call.
class FolderWatch {
 public:
  // Non-blocking, so that reading an empty queue fails at once and ends the loop in touched
  // instead of waiting for an event.
  FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~FolderWatch() { ::close(fd_); }
  void add(const fs::path& folder) {
    // Opening the folder itself is reported as well as opening a file in it, so even a listing
    // counts as a touch. Watches do not reach into subfolders.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MODIFY | IN_CREATE | IN_MOVED_TO);
    ASSERT_GE(wd, 0) << folder;
    // Folders are told apart by their last path component alone, so the watched ones need distinct
    // names.
    names_[wd] = folder.filename().string();
  }
  std::set<std::string> touched() {
    std::set<std::string> out;
    // Aligned for inotify_event because the events are read in place through a cast.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (ssize_t n; (n = ::read(fd_, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (names_.contains(event->wd)) out.insert(names_[event->wd]);
        // Events vary in size: a fixed header is followed by len bytes of name, so the next one
        // starts after both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return out;
  }

 private:
  int fd_;
  std::map<int, std::string> names_;
};

// Adds to the application fixture the steps that bring a refresh into the state where it answers
// from memory, and a check of the map against the records on disk.
class UnifyMemoTest : public testing::InstanceAppTest {
 protected:
  // A refresh that writes every record, then one that finds the files settled and remembers
  // them: from then on a refresh of unchanged folders is taken from memory.
  void refresh_until_remembered() {
    run(refresh_instances(handle(), false));
    // Lets the clock move past the timestamps of the records just written, so the next refresh can
    // tell them from files that are still changing.
    settle();
    run(refresh_instances(handle(), false));
  }
  void refresh() { run(refresh_instances(handle(), false)); }
  // Longer than the file system's timestamp tick.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

  void global_isolation(bool on) {
    config([&](launcher_config::LauncherConfig& c) { c.global_game_config.version_isolation = on; });
  }

  // The map's record and the one its file holds agree.
  void expect_map_is_files() {
    for (const auto& [id, instance] : map()) {
      Instance stored = stored_record(instance.version_path);
      // The folder's game_dir is taken from the map's instance, which leaves that field out of the
      // comparison.
      stored.game_dir = instance.game_dir;
      EXPECT_EQ(stored, instance) << instance.name;
    }
  }
};

TEST_F(UnifyMemoTest, OnlyTheChangedInstanceAmongTwoHundredIsReadAgain) {
  const fs::path game_dir = add_game_dir("Main");
  std::vector<fs::path> folders;
  for (int i = 0; i < 200; ++i) {
    const std::string name = (i % 2 == 0 ? "vanilla-" : "fabric-") + std::to_string(i);
    folders.push_back(write_instance_folder(game_dir, name, i % 2 == 0 ? vanilla_json(name) : fabric_json(name)));
    // The fabric JSON names no game version, so these folders need a jar to supply "1.20.1".
    if (i % 2 == 1) write_client_jar(folders.back() / (name + ".jar"), "1.20.1");
  }
  refresh_until_remembered();
  const InstanceMap before = map();
  ASSERT_EQ(before.size(), 200u);

  // The watches are added after the remembering refreshes, so the opens made by those do not show
  // up.
  FolderWatch watch;
  for (const fs::path& folder : folders) watch.add(folder);
  refresh();
  EXPECT_EQ(watch.touched(), std::set<std::string>{}) << "an unchanged folder was opened";
  EXPECT_EQ(map(), before);

  // Writing the file trips the watch as well, so the queue is emptied before the refresh; what is
  // seen afterwards comes from the refresh alone.
  write_text(folders[137] / "fabric-137.json", fabric_json("fabric-137", "0.16.0"));
  (void)watch.touched();
  refresh();
  EXPECT_EQ(watch.touched(), std::set<std::string>{"fabric-137"});
  const InstanceMap after = map();
  ASSERT_EQ(after.size(), 200u);
  for (const auto& [id, instance] : after) {
    if (instance.name == "fabric-137") {
      EXPECT_EQ(instance.mod_loader.version, "0.16.0");
      // The jar did not change, yet the game version must still be there after the JSON alone was
      // rewritten.
      EXPECT_EQ(instance.version, "1.20.1");
    } else {
      // Looked up by id, so this also fails when an unchanged instance was given a new id.
      EXPECT_EQ(instance, before.at(id));
    }
  }
  expect_map_is_files();
}

TEST_F(UnifyMemoTest, EveryChangeIsSeen) {
  struct Case {
    std::string name;
    bool modded;
    std::function<void(const fs::path& folder)> change;
    std::function<void(const fs::path& folder, const Instance& before)> check;
  };
  // Finds by folder path and not by name, because one case renames the folder. It returns a copy,
  // which lets the state before a change be kept across the refresh.
  const auto instance_at = [this](const fs::path& folder) -> std::optional<Instance> {
    for (const auto& [id, instance] : map()) {
      if (instance.version_path == folder) return instance;
    }
    return std::nullopt;
  };
  // Edits through the same codec the application uses, so the record stays well formed and differs
  // only in the field that was set.
  const auto edit_record = [](const fs::path& folder, const std::function<void(Instance&)>& edit) {
    Instance record = stored_record(folder);
    edit(record);
    write_text(folder / "olvexcfg.json", *codec::encode_pretty(record));
  };
  const Case cases[] = {
      {"version JSON names another loader version", true,
       [&](const fs::path& f) {
         write_text(f / (f.filename().string() + ".json"), fabric_json(f.filename().string(), "0.16.0"));
       },
       [&](const fs::path& f, const Instance&) {
         EXPECT_EQ(instance_at(f)->mod_loader.version, "0.16.0");
       }},
      {"client jar of another game version", true,
       [&](const fs::path& f) { write_client_jar(f / (f.filename().string() + ".jar"), "1.21"); },
       [&](const fs::path& f, const Instance&) { EXPECT_EQ(instance_at(f)->version, "1.21"); }},
      {"record edited by hand", true,
       [&](const fs::path& f) { edit_record(f, [](Instance& r) { r.display_name = "Mine"; }); },
       [&](const fs::path& f, const Instance&) {
         EXPECT_EQ(instance_at(f)->display_name, "Mine");
       }},
      {"record rewritten in place at the same size, its times put back", true,
       [&](const fs::path& f) {
         const fs::path file = f / "olvexcfg.json";
         struct stat info {};
         ASSERT_EQ(::stat(file.c_str(), &info), 0);
         std::string text = read_text(file);
         const auto at = text.find("\"starred\": false");
         ASSERT_NE(at, std::string::npos) << text;
         // Both texts are 16 characters long, the second having an extra space before true, so the
         // file keeps its size and remains valid JSON.
         text.replace(at, 16, "\"starred\":  true");
         // Opened without truncation and written from offset 0, so the file keeps its inode, which
         // a replacement by rename would not.
         const int fd = ::open(file.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
         ::close(fd);
         // Access and modification time go back to their old values. The change time cannot be set
         // this way and moves on, so it is what still tells the file apart.
         const struct timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       [&](const fs::path& f, const Instance&) { EXPECT_TRUE(instance_at(f)->starred); }},
      {"record removed", true, [&](const fs::path& f) { fs::remove(f / "olvexcfg.json"); },
       [&](const fs::path& f, const Instance& before) {
         EXPECT_NE(instance_at(f)->id, before.id) << "a new record starts with a new id";
         EXPECT_TRUE(fs::exists(f / "olvexcfg.json"));
       }},
      {"global isolation turned on", true, [&](const fs::path&) { global_isolation(true); },
       [&](const fs::path& f, const Instance&) {
         // Turning on global isolation locks a modded instance, and the lock must reach the stored
         // record and not just the map.
         EXPECT_TRUE(instance_at(f)->isolation_locked);
         EXPECT_TRUE(stored_record(f).isolation_locked);
       }},
      {"global isolation turned on, vanilla", false, [&](const fs::path&) { global_isolation(true); },
       [&](const fs::path& f, const Instance&) {
         // The same switch must leave an instance without a mod loader unlocked.
         EXPECT_FALSE(instance_at(f)->isolation_locked);
       }},
      {"version JSON names the instance otherwise", true,
       [&](const fs::path& f) {
         write_text(f / (f.filename().string() + ".json"), fabric_json("renamed-" + f.filename().string()));
       },
       [&](const fs::path& f, const Instance& before) {
         // The folder is renamed after the id in its JSON, so nothing is left at the old path. The
         // instance id lives in the record, which moves along, and therefore stays the same.
         EXPECT_FALSE(instance_at(f));
         const auto renamed = instance_at(f.parent_path() / ("renamed-" + f.filename().string()));
         ASSERT_TRUE(renamed);
         EXPECT_EQ(renamed->id, before.id);
       }},
      {"folder removed", true, [&](const fs::path& f) { fs::remove_all(f); },
       [&](const fs::path& f, const Instance&) { EXPECT_FALSE(instance_at(f)); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The isolation cases leave the switch on, and the next case must start with it off or its
    // instance would be locked from the first refresh.
    global_isolation(false);
    // Each case gets a game directory of its own. Earlier ones stay configured, so the later
    // refreshes and the final comparison cover their instances too.
    const fs::path game_dir = add_game_dir("Dir" + std::to_string(n++));
    const std::string name = c.modded ? "fabric" : "vanilla";
    const fs::path folder = write_instance_folder(game_dir, name, c.modded ? fabric_json(name) : vanilla_json(name));
    write_client_jar(folder / (name + ".jar"), "1.20.1");
    refresh_until_remembered();
    const std::optional<Instance> before = instance_at(folder);
    ASSERT_TRUE(before);
    // The cases that turn isolation on would prove nothing if the instance were locked beforehand.
    ASSERT_FALSE(before->isolation_locked);
    c.change(folder);
    refresh();
    c.check(folder, *before);
    expect_map_is_files();
  }
}

}  // namespace
}  // namespace olvex::instance::helpers
