#pragma once
// The metadata of a CurseForge pack's files, asked in batches: the files and their projects
// are looked up side by side, each in two passes of batches of 50 ids (the second, after a
// pause of 500 ms, for what the first left out or lost to a failed batch), then one id at a
// time, four at a time, for whatever is still missing. A failed batch only logs; a failed
// single request fails the whole lookup at once, and what is still running is abandoned.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/modpack/curseforge_records.hpp"
#include "resource/helpers/modpack/curseforge_requests.hpp"
#include "runtime/clock.hpp"

namespace olvex::resource::helpers::modpack {

inline constexpr std::size_t kCurseForgeBatchSize = 50;
inline constexpr std::size_t kCurseForgeBatchPasses = 2;
inline constexpr std::chrono::milliseconds kCurseForgeSecondPassPause{500};
inline constexpr std::size_t kCurseForgeSingleRequests = 4;
// A manifest names as many files as it likes: its batches are asked this many at once, as
// many as the single lookups, instead of all of them together.
inline constexpr std::size_t kCurseForgeBatchesAtOnce = 4;

// File id to metadata for the given manifest entries (repetitions allowed; a repeated file id
// takes the project of its last entry). Empty entries ask nothing.
boost::asio::awaitable<ApiResult<std::map<std::uint64_t, CurseForgeFileMeta>>> fetch_curseforge_file_meta(
    const CurseForgeModpackApi& api, std::vector<CurseForgeFiles> entries, runtime::Sleeper& sleeper);

}  // namespace olvex::resource::helpers::modpack
