#pragma once
// The state of instance paths on disk as the plan builder sees it: each path and its
// ".disabled" twin hashed when it is a regular file. Blocking file work, but for
// hash_paths_on_pool, which spreads it over the blocking pool.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/decide.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// Absent, plain, disabled or both. A name that exists but is not a regular file (a folder, a
// link, a FIFO: never opened) fails with "<relative> is not a regular file", naming the twin
// with its suffix when it is the twin; a hashing failure carries a file fault with the instance
// directory as root. A relative path that could leave the instance directory is refused
// unread.
utils::Result<LocalFileState, utils::IoError> hash_instance_file(const std::filesystem::path& instance_dir,
                                                                 const std::string& relative);

// Every path's state, in ascending order, the files hashed on several jobs of the blocking pool
// (one per processor at most); of several failures the first in path order, as one scan in that
// order would answer. A path below a folder that cannot be looked up is absent without a look of
// its own. A job that is lost fails the whole with the pool's text.
boost::asio::awaitable<utils::Result<std::map<std::string, LocalFileState>, utils::IoError>> hash_paths_on_pool(
    std::filesystem::path instance_dir, std::set<std::string> paths);

struct CaseFoldedFind {
  std::string candidate;
  // The spelling on disk, without a final ".disabled".
  std::string on_disk;
  LocalFileState state;
  friend bool operator==(const CaseFoldedFind&, const CaseFoldedFind&) = default;
};

// For every path whose state is absent or missing: a file on disk whose folders and name equal
// the path's once lower-cased (the name with or without ".disabled"), with its state. Of
// several such names the first in byte order counts. A folder that cannot be listed and a file
// that cannot be hashed give nothing. Never fails; reports in path order.
std::vector<CaseFoldedFind> case_folded_scan_blocking(const std::filesystem::path& instance_dir,
                                                      const std::set<std::string>& paths,
                                                      const std::map<std::string, LocalFileState>& states);

}  // namespace olvex::instance::modpack_update
