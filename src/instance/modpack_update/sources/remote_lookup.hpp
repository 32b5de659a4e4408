#pragma once
// Lookups in a remote modpack by path, ignoring letter case: which remote file has a path, and
// how the modpack's rules treat it. Planning asks once per file of the instance, so both go
// through an index built on first use (once, whatever the number of threads asking) from the
// record as it is then; once the record changes, reset() before asking again.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::sources {

enum class PathClass { Managed, Ignore, Delete, Untracked };

class RemoteLookup {
 public:
  // Keeps a reference: `remote` must outlive the lookup.
  explicit RemoteLookup(const StoredRemoteModpack& remote) : remote_(remote) {}
  RemoteLookup(const RemoteLookup&) = delete;
  RemoteLookup& operator=(const RemoteLookup&) = delete;

  // The file whose lower-cased path equals the lower-cased `path`; the later of two such files.
  const StoredRemoteFile* remote_file_by_path(std::string_view path) const;
  // Managed for a remote file; else the state of a file rule for the path; else that of the
  // longest dir rule whose path and a "/" begin it (the first of equally long ones); else Untracked.
  PathClass rule_for_path(std::string_view path) const;

  // Drops the index so that the next question builds it from the record as it is now. Not
  // while another thread may be asking.
  void reset();

 private:
  void build() const;

  const StoredRemoteModpack& remote_;
  mutable std::optional<std::once_flag> built_{std::in_place};
  mutable std::unordered_map<std::string, std::size_t> files_;
  mutable std::unordered_map<std::string, std::size_t> file_rules_;
};

// The "detail" member of a JSON object body; none for anything else.
std::optional<json::Value> response_detail(const std::optional<json::Value>& body);

// The changes with start and end moved back by `base` (each change starts at or after it).
std::vector<LineChange> rebase_changes(const std::vector<LineChange>& changes, std::uint64_t base);

}  // namespace olvex::instance::modpack_update::sources
