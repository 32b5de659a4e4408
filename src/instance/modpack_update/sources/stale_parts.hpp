#pragma once
// Partial files that earlier downloads left beside their destinations (a killed process, a
// failed final move), removed before the next download to the same destination. A lone
// download lists its destination's folder for them. A job that fetches many files into one
// folder sweeps each folder once for all of them instead: listing a folder of n files before
// each of its n downloads costs n² (a commit's staging folder holds thousands), and the listing
// ran on the runtime's workers beside the transfers.

#include <filesystem>
#include <string>
#include <vector>

#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::sources {

// Removes "<name of dest>.<anything>.part" beside `dest`; errors are ignored. Blocking.
void remove_stale_part_files(const std::filesystem::path& dest, utils::FileOps& ops = utils::system_file_ops());

// The stale partial files of destinations about to be downloaded, removed once for all of
// them with one listing of each of their folders, their folders made once for all of them; while the sweep
// lives, a download to one of these destinations skips its own listing and its own making of
// the folder. A destination whose folder could not be made is not covered. Its owner keeps it
// for the run of those downloads.
class StalePartSweep {
 public:
  StalePartSweep() = default;
  // The destinations by their paths' texts: a commit sweeps thousands, and a copy of each as a
  // path (its every component made again) cost more than the sweep's listings. Blocking.
  StalePartSweep(std::vector<std::string> destinations, utils::FileOps& ops);
  StalePartSweep(StalePartSweep&& other) noexcept;
  StalePartSweep& operator=(StalePartSweep&& other) noexcept;
  StalePartSweep(const StalePartSweep&) = delete;
  StalePartSweep& operator=(const StalePartSweep&) = delete;
  ~StalePartSweep();

 private:
  void release() noexcept;
  std::vector<std::string> destinations_;
};

// Whether a living sweep covers `dest` (by its path as given, byte for byte): its partial files
// were swept and its folder made.
bool stale_parts_swept(const std::filesystem::path& dest);

}  // namespace olvex::instance::modpack_update::sources
