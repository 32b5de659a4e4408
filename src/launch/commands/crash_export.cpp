#include "launch/commands/crash_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "instance/helpers/paths.hpp"
#include "launch/helpers/log_parser/crash_report.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "launch/models/launch_error.hpp"
#include "launch/models/launching_state.hpp"
#include "instance/models/instance_config.hpp"
#include "platform/app_paths.hpp"
#include "platform/private_folder.hpp"
#include "utils/atomic_file.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/launcher_log_files.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::launch {

namespace fs = std::filesystem;

namespace {

constexpr zip_uint32_t kEntryMode = 0100755;  // a regular file, rwxr-xr-x
constexpr zip_uint32_t kDeflateLevel = 6;

std::string zip_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The crash report named in the game log, when it is a regular file inside the game folder.
std::optional<fs::path> crash_report_inside(const fs::path& game_log, const std::optional<fs::path>& game_dir) {
  std::optional<std::string> named = crash_report_path_in_log(game_log);
  if (!named || !game_dir) return std::nullopt;
  std::error_code ec;
  const fs::path report = fs::canonical(fs::path(*named), ec);
  if (ec || !fs::is_regular_file(report, ec)) return std::nullopt;
  const fs::path root = fs::canonical(*game_dir, ec);
  if (ec) return std::nullopt;
  auto [root_end, report_at] = std::mismatch(root.begin(), root.end(), report.begin(), report.end());
  if (root_end != root.end()) return std::nullopt;
  return report;
}

std::optional<fs::path> game_directory(const shell::AppHandle& app, const instance::Instance& instance) {
  const instance::InstanceSubdirType kinds[] = {instance::InstanceSubdirType::Root};
  auto dirs = instance::get_instance_subdir_paths(app, instance, kinds);
  if (!dirs || dirs->empty()) return std::nullopt;
  return (*dirs)[0];
}

// Adds one file; a path that is not (or no longer) a regular file is skipped.
utils::Result<void, utils::OlvexError> add_entry(zip_t* archive, const fs::path& file) {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return utils::ok;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return utils::fail(utils::OlvexError("Failed to open file " + file.string() + ": " +
                                         utils::IoError::last_os_error().to_string()));
  }
  // The source reads the open handle when the archive is written (zip_close), up to its end.
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    ::close(fd);
    return utils::fail(utils::OlvexError("Failed to open file " + file.string() + ": " +
                                         utils::IoError::last_os_error().to_string()));
  }
  zip_source_t* source = zip_source_filep(archive, stream, 0, -1);
  if (source == nullptr) {
    std::fclose(stream);
    return utils::fail(utils::OlvexError(zip_text(archive)));
  }
  std::string name = file.filename().string();
  if (!utils::is_valid_utf8(name)) name.clear();
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return utils::fail(utils::OlvexError(zip_text(archive)));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0 ||
      zip_file_set_mtime(archive, at, std::time(nullptr), 0) != 0) {
    return utils::fail(utils::OlvexError(zip_text(archive)));
  }
  return utils::ok;
}

}  // namespace

utils::Result<std::string, utils::OlvexError> current_log_location_text(const shell::AppHandle& app) {
  auto log_dir = app.paths().app_log_dir();
  if (!log_dir) return utils::fail(utils::OlvexError(std::move(log_dir).error()));
  auto launcher_dir = utils::logging::get_launcher_log_dir(*log_dir);
  if (!launcher_dir) return utils::fail(utils::OlvexError(std::move(launcher_dir).error()));
  return launcher_dir->string() + "/" + utils::logging::launcher_log_file_name() + ".log";
}

utils::Result<fs::path, utils::OlvexError> private_temp_folder(const fs::path& temp_dir) {
  const fs::path folder = temp_dir / ("olvex-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) == 0) return folder;
  if (errno != EEXIST) return utils::fail(utils::OlvexError(utils::IoError::last_os_error()));
  if (auto narrowed = platform::narrow_to_private_folder(folder); !narrowed) {
    return utils::fail(utils::OlvexError(std::move(narrowed).error()));
  }
  return folder;
}

utils::Result<std::string, utils::OlvexError> write_crash_info_zip(const std::vector<fs::path>& files,
                                                                   const fs::path& save_path) {
  // A device, FIFO, socket or folder there is left alone: the archive's rename would replace it,
  // and the clean-up of a failure would remove it.
  if (auto target = utils::check_save_target(save_path); !target) {
    return utils::fail(utils::OlvexError("Failed to create zip file: " + target.error().to_string()));
  }
  // Created here so that a path that cannot take a file fails with the system's own reason.
  const int probe = ::open(save_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (probe < 0) {
    return utils::fail(utils::OlvexError("Failed to create zip file: " + utils::IoError::last_os_error().to_string()));
  }
  ::close(probe);
  auto remove_incomplete = [&save_path] {
    std::error_code ec;
    fs::remove(save_path, ec);
  };
  int code = 0;
  std::unique_ptr<zip_t, Discard> archive(zip_open(save_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    remove_incomplete();
    return utils::fail(utils::OlvexError("Failed to create zip file: " + utils::zip_open_error_text(code)));
  }
  for (const fs::path& file : files) {
    if (auto added = add_entry(archive.get(), file); !added) {
      remove_incomplete();
      return utils::fail(std::move(added).error());
    }
  }
  // The entries' bytes are read and compressed here, into a temporary file renamed over the
  // save path at the end.
  if (zip_close(archive.get()) != 0) {
    const bool reading = zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_READ;
    std::string text = (reading ? "Failed to copy data to zip: " : "Failed to finalize zip file: ") + zip_text(archive.get());
    remove_incomplete();
    return utils::fail(utils::OlvexError(std::move(text)));
  }
  (void)archive.release();
  return utils::utf8_lossy(save_path.string());
}

utils::Result<std::string, utils::OlvexError> export_game_crash_info(const shell::AppHandle& app,
                                                                     std::uint64_t launching_id,
                                                                     const fs::path& save_path) {
  auto game_log = game_log_file_path(app, launching_id);
  if (!game_log) return utils::fail(std::move(game_log).error());

  // The game folder comes from the configuration, whose lock is never taken inside the
  // queue's: the instance is copied out first and the entry looked up again after.
  std::optional<fs::path> report;
  {
    std::optional<instance::Instance> target;
    {
      auto queue = app.state<ManagedLaunchingQueue>().lock();
      if (!queue) return utils::fail(utils::OlvexError(queue.error()));
      if (const LaunchingState* entry = find_launching_state(**queue, launching_id)) target = entry->selected_instance;
    }
    if (target) report = crash_report_inside(*game_log, game_directory(app, *target));
  }

  // What the archive takes from the entry is copied out, so that the queue is not held while
  // the files are read: other calls look at it meanwhile.
  fs::path version_json;
  fs::path instance_config;
  std::string full_command;
  {
    auto queue = app.state<ManagedLaunchingQueue>().lock();
    if (!queue) return utils::fail(utils::OlvexError(queue.error()));
    const LaunchingState* entry = find_launching_state(**queue, launching_id);
    if (entry == nullptr) return utils::fail(utils::OlvexError(LaunchError::LaunchingStateNotFound));
    const instance::Instance& target = entry->selected_instance;
    version_json = target.version_path / (target.name + ".json");
    instance_config = instance::instance_config_path(target.version_path);
    full_command = entry->full_command;
  }

  auto folder = private_temp_folder(app.paths().temp_dir());
  if (!folder) return utils::fail(std::move(folder).error());
  const fs::path script = *folder / kLaunchScriptName;
  if (auto written = utils::write_file_atomically_with_mode(script, full_command, 0600); !written) {
    return utils::fail(utils::OlvexError(std::move(written).error()));
  }
  auto launcher_log = current_log_location_text(app);
  if (!launcher_log) return utils::fail(std::move(launcher_log).error());

  std::vector<fs::path> files = {*game_log, version_json, instance_config, script, fs::path(*launcher_log)};
  if (report) files.push_back(std::move(*report));
  return write_crash_info_zip(files, save_path);
}

}  // namespace olvex::launch
