#include "instance/helpers/native_archive.hpp"

#include <algorithm>

#include "utils/atomic_file.hpp"
#include "utils/contained_tree.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/windows_file_name.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

std::string unsafe() { return std::string(kUnsafeNativePath); }

}  // namespace

utils::Result<std::vector<std::string>, std::string> native_entry_components(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return utils::fail(unsafe());
  // A drive and a root only ever stand at the start; both are dropped there.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  while (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t at = from;
    while (at < name.size() && !is_separator(name[at])) ++at;
    const std::string_view part = name.substr(from, at - from);
    from = at + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return utils::fail(unsafe());
      parts.pop_back();
      continue;
    }
    if (!utils::is_usable_windows_file_name(part)) return utils::fail(unsafe());
    parts.emplace_back(part);
  }
  if (parts.empty()) return utils::fail(unsafe());
  return parts;
}

utils::Result<void, std::string> extract_native_archive(const fs::path& jar, const fs::path& destination,
                                                        const std::vector<std::string>& exclude,
                                                        utils::FileOps& ops) {
  OLVEX_TRY(utils::ZipArchive archive, utils::open_zip_archive(jar));
  std::optional<utils::ContainedTree> tree;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return utils::fail(std::string(zip_strerror(archive.get())));
    const std::string name = utils::utf8_lossy(raw);
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    if (name.starts_with("META-INF/")) continue;
    if (std::any_of(exclude.begin(), exclude.end(), [&](const std::string& p) { return name.starts_with(p); })) {
      continue;
    }
    if (utils::zip_entry_info(archive.get(), index, name).kind == utils::ZipEntryKind::Link) {
      return utils::fail(std::string(kNativeSymlink));
    }
    OLVEX_TRY(const std::vector<std::string> path, native_entry_components(name));
    if (!tree) {
      if (auto made = utils::create_dir_all(destination, ops); !made) return utils::fail(made.error().to_string());
      auto opened = utils::ContainedTree::open(destination);
      if (!opened) return utils::fail(opened.error().to_string());
      tree.emplace(std::move(*opened));
    }
    OLVEX_TRY(const utils::ContentReader reader, utils::zip_entry_reader(archive.get(), index));
    auto written = tree->write_file(path, reader, {}, ops);
    if (!written) {
      if (written.error().kind == utils::TreeError::Kind::Refused) return utils::fail(unsafe());
      return utils::fail(std::move(written).error().text);
    }
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers
