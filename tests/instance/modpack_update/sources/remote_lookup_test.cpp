// Path lookups in a remote modpack: files by path in any letter case, the classes that files,
// file rules and directory rules give a path, the detail of an error body and rebased changes.

#include <gtest/gtest.h>

#include <thread>

#include "instance/modpack_update/sources/remote_lookup.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

// The rules overlap on purpose: a folder within a folder, a file rule inside a folder, a rule for
// a path that is also a listed file, two folder rules that differ just in letter case, and one
// with a trailing slash.
StoredRemoteModpack sample() {
  StoredRemoteModpack remote;
  StoredRemoteFile foo;
  foo.path = "mods/Foo.jar";
  StoredRemoteFile managed;
  managed.path = "config/managed.txt";
  remote.files = {foo, managed};
  remote.rules = {
      {"shaderpacks", RuleKind::Dir, RuleState::Ignore},     {"shaderpacks/set", RuleKind::Dir, RuleState::Delete},
      {"shaderpacks/a.txt", RuleKind::File, RuleState::Delete}, {"config/managed.txt", RuleKind::File, RuleState::Delete},
      {"Resourcepacks", RuleKind::Dir, RuleState::Delete},   {"resourcepacks", RuleKind::Dir, RuleState::Ignore},
      {"trailing/", RuleKind::Dir, RuleState::Delete},
  };
  return remote;
}

TEST(RemoteLookupTest, FilesAreFoundInAnyLetterCase) {
  const StoredRemoteModpack remote = sample();
  const RemoteLookup lookup(remote);
  for (const char* path : {"MODS/FOO.JAR", "mods/foo.jar", "mods/Foo.jar"}) {
    ASSERT_NE(lookup.remote_file_by_path(path), nullptr) << path;
    // The stored spelling comes back whatever case was asked for. Backslashes are not turned into
    // slashes, so the lookup below finds nothing.
    EXPECT_EQ(lookup.remote_file_by_path(path)->path, "mods/Foo.jar");
  }
  EXPECT_EQ(lookup.remote_file_by_path("mods\\Foo.jar"), nullptr);
}

TEST(RemoteLookupTest, RulesClassifyPaths) {
  const StoredRemoteModpack remote = sample();
  const RemoteLookup lookup(remote);
  struct Case {
    const char* path;
    PathClass expected;
  };
  // For shaderpacks/set/x.txt both folder rules match and the longer one gives Delete. A file rule
  // beats the folder around it (shaderpacks/a.txt), and a listed file is Managed in spite of its
  // Delete rule. A folder rule covers what lies below it, neither the folder itself nor
  // shaderpacks2.
  const Case cases[] = {
      {"shaderpacks/set/x.txt", PathClass::Delete}, {"shaderpacks/y.zip", PathClass::Ignore},
      {"shaderpacks", PathClass::Untracked},        {"shaderpacks2/z.zip", PathClass::Untracked},
      {"shaderpacks/a.txt", PathClass::Delete},     {"config/managed.txt", PathClass::Managed},
      {"resourcepacks/r.zip", PathClass::Delete},  // equally long: the first rule
      {"trailing/x", PathClass::Untracked},         {"other.txt", PathClass::Untracked},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.rule_for_path(c.path), c.expected) << c.path;
}

TEST(RemoteLookupTest, TheIndexIsBuiltOnceForConcurrentFirstLookups) {
  const StoredRemoteModpack remote = sample();
  // No lookup is made before the threads start, so their first calls may meet while the index is
  // still unbuilt.
  const RemoteLookup lookup(remote);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { found += lookup.remote_file_by_path("MODS/foo.jar") != nullptr ? 1 : 0; });
  }
  // Joining first makes the count final and keeps the lookup alive while threads use it.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 8);
}

TEST(RemoteLookupTest, ResponseDetailAndRebasedChanges) {
  EXPECT_EQ(response_detail(json::parse(R"({"detail": "整合包不存在"})").value()), json::Value("整合包不存在"));
  // A detail is found just in an object that has that key; the array, the bare string and the
  // other object give nothing.
  for (const char* body : {"[]", "\"detail\"", "{\"other\": 1}"}) {
    EXPECT_FALSE(response_detail(json::parse(body).value())) << body;
  }
  EXPECT_FALSE(response_detail(std::nullopt));

  // The offset 5 is taken from both numbers: 5, 7 becomes 0, 2 and the empty range 9, 9 becomes 4,
  // 4. The lines stay as they are.
  const std::vector<LineChange> changes = {{{"a"}, 5, 7}, {{}, 9, 9}};
  const std::vector<LineChange> expected = {{{"a"}, 0, 2}, {{}, 4, 4}};
  EXPECT_EQ(rebase_changes(changes, 5), expected);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
