/*
 * Keeps window geometry in a table by label and carries it between runs through one JSON file. The
 * callbacks made in window_state_plugin share one PluginState, and each takes its mutex before
 * touching the path or the table. Start has to run first: it sets the path, fills the table and
 * hooks window creation and closing. From then on creation reads the table, closing updates it in
 * memory only, and the disk is written at the Exit event.
 */
#include "shell/window_state.hpp"

#include <memory>
#include <mutex>

#include "shell/app_core.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/kept_aside_file.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::shell {

OLVEX_RECORD_DEFINE(SavedWindowState, "SavedWindowState", Lenient,
                    field("width", &SavedWindowState::width, Defaulted),
                    field("height", &SavedWindowState::height, Defaulted),
                    field("x", &SavedWindowState::x, Defaulted),
                    field("y", &SavedWindowState::y, Defaulted),
                    field("maximized", &SavedWindowState::maximized, Defaulted),
                    field("fullscreen", &SavedWindowState::fullscreen, Defaulted),
                    field("decorated", &SavedWindowState::decorated, Defaulted));

namespace {

constexpr std::string_view kLogTarget = "olvex::shell::window_state";

// An empty `file` means that start has not run or found no folder; the exit handler then saves
// nothing. The mutex guards both the path and the table.
struct PluginState {
  std::mutex mutex;
  std::filesystem::path file;
  WindowStates states;
};

}  // namespace

SavedWindowState saved_state_of(const WindowGeometry& geometry) {
  SavedWindowState state;
  state.width = geometry.size.width;
  state.height = geometry.size.height;
  state.x = geometry.position.x;
  state.y = geometry.position.y;
  state.maximized = geometry.maximized;
  state.fullscreen = geometry.fullscreen;
  state.decorated = geometry.decorations;
  return state;
}

// The inverse of saved_state_of: a field added to one has to be added to the other, or it is lost
// on the way to or from the file.
WindowGeometry geometry_of(const SavedWindowState& state) {
  WindowGeometry geometry;
  geometry.size = {state.width, state.height};
  geometry.position = {state.x, state.y};
  geometry.maximized = state.maximized;
  geometry.fullscreen = state.fullscreen;
  geometry.decorations = state.decorated;
  return geometry;
}

utils::Result<WindowStates, std::string> load_window_states(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return WindowStates{};
  auto text = utils::read_regular_text_file(file);
  if (!text) return utils::fail(text.error().to_string());
  // Decoded into a local table, so a failure halfway hands out no partly filled one.
  WindowStates states;
  auto read = codec::decode_text(*text, states);
  if (!read) return utils::fail(read.error().to_string());
  return states;
}

utils::Result<void, utils::IoError> save_window_states(const std::filesystem::path& file,
                                                       const WindowStates& states) {
  // Every member is a number or a boolean; encoding cannot fail. Saved at every exit, mostly
  // unchanged.
  storage::SaveOptions options;
  options.skip_unchanged = true;
  auto saved = storage::save_json_file(states, file, utils::system_file_ops(), options);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return utils::ok;
}

Plugin window_state_plugin() {
  auto shared = std::make_shared<PluginState>();
  Plugin plugin;
  plugin.name = "window-state";
  plugin.start = [shared](AppHandle& app) -> utils::Result<void, BuildFailure> {
    const std::filesystem::path& dir = app.core()->window_state_dir;
    if (dir.empty()) {
      // Returning here leaves the creation and closing hooks unregistered, and start still
      // succeeds.
      OLVEX_LOG_WARN(kLogTarget, "No folder for {}; window positions will not be kept", kWindowStateFileName);
      return utils::ok;
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->file = dir / kWindowStateFileName;
      auto loaded = load_window_states(shared->file);
      if (loaded) {
        shared->states = std::move(loaded).value();
      } else {
        OLVEX_LOG_WARN(kLogTarget, "Ignoring unreadable {}: {}", shared->file.string(), loaded.error());
      }
    }
    app.windows().on_created([shared](Window& window) {
      std::optional<SavedWindowState> saved;
      {
        std::lock_guard lock(shared->mutex);
        // Copied out under the lock, so the window is changed after the mutex is released and no
        // pointer into the table is used without it.
        if (const SavedWindowState* found = shared->states.find(window.label())) saved = *found;
      }
      // A zero width or height, the struct's default, rejects the entry whole: 800 by 0 restores
      // neither the position nor the maximized flag.
      if (saved && saved->width > 0 && saved->height > 0) window.apply_geometry(geometry_of(*saved));
    });
    app.windows().on_closed([shared](Window& window, bool) {
      std::lock_guard lock(shared->mutex);
      shared->states.insert_or_assign(window.label(), saved_state_of(window.geometry()));
    });
    return utils::ok;
  };
  plugin.on_run_event = [shared](AppHandle& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Exit) return;
    std::lock_guard lock(shared->mutex);
    if (shared->file.empty()) return;
    // Windows still open overwrite their entries here; labels closed earlier or not opened in this
    // run keep theirs and are written back too.
    for (const auto& window : app.windows().all()) {
      shared->states.insert_or_assign(window->label(), saved_state_of(window->geometry()));
    }
    auto saved = save_window_states(shared->file, shared->states);
    if (!saved) OLVEX_LOG_WARN(kLogTarget, "Failed to save {}: {}", shared->file.string(), saved.error().to_string());
  };
  return plugin;
}

}  // namespace olvex::shell
