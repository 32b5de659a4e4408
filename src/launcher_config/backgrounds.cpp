/*
 * Lists, adds and deletes image files in one folder under the application data folder, with the
 * directory itself as the only record. An add opens the source once, checks its size, makes the
 * folder if needed, then repeats choosing a free name and copying without replacement until a copy
 * lands or the attempts run out. A delete takes a bare file name, never a path. Failures travel as
 * plain text, while a missing source or target gives an ordinary empty or ok answer.
 */
#include "launcher_config/backgrounds.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "launcher_config/unique_file_name.hpp"
#include "utils/contained_tree.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/regular_file.hpp"
#include "utils/unique_fd.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config {

namespace {

// Judges the text after the last dot: "a.b.PNG" passes, while "png" has no dot and ".png" has its
// only dot at position 0, so both fail.
bool has_image_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  std::string extension(name.substr(dot + 1));
  // Folding only A to Z keeps the outcome independent of the locale.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "gif" || extension == "webp";
}

// A free name can be taken between the choice and the copy; each retry chooses afresh.
constexpr int kNameAttempts = 16;

// Uses lstat so that a link pointing to nothing still counts: its name is taken all the same.
bool is_entry(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The shift turns bytes into MiB: 67108864 >> 20 is 64.
std::string too_large_text() {
  return "the background image is larger than " + std::to_string(kMaxBackgroundBytes >> 20) + " MiB";
}

// The source opened for the copy, refused when it is larger than a background can be.
utils::Result<utils::UniqueFd, std::string> open_source(const std::string& source) {
  auto opened = utils::open_regular_file(source);
  if (!opened) return utils::fail(opened.error().to_string());
  utils::UniqueFd fd(*opened);
  struct stat st {};
  // The size comes from the open descriptor, not from the path, so it belongs to the very file
  // that will be copied even if the path is renamed meanwhile.
  if (::fstat(fd.get(), &st) != 0) return utils::fail(utils::IoError::from_errno(errno).to_string());
  // A source of exactly the limit passes. The cast makes the signed st_size comparable with the
  // unsigned limit.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackgroundBytes) return utils::fail(too_large_text());
  return fd;
}

// Without a separator the name cannot climb out of the folder, nor be an absolute path, which
// operator/ would put in place of the folder. "../a.png" is refused, "a..png" is accepted.
bool is_background_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

utils::Result<std::vector<std::string>, std::string> list_custom_backgrounds(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path folder = app_data_dir / kBackgroundsFolder;
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return std::vector<std::string>{};
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return utils::fail(utils::IoError::from_error_code(ec).to_string());
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    // The names are handed on as text, so one whose bytes are not valid UTF-8 is left out.
    if (!utils::is_valid_utf8(name) || !has_image_extension(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

utils::Result<std::string, std::string> add_custom_background(const std::filesystem::path& app_data_dir,
                                                              const std::string& source) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(source, ec);
  if (ec || std::filesystem::is_directory(status)) return std::string();
  auto opened = open_source(source);
  if (!opened) return utils::fail(std::move(opened).error());
  // The descriptor stays open across all attempts, so a retry copies the same file even if the
  // source path has since come to name another.
  const utils::UniqueFd fd = std::move(opened).value();
  const std::filesystem::path folder = app_data_dir / kBackgroundsFolder;
  (void)std::filesystem::status(folder, ec);
  if (ec) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return utils::fail(utils::IoError::from_error_code(ec).to_string());
  }
  const std::string wanted = std::filesystem::path(source).filename().native();
  auto target_folder = utils::open_folder(folder);
  if (!target_folder) return utils::fail(target_folder.error().to_string());
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path target = unique_file_name(folder, wanted);
    // Each copy reads the source from its start.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return utils::fail(utils::IoError::last_os_error().to_string());
    // A file that grows while it is copied is held to the same limit.
    std::uint64_t copied = 0;
    // The count is captured by reference and declared inside the loop, so each attempt starts from
    // zero. It is checked after the addition: a total of exactly 64 MiB passes, and the first byte
    // beyond it turns the read into an error.
    utils::ContentReader reader = [read = utils::fd_content_reader(fd.get()), &copied](
                                      char* buffer, std::size_t capacity) -> utils::Result<std::size_t, std::string> {
      auto got = read(buffer, capacity);
      if (!got) return got;
      copied += *got;
      if (copied > kMaxBackgroundBytes) return utils::fail(too_large_text());
      return got;
    };
    utils::FileWriteOptions options;
    // With replacement off, a name taken by someone else makes the write fail, which the loop can
    // answer with a new name, instead of overwriting their file.
    options.replace = false;
    const std::string name = target.filename().native();
    auto written = utils::write_file_at(target_folder->fd(), name, reader, options, utils::system_file_ops());
    if (written) return name;
    // An entry at the target after a failure suggests that the name was taken, so a new choice may
    // help. With nothing there, the cause lies elsewhere, such as a full disk, and is answered at
    // once. Attempts count from 0, so the failure of attempt 15 is the last: 15 + 1 >= 16.
    if (attempt + 1 >= kNameAttempts || !is_entry(target)) return utils::fail(std::move(written).error().text);
  }
}

utils::Result<void, std::string> delete_custom_background(const std::filesystem::path& app_data_dir,
                                                          std::string_view file_name) {
  if (!is_background_name(file_name)) return utils::ok;
  const std::filesystem::path path = app_data_dir / kBackgroundsFolder / std::string(file_name);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Folders are sorted out here because unlink would fail on one, and a folder is to be left alone
  // without an error.
  if (ec || std::filesystem::is_directory(status)) return utils::ok;
  if (::unlink(path.c_str()) != 0) return utils::fail(utils::IoError::from_errno(errno).to_string());
  return utils::ok;
}

}  // namespace olvex::launcher_config
