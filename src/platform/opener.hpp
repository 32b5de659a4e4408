#pragma once
// Opening folders, files and web addresses in the user's own programs, through xdg-open.
// The program is started from an argument vector, never through a shell, and is not waited
// for; its standard streams go to /dev/null. A file to reveal is first shown selected by the
// desktop's file manager, asked on the session bus.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::platform {

// Starts a program without waiting for it.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // argv[0] is looked up in PATH. Fails with the system's text when the program cannot be
  // started.
  virtual utils::Result<void, std::string> spawn_detached(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp with standard streams on /dev/null, the signal mask cleared and default signal
// handling. Children that have ended are reaped at the next spawn and when it is destroyed,
// so nothing is left waiting for long.
class PosixSpawner final : public Spawner {
 public:
  PosixSpawner() = default;
  ~PosixSpawner() override;
  PosixSpawner(const PosixSpawner&) = delete;
  PosixSpawner& operator=(const PosixSpawner&) = delete;

  utils::Result<void, std::string> spawn_detached(const std::vector<std::string>& argv) override;

 private:
  void reap_finished();  // with mutex_ held
  std::mutex mutex_;
  std::vector<int> children_;
};

class Environment;

// Shows a file selected in the desktop's file manager.
class FileManager {
 public:
  virtual ~FileManager() = default;
  // `absolute` is an absolute, normal path. Fails with the reason when no file manager took it.
  virtual utils::Result<void, std::string> show_item(const std::filesystem::path& absolute) = 0;
};

// org.freedesktop.FileManager1's ShowItems with the file's file:// URI, on the session bus of
// `env` (platform/glib_support.hpp). Blocks for at most kSessionBusCallLimit: call it off the
// dispatcher.
class BusFileManager final : public FileManager {
 public:
  // `env` outlives the file manager; null: the process environment.
  explicit BusFileManager(const Environment* env = nullptr);
  utils::Result<void, std::string> show_item(const std::filesystem::path& absolute) override;

 private:
  const Environment* env_;
};

class Opener {
 public:
  // Without a spawner, a PosixSpawner of its own; without a file manager, a BusFileManager on
  // the process environment.
  explicit Opener(std::shared_ptr<Spawner> spawner = nullptr, std::shared_ptr<FileManager> file_manager = nullptr);

  // A file or folder. A relative path is made absolute against the working folder, so that
  // a name beginning with "-" is never read as an option.
  utils::Result<void, std::string> open_path(const std::filesystem::path& path);
  // An address with a scheme ("https://...", "mailto:..."), passed as it is.
  utils::Result<void, std::string> open_url(std::string_view url);
  // The path shown selected by the file manager; where none takes it (no session bus, no file
  // manager, no answer in time: one log line), the folder that holds it, through xdg-open.
  // Blocks while the file manager is asked: call it off the dispatcher.
  utils::Result<void, std::string> reveal_in_folder(const std::filesystem::path& path);

 private:
  std::shared_ptr<Spawner> spawner_;
  std::shared_ptr<FileManager> file_manager_;
};

}  // namespace olvex::platform
