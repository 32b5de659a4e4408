#pragma once
// The progress of a modpack job (an update or a campus install) as the pages see it: the stage
// it is in and its counts.

#include <cstdint>
#include <string_view>

namespace olvex::instance::modpack_update {

enum class ProgressStage { WaitingClient, Preparing, Locating, Fetching, Applying, Finalizing };

struct JobProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  ProgressStage stage = ProgressStage::Preparing;
};

// "waitingClient", "preparing", ... as the pages know them.
std::string_view progress_stage_name(ProgressStage stage) noexcept;

}  // namespace olvex::instance::modpack_update
