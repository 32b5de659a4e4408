/*
 * Pins the content of the permission manifest table that the launcher's context carries: which
 * manifests exist, how many entries each holds, in what order they run and what single permissions
 * and sets contain. The tests read the same constant table, built once for the test program, so
 * none depends on another having run. Two small helpers turn maps and scope lists into plain
 * vectors of strings, and the expectations are literal rows compared against those. A deliberate
 * change to the table therefore needs the matching counts, neighbours and member lists changed
 * here too.
 */
#include "shell/permission_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/shell_test_app.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell {
namespace {

// The shared pointer returned here is a temporary, but the context stays alive in the static
// inside launcher_context(), so the reference is good for the whole run.
const ManifestTable& manifests() { return test::launcher_context()->manifests; }

// Keeps the map's own iteration order and does not sort, which is what lets the callers check
// ordering with a plain vector comparison.
template <typename Map>
std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// An absent list and an empty list both come out as an empty vector, so a test that cares about
// the difference must look at the optional itself. The compact text lets the expected entries be
// written as JSON literals.
std::vector<std::string> scope_texts(const std::optional<std::vector<json::Value>>& entries) {
  std::vector<std::string> out;
  if (entries) {
    for (const json::Value& e : *entries) out.push_back(json::to_compact_string(e));
  }
  return out;
}

TEST(ManifestTableTest, TheManifestsAndTheirCountsInByteOrder) {
  // Comparing whole vectors catches an extra or missing manifest as well as a wrong order. "core"
  // comes before "core:app" because a prefix sorts before its extensions.
  const std::vector<std::string> expected = {
      "clipboard-manager", "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
      "core:resources", "core:tray", "core:webview", "core:window", "deep-link", "dialog", "fs", "http", "log",
      "notification", "opener", "os", "process", "window-state"};
  EXPECT_EQ(keys_of(manifests()), expected);

  // default_members counts the entries of the default_set field, while sets counts the
  // permission_sets map, which does not hold the default set.
  struct Row {
    const char* key;
    std::size_t permissions;
    std::size_t default_members;
    std::size_t sets;
  };
  // "core" is the odd row: it has no permission of its own, yet nine default members, because its
  // default set names the default sets of other manifests. "fs" is the one row with permission
  // sets.
  const Row rows[] = {
      {"clipboard-manager", 12, 0, 0}, {"core", 0, 9, 0}, {"core:app", 30, 8, 0}, {"core:event", 8, 4, 0},
      {"core:image", 10, 5, 0}, {"core:menu", 44, 22, 0}, {"core:path", 16, 8, 0}, {"core:resources", 2, 1, 0},
      {"core:tray", 24, 12, 0}, {"core:webview", 36, 4, 0}, {"core:window", 156, 28, 0}, {"deep-link", 8, 1, 0},
      {"dialog", 10, 5, 0}, {"fs", 136, 3, 151}, {"http", 10, 5, 0}, {"log", 2, 1, 0}, {"notification", 32, 16, 0},
      {"opener", 7, 3, 0}, {"os", 16, 7, 0}, {"process", 4, 2, 0}, {"window-state", 6, 3, 0},
  };
  std::size_t total = 0;
  for (const Row& r : rows) {
    // at() throws on an unknown key, so a misspelt row fails the test and does not quietly add an
    // empty manifest.
    const PermissionManifest& m = manifests().at(r.key);
    SCOPED_TRACE(r.key);
    EXPECT_EQ(m.permissions.size(), r.permissions);
    // This has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), r.default_members);
    EXPECT_EQ(m.permission_sets.size(), r.sets);
    EXPECT_FALSE(m.scope_schema);
    // The default set is a field, not an entry of either map.
    EXPECT_FALSE(m.permissions.contains("default"));
    EXPECT_FALSE(m.permission_sets.contains("default"));
    total += m.permissions.size();
  }
  // The sum is 569: 136 is the "fs" row and the other two numbers together cover the remaining
  // 433. The total is taken from the table through the rows, so a row left out or listed twice
  // shows up here.
  EXPECT_EQ(total, 182u + 251u + 136u);
}

// Every permission: its key is its identifier; nothing carries a description, platforms or a
// version; "allow-" and "deny-" command permissions name their one command (the few that do
// more are listed); only the opener's default URLs and the file-system scopes carry entries.
TEST(ManifestTableTest, CommandPermissionsNameTheirCommandWithHyphens) {
  // Keys join manifest and identifier, because an identifier alone is not unique: "allow-version"
  // occurs in both "core:app" and "os". The command that gives the permission its name must stand
  // first in the list.
  const std::map<std::string, std::vector<std::string>> wider = {
      {"fs/allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}},
      {"fs/allow-write-file", {"write_file", "open", "write"}},
  };
  std::size_t scoped = 0;
  for (const auto& [key, m] : manifests()) {
    // Starts afresh for each manifest, as the order is a property of one map and not of the whole
    // table.
    bool denies_started = false;
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.platforms || p.version || p.scope_deny);
      // Counts permissions that have a list, not the entries in it: "allow-default-urls" has four
      // URLs and adds one. It stands before the early continue below, so that the "scope-"
      // permissions are counted too.
      if (p.scope_allow) ++scoped;
      const bool allow = id.starts_with("allow-");
      const bool deny = id.starts_with("deny-");
      // Once set, the flag stays set, so other identifiers may lie between the two groups, as
      // "create-app-specific-dirs" does in "fs"; only an "allow-" after a "deny-" fails.
      if (deny) denies_started = true;
      if (allow) {
        EXPECT_FALSE(denies_started) << "every allow- sorts before every deny-";
      }
      if (deny) {
        EXPECT_TRUE(p.allowed_commands.empty());
      }
      if (allow) {
        EXPECT_TRUE(p.denied_commands.empty());
      }
      // Identifiers such as "read-all" or "scope-app" do not follow the naming rule and are left
      // to the tests further down.
      if (!allow && !deny) continue;
      const std::vector<std::string>& named = allow ? p.allowed_commands : p.denied_commands;
      // These have the prefix but name no command, so they must leave the loop before the
      // assertion that the list is not empty.
      if (id == "allow-default-urls" || id.starts_with("deny-webview-data-")) {
        EXPECT_TRUE(named.empty());
        continue;
      }
      ASSERT_FALSE(named.empty());
      // For example "read_text_file_lines" becomes "read-text-file-lines", which with its prefix
      // must equal "allow-read-text-file-lines". Only the first command is compared; the lookup
      // below settles the rest of the list.
      std::string hyphenated = named.front();
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated);
      // Only the two "allow-" forms are in the table, so their "deny-" counterparts take the else
      // branch and must name exactly one command.
      if (const auto more = wider.find(key + "/" + id); more != wider.end()) {
        EXPECT_EQ(named, more->second);
      } else {
        EXPECT_EQ(named.size(), 1u);
      }
    }
  }
  // "allow-default-urls", and in "fs" 3 scopes of "app" and 72 of the 24 directory keys.
  EXPECT_EQ(scoped, 1u + 3u + 72u);
}

TEST(ManifestTableTest, DefaultSetsKeepTheirDeclaredOrder) {
  struct Row {
    const char* key;
    std::vector<std::string> members;
  };
  // Members are a list and not a map, so they must not come out sorted: "core:path:default" stands
  // before "core:app:default", and "allow-version" before "allow-name".
  const Row rows[] = {
      {"core", {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                "core:tray:default"}},
      {"core:app", {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
                    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:path", {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                     "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:webview", {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                        "allow-internal-toggle-devtools"}},
      {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
      {"http", {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
                "allow-fetch-cancel-body"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"os", {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform",
              "allow-version"}},
      {"deep-link", {"allow-get-current"}},
      {"clipboard-manager", {}},
      {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(manifests().at(r.key).default_set->permissions, r.members) << r.key;
  }
  // The long lists are only sampled: the two ends for each, and for the window also index 8, the
  // ninth of its 28 members. Their sizes are checked with the counts above.
  const auto& window = manifests().at("core:window").default_set->permissions;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window[8], "allow-is-maximized");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  // These must stay out of the window's default set; adding one would widen what the default
  // grants.
  for (const char* outside : {"allow-close", "allow-create", "allow-show", "allow-hide", "allow-set-title"}) {
    EXPECT_EQ(std::count(window.begin(), window.end(), outside), 0) << outside;
  }
  const auto& menu = manifests().at("core:menu").default_set->permissions;
  EXPECT_EQ(menu.front(), "allow-new");
  EXPECT_EQ(menu.back(), "allow-set-icon");
  const auto& notification = manifests().at("notification").default_set->permissions;
  EXPECT_EQ(notification.front(), "allow-is-permission-granted");
  EXPECT_EQ(notification.back(), "allow-permission-state");
  // Every member of a plain default set names a permission of its own manifest.
  for (const auto& [key, m] : manifests()) {
    // The members of "core" have the form "core:path:default" and point into other manifests, so
    // they would not be found in its own maps.
    if (key == "core") continue;
    for (const std::string& member : m.default_set->permissions) {
      // Either map will do: in "fs" the member "deny-default" is a permission set, while
      // "create-app-specific-dirs" is a permission.
      EXPECT_TRUE(m.permissions.contains(member) || m.permission_sets.contains(member)) << key << " " << member;
    }
  }
}

// Neighbours in map order where byte order decides: the hyphen sorts before the letters and a
// prefix before its extensions.
TEST(ManifestTableTest, MapsRunInByteOrderOfTheirKeys) {
  // Rows that leave out the last field look in the permissions map; true selects the permission
  // sets.
  struct Neighbours {
    const char* manifest;
    const char* first;
    const char* next;
    bool sets = false;
  };
  // After the common "allow-set-max" the next bytes are "-" and "i", and the hyphen is the
  // smaller, so "allow-set-max-size" comes before "allow-set-maximizable". In the same way
  // "scope-app-recursive" precedes "scope-appcache".
  const Neighbours rows[] = {
      {"core:webview", "allow-set-webview-zoom", "allow-webview-close"},
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:window", "allow-set-max-size", "allow-set-maximizable"},
      {"core:window", "allow-set-size", "allow-set-size-constraints"},
      {"core:app", "allow-supports-multiple-windows", "allow-toolkit-version"},
      {"fs", "allow-write-text-file", "create-app-specific-dirs"},
      {"fs", "create-app-specific-dirs", "deny-copy-file"},
      {"fs", "deny-watch", "deny-webview-data-linux"},
      {"fs", "deny-webview-data-windows", "deny-write"},
      {"fs", "scope-app-recursive", "scope-appcache"},
      {"fs", "scope-temp-recursive", "scope-template"},
      {"fs", "write-all", "write-files"},
      {"fs", "allow-app-write-recursive", "allow-appcache-meta", true},
      {"fs", "allow-temp-write-recursive", "allow-template-meta", true},
      {"fs", "allow-video-write-recursive", "deny-default", true},
  };
  for (const Neighbours& n : rows) {
    const PermissionManifest& m = manifests().at(n.manifest);
    // The two maps have different value types, so both are reduced to a vector of keys before the
    // search.
    const std::vector<std::string> keys = n.sets ? keys_of(m.permission_sets) : keys_of(m.permissions);
    const auto at = std::find(keys.begin(), keys.end(), n.first);
    ASSERT_NE(at, keys.end()) << n.first;
    // The assertion above makes it valid to form at + 1; this one keeps the comparison below from
    // dereferencing the end when the key found is the last.
    ASSERT_NE(at + 1, keys.end()) << n.first;
    EXPECT_EQ(*(at + 1), n.next) << n.manifest << " after " << n.first;
  }
  const PermissionManifest& fs = manifests().at("fs");
  EXPECT_EQ(fs.permissions.begin()->first, "allow-copy-file");
  EXPECT_EQ(fs.permissions.rbegin()->first, "write-files");
  EXPECT_EQ(fs.permission_sets.begin()->first, "allow-app-meta");
  EXPECT_EQ(fs.permission_sets.rbegin()->first, "deny-default");
  // The scope keys use the singular, as in "scope-download", and the plural spellings are not
  // accepted as aliases.
  for (const char* plural : {"scope-documents", "scope-downloads", "scope-pictures"}) {
    EXPECT_FALSE(fs.permissions.contains(plural)) << plural;
  }
}

TEST(ManifestTableTest, ScopeEntriesOfTheOpenerAndTheFileSystem) {
  struct Row {
    const char* manifest;
    const char* permission;
    std::vector<std::string> entries;
  };
  const Row rows[] = {
      {"opener", "allow-default-urls",
       {R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})", R"({"url":"https://*"})"}},
      {"fs", "scope-app",
       {R"({"path":"$APPCONFIG"})", R"({"path":"$APPCONFIG/*"})", R"({"path":"$APPDATA"})", R"({"path":"$APPDATA/*"})",
        R"({"path":"$APPLOCALDATA"})", R"({"path":"$APPLOCALDATA/*"})", R"({"path":"$APPCACHE"})",
        R"({"path":"$APPCACHE/*"})", R"({"path":"$APPLOG"})", R"({"path":"$APPLOG/*"})"}},
      {"fs", "scope-app-index",
       {R"({"path":"$APPCONFIG"})", R"({"path":"$APPDATA"})", R"({"path":"$APPLOCALDATA"})", R"({"path":"$APPCACHE"})",
        R"({"path":"$APPLOG"})"}},
      {"fs", "scope-download", {R"({"path":"$DOWNLOAD"})", R"({"path":"$DOWNLOAD/*"})"}},
      {"fs", "scope-download-index", {R"({"path":"$DOWNLOAD"})"}},
      {"fs", "scope-download-recursive", {R"({"path":"$DOWNLOAD"})", R"({"path":"$DOWNLOAD/**"})"}},
      {"fs", "scope-localdata", {R"({"path":"$LOCALDATA"})", R"({"path":"$LOCALDATA/*"})"}},
      {"fs", "scope-applocaldata-index", {R"({"path":"$APPLOCALDATA"})"}},
      {"fs", "scope-log-recursive", {R"({"path":"$LOG"})", R"({"path":"$LOG/**"})"}},
      {"fs", "scope-applog", {R"({"path":"$APPLOG"})", R"({"path":"$APPLOG/*"})"}},
      {"fs", "scope-video-recursive", {R"({"path":"$VIDEO"})", R"({"path":"$VIDEO/**"})"}},
  };
  for (const Row& r : rows) {
    const Permission& p = manifests().at(r.manifest).permissions.at(r.permission);
    EXPECT_EQ(scope_texts(p.scope_allow), r.entries) << r.permission;
    EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty()) << r.permission;
  }
  // Empty permissions carry nothing at all, not even an empty scope list.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const Permission& p = manifests().at("fs").permissions.at(empty);
    // Tests the optional directly, because scope_texts() would give the same result for an absent
    // list and an empty one.
    EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty() && !p.scope_allow) << empty;
  }
  // The other manifests carry no scope entry; the HTTP manifest in particular has no URL.
  for (const auto& [key, m] : manifests()) {
    if (key == "fs" || key == "opener") continue;
    for (const auto& [id, p] : m.permissions) EXPECT_FALSE(p.scope_allow) << key << " " << id;
  }
}

TEST(ManifestTableTest, FileSystemMultiCommandPermissionsAndAccessSets) {
  const PermissionManifest& fs = manifests().at("fs");
  struct Row {
    const char* permission;
    std::vector<std::string> allowed;
  };
  // The first two rows end in a scope identifier, which stands as an ordinary string among the
  // commands. "read-meta" is "read-dirs" plus "size", and "write-all" is "write-files" with
  // "mkdir" in front, so a command added to the smaller list usually concerns both rows.
  const Row rows[] = {
      {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists",
        "scope-app-recursive"}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
      {"write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
                     "write_text_file"}},
      {"write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
                       "write_text_file"}},
      {"deny-write-file", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(fs.permissions.at(r.permission).allowed_commands, r.allowed) << r.permission;
  EXPECT_EQ(fs.permissions.at("read-all").allowed_commands.size(), 14u);
  EXPECT_EQ(fs.permissions.at("read-files").allowed_commands.size(), 11u);
  // Denying is narrower than allowing: "allow-write-file" also covers "open" and "write", while
  // the deny form names "write_file" alone. The line permissions below differ in the same way.
  EXPECT_EQ(fs.permissions.at("deny-write-file").denied_commands, std::vector<std::string>{"write_file"});
  EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").denied_commands,
            std::vector<std::string>{"read_text_file_lines"});

  // Each "allow-" set pairs an access permission with a scope. Meta sets take the "-index" scope,
  // read and write sets the plain one, and a "-recursive" set takes the "-recursive" scope
  // whatever its access.
  const std::pair<const char*, std::vector<std::string>> sets[] = {
      {"allow-app-meta", {"read-meta", "scope-app-index"}},
      {"allow-app-read", {"read-all", "scope-app"}},
      {"allow-app-write-recursive", {"write-all", "scope-app-recursive"}},
      {"allow-download-meta", {"read-meta", "scope-download-index"}},
      {"allow-download-meta-recursive", {"read-meta", "scope-download-recursive"}},
      {"allow-download-read-recursive", {"read-all", "scope-download-recursive"}},
      {"allow-download-write", {"write-all", "scope-download"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const auto& [id, members] : sets) EXPECT_EQ(fs.permission_sets.at(id).permissions, members) << id;
  for (const auto& [id, set] : fs.permission_sets) {
    EXPECT_EQ(set.identifier, id);
    EXPECT_EQ(set.description, "");
    // Exactly two members, both permissions and neither a set, so expanding a set never takes more
    // than one step.
    ASSERT_EQ(set.permissions.size(), 2u) << id;
    for (const std::string& member : set.permissions) {
      EXPECT_TRUE(fs.permissions.contains(member)) << id << " " << member;
      EXPECT_FALSE(fs.permission_sets.contains(member)) << id << " " << member;
    }
    // With the two maps disjoint, an identifier means either a permission or a set, whichever map
    // is searched first.
    EXPECT_FALSE(fs.permissions.contains(id)) << "no identifier is a key of both maps: " << id;
  }
  // The broad access names are permissions and the per-folder combinations are sets; these lines
  // keep the two from changing places.
  EXPECT_FALSE(fs.permission_sets.contains("read-all"));
  EXPECT_FALSE(fs.permission_sets.contains("write-all"));
  EXPECT_FALSE(fs.permissions.contains("allow-app-read"));
  for (const auto& [key, m] : manifests()) {
    if (key != "fs") {
      EXPECT_TRUE(m.permission_sets.empty()) << key;
    }
  }
}

}  // namespace
}  // namespace olvex::shell
