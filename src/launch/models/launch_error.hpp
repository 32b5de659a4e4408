#pragma once
// The error codes of the game launch. A value is its code and nothing else: the pages receive
// the bare upper-snake text as the command's error. OlvexError converts from a value directly.

#include "utils/error_codes.hpp"

namespace olvex::launch {

// clang-format off
#define OLVEX_LAUNCH_ERRORS(X)                                \
  X(LaunchInstanceInstalling, "LAUNCH_INSTANCE_INSTALLING")   \
  X(ModLoaderNotInstalled, "MOD_LOADER_NOT_INSTALLED")        \
  X(NoSuitableJava, "NO_SUITABLE_JAVA")                       \
  X(SelectedJavaUnavailable, "SELECTED_JAVA_UNAVAILABLE")     \
  X(GameFilesIncomplete, "GAME_FILES_INCOMPLETE")             \
  X(SetProcessPriorityFailed, "SET_PROCESS_PRIORITY_FAILED")  \
  X(KillProcessFailed, "KILL_PROCESS_FAILED")                 \
  X(LaunchingStateNotFound, "LAUNCHING_STATE_NOT_FOUND")      \
  X(AuthlibInjectorNotReady, "AUTHLIB_INJECTOR_NOT_READY")    \
  X(AuthServerNotFound, "AUTH_SERVER_NOT_FOUND")
// clang-format on

OLVEX_CODE_ENUM(LaunchError, OLVEX_LAUNCH_ERRORS)

}  // namespace olvex::launch
