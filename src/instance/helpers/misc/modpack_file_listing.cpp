#include "instance/helpers/misc/modpack_file_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "instance/helpers/modpack/export_selection.hpp"
#include "runtime/parallel_blocking.hpp"
#include "utils/codec/record.hpp"
#include "utils/unique_fd.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::misc {

OLVEX_RECORD_DEFINE(ModpackFileEntry, "ModpackFileEntry", Lenient, field("path", &ModpackFileEntry::path, Required),
                    field("kind", &ModpackFileEntry::kind, Required));
OLVEX_RECORD_DEFINE(ModpackFileListing, "ModpackFileListing", Lenient,
                    field("all", &ModpackFileListing::all, Required),
                    field("unchecked", &ModpackFileListing::unchecked, Required),
                    field("suggested", &ModpackFileListing::suggested, Required));

namespace fs = std::filesystem;

namespace {

std::string_view last_component(std::string_view relative) noexcept {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

struct ListingBuilder {
  std::string_view instance_name;
  ModpackFileListing listing;
  std::set<ModpackFileEntry> suggested;

  void visit(const std::string& relative, fs::file_type type) {
    if (type != fs::file_type::regular || relative.empty()) return;
    // A name that is not UTF-8 cannot go into the answer as text, nor come back from the page.
    if (!utils::is_valid_utf8(relative)) return;
    if (file_stem(last_component(relative)) == instance_name) return;
    std::string entry = modpack::default_selection_entry(relative);
    if (!entry.empty()) {
      listing.unchecked.push_back(relative);
      const bool is_entry = entry == relative;
      suggested.insert(ModpackFileEntry{std::move(entry), is_entry ? "file" : "dir"});
    }
    listing.all.push_back(relative);
  }
};

}  // namespace

std::string_view file_stem(std::string_view file_name) noexcept {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

utils::Result<ModpackFileListing, InstanceError> list_instance_files(
    const fs::path& instance_dir, std::string_view instance_name,
    std::optional<std::span<const std::string_view>> sub_roots) {
  std::error_code error;
  if (const fs::file_status status = fs::status(instance_dir, error);
      error || status.type() == fs::file_type::not_found) {
    return utils::fail(InstanceError::FileNotFoundError);
  }

  ListingBuilder builder{instance_name, {}, {}};
  const auto visit = [&](const std::string& relative, fs::file_type type) { builder.visit(relative, type); };
  const std::string_view whole[] = {""};
  for (std::string_view start : sub_roots ? *sub_roots : std::span<const std::string_view>(whole)) {
    auto walked = modpack::walk_instance_subtree(instance_dir, start, instance_name,
                                                 modpack::UnreadableEntries::Skip, visit);
    if (!walked) return utils::fail(InstanceError::FileNotFoundError);
  }
  ModpackFileListing listing = std::move(builder.listing);
  std::stable_sort(listing.all.begin(), listing.all.end());
  std::stable_sort(listing.unchecked.begin(), listing.unchecked.end());
  listing.suggested.assign(builder.suggested.begin(), builder.suggested.end());
  return listing;
}

boost::asio::awaitable<utils::Result<std::vector<std::optional<WalkedMeta>>, std::string>> look_at_listed_files(
    fs::path instance_dir, std::shared_ptr<const std::vector<std::string>> paths) {
  // The look-ups are system calls of their own and nothing else: they are what takes the time
  // of a large instance, so they share every processor. Each job takes a run of the sorted
  // paths and asks about each name relative to its open folder: the system then resolves one
  // name per file instead of the whole path again. The jobs share the paths, so a job still
  // running when this task is cancelled reads them safely.
  constexpr std::size_t kRun = 256;
  const std::size_t count = paths->size();
  const std::size_t runs = (count + kRun - 1) / kRun;
  auto look = [root = instance_dir.string(), paths, count](std::size_t run) {
    std::vector<std::optional<WalkedMeta>> metas;
    const std::size_t from = run * kRun;
    const std::size_t to = std::min(count, from + kRun);
    metas.reserve(to - from);
    std::optional<utils::UniqueFd> folder;
    std::string_view folder_relative;
    std::string folder_path;
    for (std::size_t i = from; i < to; ++i) {
      const std::string& relative = (*paths)[i];
      const std::size_t slash = relative.rfind('/');
      const std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
      if (!folder || parent != folder_relative) {
        folder_path = root;
        if (!parent.empty()) folder_path.append("/").append(parent);
        // Only a handle on the folder: asking about its entries needs no right to read it,
        // as with a look at each full path.
        folder.emplace(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder_relative = parent;
      }
      const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
      struct stat st {};
      if (folder->get() < 0 || ::fstatat(folder->get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        metas.emplace_back();
        continue;
      }
      metas.emplace_back(WalkedMeta{static_cast<std::uint64_t>(st.st_size),
                                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
    }
    return metas;
  };
  auto looked = co_await runtime::parallel_blocking(runs, 0, std::move(look));
  if (!looked) co_return utils::fail(std::move(looked).error());
  std::vector<std::optional<WalkedMeta>> metas;
  metas.reserve(count);
  for (const auto& run : *looked) metas.insert(metas.end(), run.begin(), run.end());
  co_return metas;
}

}  // namespace olvex::instance::helpers::misc
