#pragma once
// The window-state file ".window-state.json": per window label, the size, position, maximised,
// full-screen and decorations aspects, restored when a window of that label is created and
// saved when the application exits. Visibility is never saved or restored, so a window that
// was hidden at exit opens as its definition says.
//
//   {"main": {"width": 800, "height": 550, "x": 560, "y": 265,
//             "maximized": false, "fullscreen": false, "decorated": false}}
//
// The file is replaced whole through a temporary file and a rename.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "utils/codec/declare.hpp"
#include "utils/io_error.hpp"
#include "utils/json/ordered_map.hpp"
#include "utils/result.hpp"

namespace olvex::shell {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;

  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};
OLVEX_RECORD_DECLARE(SavedWindowState)

// Label -> state, in the order first saved.
using WindowStates = json::OrderedMap<SavedWindowState>;

SavedWindowState saved_state_of(const WindowGeometry& geometry);
WindowGeometry geometry_of(const SavedWindowState& state);

// A missing file is an empty table; an unreadable or undecodable one is an error.
utils::Result<WindowStates, std::string> load_window_states(const std::filesystem::path& file);
utils::Result<void, utils::IoError> save_window_states(const std::filesystem::path& file,
                                                       const WindowStates& states);

// The window-state plugin: loads the file from the shell's window-state folder at start
// (a damaged file is logged and replaced at the next save), restores each window as it is
// created, remembers a window's state when it closes, and writes every window's state at exit.
Plugin window_state_plugin();

}  // namespace olvex::shell
