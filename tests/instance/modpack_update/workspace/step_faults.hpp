#pragma once
// Crash safety of a record writer: the writer is run once to count its file steps, then again
// with each step failing (the step alone refused) and stopping (that step and every later one
// refused, as if the process died there). After each run the reader must see the old record or
// the new one, the new one whenever the writer reported success, and after a refused step
// that was not a crash no temporary file may be left beside the record.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::testing {

inline bool holds_temporary(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder, ignored)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
  }
  return false;
}

template <class Record>
void expect_old_or_new_at_every_step(const std::function<void()>& restore_old,
                                     const std::function<bool(utils::FileOps&)>& write,
                                     const std::function<std::optional<Record>()>& read,
                                     const std::optional<Record>& old_record, const Record& new_record,
                                     const std::filesystem::path& folder) {
  restore_old();
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(write(counting));
  ASSERT_EQ(read(), new_record);
  ASSERT_GT(counting.steps(), 0U);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      SCOPED_TRACE("step " + std::to_string(step) + (mode == utils::StepFaultFileOps::Mode::Fail ? " fail" : " stop"));
      restore_old();
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      const bool written = write(faulty);
      const std::optional<Record> seen = read();
      if (written) {
        EXPECT_EQ(seen, new_record);
      } else {
        EXPECT_TRUE(seen == old_record || seen == std::optional<Record>(new_record));
      }
      if (mode == utils::StepFaultFileOps::Mode::Fail) {
        EXPECT_FALSE(holds_temporary(folder));
      }
    }
  }
}

}  // namespace olvex::instance::modpack_update::testing
