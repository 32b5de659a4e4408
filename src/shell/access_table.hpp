#pragma once
// The command access table: which shell commands ("plugin:<namespace>|<command>") a page may
// call, from which window, and the path and URL lists that bound an admitted call's arguments.
// Built once with the application context; read-only afterwards, so any thread may decide.
//
//   const AccessTable& table = context.access;
//   if (auto admitted = table.resolve("plugin:fs|read_file", {.window = "main"})) {
//     admitted->grants();            // the matching grants, in table order
//     admitted->namespace_scope();   // "fs": {"path": "**"}
//   } else {
//     // "Command plugin:fs|read_file not allowed by ACL"
//   }

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/value.hpp"

namespace olvex::shell {

// A wildcard pattern that must match a whole label: "*" stands for any run of characters, also
// none; every other character stands for itself, letter case included. Compiled once.
class LabelPattern {
 public:
  explicit LabelPattern(std::string_view text);

  bool matches(std::string_view label) const noexcept;
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const LabelPattern& a, const LabelPattern& b) noexcept { return a.text_ == b.text_; }

 private:
  std::string text_;
  // The literal runs between the stars, in order; a pattern without a star is one run.
  std::vector<std::string> runs_;
  bool leading_star_ = false;
  bool trailing_star_ = false;
};

struct GrantOrigin {
  // Local: the application's own pages. Remote: pages whose URL `url_pattern` admits.
  bool remote = false;
  std::optional<LabelPattern> url_pattern;

  friend bool operator==(const GrantOrigin&, const GrantOrigin&) = default;
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  // The entry of AccessTable::command_scopes that bounds the calls this grant admits.
  std::optional<std::uint32_t> scope_number;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeLists {
  // JSON objects of one member: "path" or "url".
  std::vector<json::Value> allow;
  std::vector<json::Value> deny;

  friend bool operator==(const ScopeLists&, const ScopeLists&) = default;
};

// Who calls, as the front door vouches for it.
struct CallSource {
  std::string_view window;
  // The calling page's webview; every window of this shell has one, under the window's label.
  std::string_view webview;
  bool remote = false;
  // A remote page's address, matched against remote grants.
  std::string_view url;
};

class AccessTable;

// An admitted call: the grants that matched and the scopes they bring. Refers into the table,
// which lives as long as the application context.
class AdmittedCall {
 public:
  std::vector<const CommandGrant*> grants() const;
  std::size_t grant_count() const noexcept;
  // The command scope: the entries of command_scopes named by the matching grants' scope
  // numbers, in grant order.
  std::vector<const ScopeLists*> command_scope() const;
  // The entry of namespace_scopes under the command's namespace; null without one.
  const ScopeLists* namespace_scope() const noexcept { return namespace_scope_; }

 private:
  friend class AccessTable;
  const AccessTable* table_ = nullptr;
  const std::vector<CommandGrant>* entry_ = nullptr;
  // Bit i: the entry's grant i matched. A key holds at most 64 grants (the build checks).
  std::uint64_t matched_ = 0;
  const ScopeLists* namespace_scope_ = nullptr;
};

class AccessTable {
 public:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  // When set, the application's own commands (names without "plugin:") are decided too.
  bool checks_app_commands = false;
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint32_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> namespace_scopes;

  // Whether the table decides this call at all: every "plugin:" name, and the application's own
  // commands when they are checked or the caller is remote.
  bool decides(std::string_view command, bool remote) const noexcept;

  // The matching grants of `command` (byte for byte) for this caller, or nothing when no grant
  // admits it or a denied grant matches.
  std::optional<AdmittedCall> resolve(std::string_view command, const CallSource& source) const;

  // The namespace of a "plugin:<namespace>|<command>" key; empty for any other name.
  static std::string_view namespace_of(std::string_view command) noexcept;
};

// The table of this build, resolved from the application's grants.
AccessTable build_access_table();

}  // namespace olvex::shell
