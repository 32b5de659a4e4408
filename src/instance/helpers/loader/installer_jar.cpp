#include "instance/helpers/loader/installer_jar.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <utility>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "instance/version/safe_names.hpp"
#include "utils/atomic_file.hpp"
#include "utils/atomic_file_stream.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

JarFailure damaged(std::string text) { return JarFailure{utils::OlvexError(std::move(text)), true}; }
JarFailure file_failure(const utils::IoError& error) { return JarFailure{utils::OlvexError(error.to_string()), false}; }

std::string archive_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// The components of a name with "/" and "\" both as separators; empty ones dropped.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t at = name.find_first_of("/\\", from);
    if (at == std::string_view::npos) at = name.size();
    if (at > from) parts.push_back(name.substr(from, at - from));
    from = at + 1;
  }
  return parts;
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

utils::Result<InstallerJar, JarFailure> InstallerJar::open(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return utils::fail(damaged(utils::zip_open_error_text(code)));
  return InstallerJar(path, archive);
}

InstallerJar::InstallerJar(InstallerJar&& other) noexcept
    : path_(std::move(other.path_)), archive_(std::exchange(other.archive_, nullptr)) {}

InstallerJar& InstallerJar::operator=(InstallerJar&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    path_ = std::move(other.path_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

InstallerJar::~InstallerJar() {
  if (archive_ != nullptr) zip_discard(archive_);
}

bool InstallerJar::has_entry(std::string_view name) const {
  return zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

utils::Result<std::optional<std::string>, JarFailure> InstallerJar::read_entry(std::string_view name) const {
  const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return std::optional<std::string>();
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
  if (!entry) return utils::fail(damaged(archive_text(archive_)));
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return utils::fail(damaged(zip_error_strerror(zip_file_get_error(entry.get()))));
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

utils::Result<void, JarFailure> InstallerJar::copy_index(std::size_t index, const fs::path& target,
                                                         utils::FileOps& ops) const {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_, index, 0));
  if (!entry) return utils::fail(damaged(archive_text(archive_)));
  if (auto made = utils::create_dir_all(target.parent_path(), ops); !made) return utils::fail(file_failure(made.error()));
  std::array<char, 64 * 1024> buffer{};
  std::optional<std::string> read_error;
  const utils::ChunkSource next = [&]() -> utils::Result<std::string_view, utils::IoError> {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) {
      read_error = zip_error_strerror(zip_file_get_error(entry.get()));
      return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, *read_error));
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(n));
  };
  if (auto written = utils::write_file_atomically_streamed(target, next, ops); !written) {
    if (read_error) return utils::fail(damaged(*read_error));
    return utils::fail(file_failure(written.error()));
  }
  return utils::ok;
}

utils::Result<void, JarFailure> InstallerJar::copy_entry(std::string_view name, const fs::path& target,
                                                         utils::FileOps& ops) const {
  const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return utils::fail(damaged(zip_error_strerror(zip_get_error(archive_))));
  return copy_index(static_cast<std::size_t>(index), target, ops);
}

utils::Result<void, JarFailure> InstallerJar::unpack(const fs::path& libraries, const fs::path& binpatch,
                                                     DirectoryEntries directories, utils::FileOps& ops) const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) continue;  // a name that cannot be read places nothing
    const std::string_view name(raw);
    auto maven = maven_entry_target(libraries, name);
    if (!maven) return utils::fail(JarFailure{std::move(maven).error(), false});
    std::optional<fs::path> target = std::move(*maven);
    const bool directory = name.ends_with('/') || name.ends_with('\\');
    if (!target && !directory && is_client_binpatch_entry(name)) target = binpatch;
    if (!target) continue;
    // Links are never written: what they point to is not the jar's to choose.
    if (is_link_entry(archive_, index)) continue;
    if (directory) {
      if (directories == DirectoryEntries::Create) {
        if (auto made = utils::create_dir_all(*target, ops); !made) return utils::fail(file_failure(made.error()));
      }
      continue;
    }
    OLVEX_CHECK(copy_index(static_cast<std::size_t>(index), *target, ops));
  }
  return utils::ok;
}

utils::OlvexError drop_damaged_jar(const JarFailure& failure, const fs::path& jar, utils::FileOps& ops) {
  if (failure.damaged_jar) (void)ops.remove(jar);
  return failure.error;
}

utils::Result<InstallerJar, utils::OlvexError> open_and_unpack(const fs::path& jar, const fs::path& libraries,
                                                               const fs::path& binpatch,
                                                               InstallerJar::DirectoryEntries directories,
                                                               utils::FileOps& ops) {
  auto opened = InstallerJar::open(jar);
  if (!opened) return utils::fail(drop_damaged_jar(opened.error(), jar, ops));
  if (auto unpacked = opened->unpack(libraries, binpatch, directories, ops); !unpacked) {
    return utils::fail(drop_damaged_jar(unpacked.error(), jar, ops));
  }
  return std::move(opened).value();
}

bool is_client_binpatch_entry(std::string_view name) noexcept {
  const auto parts = components(name);
  return parts.size() == 2 && parts[0] == "data" && parts[1] == "client.lzma";
}

bool is_directory_entry(std::string_view name) noexcept { return name.ends_with('/'); }

utils::Result<std::optional<fs::path>, utils::OlvexError> maven_entry_target(const fs::path& libraries,
                                                                             std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::optional<fs::path>();
  const auto parts = components(name);
  if (parts.empty() || parts.front() != "maven") return std::optional<fs::path>();
  std::string rest;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == ".") continue;
    // A climb or a drive in the rest would leave the libraries folder.
    if (part == ".." || part.find(':') != std::string_view::npos) {
      return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
    }
    if (!rest.empty()) rest += '/';
    rest += part;
  }
  if (rest.empty()) return std::optional<fs::path>();
  auto target = version::path_under_root(libraries, rest);
  if (!target) return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
  return std::optional<fs::path>(std::move(target).value());
}

}  // namespace olvex::instance::helpers::loader
