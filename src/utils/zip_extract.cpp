#include "utils/zip_extract.hpp"

#include <sys/stat.h>

#include <vector>

#include "utils/utf8_lossy.hpp"
#include "utils/windows_file_name.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxLinkTarget = 4096;
constexpr zip_uint32_t kDosReadOnly = 0x01;

struct EntryCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

TreeError refused(std::string name) { return TreeError{TreeError::Kind::Refused, "unsafe archive entry: " + name}; }
TreeError archive_error(zip_t* archive) { return TreeError{TreeError::Kind::Source, zip_strerror(archive)}; }

// The entry's name as components below the folder, or a refusal.
Result<std::vector<std::string>, TreeError> entry_components(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return fail(refused(name));
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t at = name.find_first_of("/\\", from);
    if (at == std::string::npos) at = name.size();
    std::string part = name.substr(from, at - from);
    from = at + 1;
    if (part.empty() || part == ".") continue;
    // ".." is the walk's to judge; everything else must be a name Windows can hold, which
    // also refuses a drive ("C:") anywhere.
    if (part != ".." && !is_usable_windows_file_name(part)) return fail(refused(name));
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return fail(refused(name));
  return parts;
}

Result<std::string, TreeError> read_link_target(zip_t* archive, zip_uint64_t index, const std::string& name) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(archive_error(archive));
  if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxLinkTarget) return fail(refused(name));
  auto reader = zip_entry_reader(archive, index);
  if (!reader) return fail(TreeError{TreeError::Kind::Source, std::move(reader).error()});
  std::string target;
  char buffer[1024];
  for (;;) {
    auto got = (*reader)(buffer, sizeof buffer);
    if (!got) return fail(TreeError{TreeError::Kind::Source, std::move(got).error()});
    if (*got == 0) break;
    target.append(buffer, *got);
    if (target.size() > kMaxLinkTarget) return fail(refused(name));
  }
  if (!is_valid_utf8(target)) return fail(refused(name));
  return target;
}

}  // namespace

Result<ZipArchive, std::string> open_zip_archive(const fs::path& path) {
  int code = 0;
  ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return fail(open_error_text(code));
  return archive;
}

Result<ContentReader, std::string> zip_entry_reader(zip_t* archive, zip_uint64_t index) {
  std::shared_ptr<zip_file_t> file(zip_fopen_index(archive, index, 0), EntryCloser{});
  if (!file) return fail(std::string(zip_strerror(archive)));
  return ContentReader([file](char* buffer, std::size_t capacity) -> Result<std::size_t, std::string> {
    const zip_int64_t n = zip_fread(file.get(), buffer, capacity);
    if (n < 0) return fail(std::string(zip_error_strerror(zip_file_get_error(file.get()))));
    return static_cast<std::size_t>(n);
  });
}

ZipEntryInfo zip_entry_info(zip_t* archive, zip_uint64_t index, std::string_view raw_name) {
  ZipEntryInfo info;
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) info.kind = ZipEntryKind::Folder;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return info;
  const auto mode = static_cast<mode_t>(attributes >> 16);
  if (opsys == ZIP_OPSYS_UNIX && mode != 0) {
    if (S_ISLNK(mode)) info.kind = ZipEntryKind::Link;
    if (S_ISDIR(mode)) info.kind = ZipEntryKind::Folder;
    info.read_only = (mode & 0222) == 0;
  } else {
    info.read_only = (attributes & kDosReadOnly) != 0;
  }
  return info;
}

Result<void, TreeError> extract_zip_safely(zip_t* archive, const fs::path& destination, FileOps& ops) {
  auto opened = ContainedTree::open(destination);
  if (!opened) return fail(TreeError{TreeError::Kind::Io, opened.error().to_string()});
  ContainedTree& tree = *opened;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(archive_error(archive));
    std::string name(raw);
    if (!is_valid_utf8(name)) {
      // libzip's guess converts a name that is not UTF-8 from code page 437 (it would also take
      // control characters for code page 437, which is why valid UTF-8 is kept as it is).
      const char* converted = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
      if (converted == nullptr) return fail(archive_error(archive));
      name = utf8_lossy(converted);
    }
    OLVEX_TRY(const std::vector<std::string> path, entry_components(name));
    const ZipEntryInfo info = zip_entry_info(archive, index, raw);
    switch (info.kind) {
      case ZipEntryKind::Folder: {
        auto made = tree.make_folder(path, ops);
        if (!made && made.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(made));
        break;
      }
      case ZipEntryKind::Link: {
        OLVEX_TRY(const std::string target, read_link_target(archive, index, name));
        auto made = tree.make_link(path, target, ops);
        if (!made && made.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(made));
        break;
      }
      case ZipEntryKind::File: {
        auto reader = zip_entry_reader(archive, index);
        if (!reader) return fail(TreeError{TreeError::Kind::Source, std::move(reader).error()});
        FileWriteOptions options;
        options.read_only = info.read_only;
        auto written = tree.write_file(path, *reader, options, ops);
        if (!written && written.error().kind == TreeError::Kind::Refused) return fail(refused(name));
        OLVEX_CHECK(std::move(written));
        break;
      }
    }
  }
  return ok;
}

}  // namespace olvex::utils
