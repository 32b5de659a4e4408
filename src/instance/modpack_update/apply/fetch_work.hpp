#pragma once
// The units a commit fetches its files in: single files (downloads and local copies), batches
// of entries of one local archive, and batches of pack entries read together. Singles form one
// queue and batches another, so each runs under its own limit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/packs/pack_read_plan.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update::apply {

// A file of the target version and where it is fetched to.
struct FetchEntry {
  const StoredRemoteFile* file = nullptr;
  std::filesystem::path dest;
  friend bool operator==(const FetchEntry&, const FetchEntry&) = default;
};

struct PackBatch {
  std::shared_ptr<packs::PackLocator> locator;
  packs::PackReadGroup group;
  friend bool operator==(const PackBatch&, const PackBatch&) = default;
};

struct WorkItem {
  std::variant<FetchEntry, ArchiveBatch, PackBatch> job;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool single() const noexcept { return std::holds_alternative<FetchEntry>(job); }
  friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

struct FetchWork {
  std::vector<WorkItem> singles;
  // Archive batches first, then pack batches.
  std::vector<WorkItem> batches;
  friend bool operator==(const FetchWork&, const FetchWork&) = default;
};

// One single per download or cached entry in list order; the archive entries grouped by
// archive and cut into batches; one item per pack batch. Pack and listed entries form no
// single (the pack ones come as `pack_batches`; a listed one cannot be fetched). The singles
// take their entries over from `list`.
FetchWork build_fetch_work(std::vector<FetchEntry> list, std::vector<PackBatch> pack_batches);

}  // namespace olvex::instance::modpack_update::apply
