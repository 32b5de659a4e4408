// The install pipeline's log texts: the planning time as its line writes it, and the
// resolutions of the plan's conflicts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/jobs/install_pipeline.hpp"

namespace olvex::instance::modpack_update {
namespace {

using namespace std::chrono_literals;

// Compares exact strings, since both elapsed_text and format_resolutions produce text meant for
// log lines.
TEST(InstallPipelineTest, ThePlanningTimeIsWrittenInItsLargestWholeUnit) {
  // The unit is the largest one that fits at least once, with the rest as decimals lacking
  // trailing zeros: 2500ms gives 2.5s, while 250ms stays in ms. Seconds are the top unit, so 61s
  // is not split into minutes.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {2500ms, "2.5s"},   {1500ms, "1.5s"},  {1s + 1ns, "1.000000001s"}, {250ms, "250ms"},
      {12500ns, "12.5µs"}, {800ns, "800ns"}, {0ns, "0ns"},               {61s, "61s"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(elapsed_text(elapsed), text) << elapsed.count();
}

TEST(InstallPipelineTest, EveryConflictIsRenderedWithItsResolution) {
  Conflict whole;
  whole.path = "mods/a.cfg";
  Conflict merged;
  merged.path = "config/b.toml";
  // The number of hunks selects the form: a conflict without hunks gets one choice for the file,
  // one with two hunks gets a choice for each, numbered from 0.
  merged.hunks.resize(2);
  const std::vector<Conflict> conflicts = {whole, merged};
  EXPECT_EQ(format_resolutions(conflicts, {}),
            (std::vector<std::string>{"mods/a.cfg:file=TakeRemote", "config/b.toml:hunks[#0=TakeRemote,#1=TakeRemote]"}));
  // A whole file is looked up by its path, a hunk by path, "#" and index. Hunk 0 has no entry here
  // and so falls back to TakeRemote.
  const ResolutionMap choices = {{"mods/a.cfg", ConflictResolution::KeepLocal},
                                 {"config/b.toml#1", ConflictResolution::KeepLocal}};
  EXPECT_EQ(format_resolutions(conflicts, choices),
            (std::vector<std::string>{"mods/a.cfg:file=KeepLocal", "config/b.toml:hunks[#0=TakeRemote,#1=KeepLocal]"}));
  EXPECT_TRUE(format_resolutions({}, {}).empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
