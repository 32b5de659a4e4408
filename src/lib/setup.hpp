#pragma once
// The set-up routine: one table of steps, run in order on the main thread while the shell
// builds the application, before any page can call a command. A row without a body belongs
// to a subsystem that has not landed; set-up names it in the log and goes on. Each subsystem
// fills its own row; no start-up work hides anywhere else.
//
//   builder.setup(lib::app_setup);

#include <span>
#include <string>
#include <string_view>

#include "lib/app_data_dir.hpp"
#include "lib/startup_values.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::lib {

struct SetupContext {
  shell::AppHandle app;
  AppDataDirCell* data_dir = nullptr;
  // In-process tests run set-up more than once, but the launcher log is the process's.
  bool configure_logging = true;
  // Filled by the configuration step.
  StartupValues values;
};

using SetupStepBody = utils::Result<void, std::string> (*)(SetupContext& context);

struct SetupStep {
  std::string_view name;
  SetupStepBody run = nullptr;  // null: the subsystem is not built yet
};

// The steps in their order.
std::span<const SetupStep> setup_steps();

// "Set-up step '<name>' skipped: not built yet"
std::string skipped_setup_step_line(std::string_view name);

struct SetupOptions {
  AppDataDirCell* data_dir = nullptr;  // null: the process's cell
  bool configure_logging = true;
};

// Runs the table; the first failing step's text is set-up's failure.
utils::Result<void, std::string> run_setup(shell::AppHandle& app, SetupOptions options);

// The routine the shell calls once while it builds the launcher.
utils::Result<void, std::string> app_setup(shell::AppHandle& app);

}  // namespace olvex::lib
