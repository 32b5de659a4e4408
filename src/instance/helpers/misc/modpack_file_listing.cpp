#include "instance/helpers/misc/modpack_file_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "instance/helpers/modpack/export_selection.hpp"
#include "runtime/parallel_blocking.hpp"
#include "utils/codec/record.hpp"
#include "utils/full_lowercase.hpp"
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
using modpack::WalkedEntry;

namespace {

std::string_view last_component(std::string_view relative) noexcept {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

struct ListingBuilder {
  std::string_view instance_name;
  ModpackFileListing listing;
  std::set<ModpackFileEntry> suggested;

  // Whether the file went into `listing.all`.
  bool visit(const std::string& relative, fs::file_type type) {
    if (type != fs::file_type::regular || relative.empty()) return false;
    // A name that is not UTF-8 cannot go into the answer as text, nor come back from the page.
    if (!utils::is_valid_utf8(relative)) return false;
    if (file_stem(last_component(relative)) == instance_name) return false;
    std::string entry = modpack::default_selection_entry(relative);
    if (!entry.empty()) {
      listing.unchecked.push_back(relative);
      const bool is_entry = entry == relative;
      suggested.insert(ModpackFileEntry{std::move(entry), is_entry ? "file" : "dir"});
    }
    listing.all.push_back(relative);
    return true;
  }
};

// One look at a name in an open folder; a link is no regular file.
std::optional<WalkedMeta> look_at(int folder, const char* name) {
  struct stat st {};
  if (folder < 0 || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return WalkedMeta{static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// What one job of the walk on the pool lists: the listing's lists for its part of the instance,
// each listed path's lower-case form beside it.
struct FoldedPart {
  ListingBuilder builder;
  std::vector<std::string> folded;

  void visit(const std::string& relative, fs::file_type type) {
    if (builder.visit(relative, type)) folded.push_back(utils::full_lowercase(relative));
  }

  // `all` in byte order, the folded paths moved with theirs.
  void sort() {
    std::vector<std::string>& all = builder.listing.all;
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[a] < all[b]; });
    std::vector<std::string> sorted_all;
    std::vector<std::string> sorted_folded;
    sorted_all.reserve(order.size());
    sorted_folded.reserve(order.size());
    for (const std::size_t i : order) {
      sorted_all.push_back(std::move(all[i]));
      sorted_folded.push_back(std::move(folded[i]));
    }
    all = std::move(sorted_all);
    folded = std::move(sorted_folded);
  }
};

// A folder at the top of the instance, as named on disk and in the listing.
struct TopFolder {
  std::string on_disk;
  std::string relative;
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
      metas.push_back(look_at(folder->get(), name));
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

boost::asio::awaitable<utils::Result<utils::Result<FoldedListing, InstanceError>, std::string>>
list_instance_files_on_pool(fs::path instance_dir, std::string instance_name) {
  using Answer = utils::Result<FoldedListing, InstanceError>;
  {
    std::error_code error;
    const fs::file_status status = fs::status(instance_dir, error);
    if (error || status.type() == fs::file_type::not_found) {
      co_return Answer(utils::fail(InstanceError::FileNotFoundError));
    }
  }
  // The top of the instance on one job: its files, and the folders each walked on a job of their
  // own. The jobs share the folder names, so a job still running when this task is cancelled
  // reads them safely.
  struct Top {
    FoldedPart files;
    std::vector<TopFolder> folders;
    bool walked = false;
  };
  auto top_level = [root = instance_dir, name = instance_name] {
    auto top = std::make_shared<Top>();
    top->files.builder.instance_name = name;
    auto walked = modpack::walk_instance_entries(root, "", "", name, modpack::UnreadableEntries::Skip,
                                                 [&](const WalkedEntry& entry) {
                                                   if (entry.relative.empty()) return true;
                                                   if (entry.type == fs::file_type::directory) {
                                                     top->folders.push_back({entry.name, entry.relative});
                                                   } else {
                                                     top->files.visit(entry.relative, entry.type);
                                                   }
                                                   return false;
                                                 });
    top->walked = walked.has_value();
    return top;
  };
  auto topped = co_await runtime::spawn_blocking(std::move(top_level));
  if (!topped) co_return utils::fail(runtime::olvex_message(topped.error()));
  std::shared_ptr<Top> top = std::move(*topped);
  if (!top->walked) co_return Answer(utils::fail(InstanceError::FileNotFoundError));

  auto walk = [root = instance_dir, name = instance_name, top](std::size_t i) {
    FoldedPart part;
    part.builder.instance_name = name;
    const TopFolder& folder = top->folders[i];
    auto walked = modpack::walk_instance_entries(root, folder.on_disk, folder.relative, name,
                                                 modpack::UnreadableEntries::Skip, [&](const WalkedEntry& entry) {
                                                   part.visit(entry.relative, entry.type);
                                                   return true;
                                                 });
    part.sort();
    return std::make_pair(walked.has_value(), std::move(part));
  };
  auto walked = co_await runtime::parallel_blocking(top->folders.size(), 0, std::move(walk));
  if (!walked) co_return utils::fail(std::move(walked).error());

  // Every path of a folder's part begins with its name and a "/", and a file at the top is no
  // prefix of another: the parts in the order of those keys are the whole listing in byte order.
  // A name that held a "\\" can break that; the whole is then sorted again.
  struct Segment {
    std::string key;
    FoldedPart* part;
    std::size_t file;  // of the top's files; npos: the whole part
  };
  std::vector<Segment> segments;
  std::vector<std::string>& top_files = top->files.builder.listing.all;
  segments.reserve(top_files.size() + walked->size());
  for (std::size_t i = 0; i < top_files.size(); ++i) segments.push_back({top_files[i], &top->files, i});
  for (std::size_t i = 0; i < walked->size(); ++i) {
    auto& [complete, part] = (*walked)[i];
    if (!complete) co_return Answer(utils::fail(InstanceError::FileNotFoundError));
    segments.push_back({top->folders[i].relative + "/", &part, std::string::npos});
  }
  std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.key < b.key; });

  FoldedListing out;
  ModpackFileListing& listing = out.listing;
  std::set<ModpackFileEntry> suggested = std::move(top->files.builder.suggested);
  std::size_t total = top_files.size();
  for (const auto& entry : *walked) total += entry.second.builder.listing.all.size();
  listing.all.reserve(total);
  out.folded.reserve(total);
  listing.unchecked = std::move(top->files.builder.listing.unchecked);
  for (Segment& segment : segments) {
    FoldedPart& part = *segment.part;
    std::vector<std::string>& all = part.builder.listing.all;
    if (segment.file != std::string::npos) {
      listing.all.push_back(std::move(all[segment.file]));
      out.folded.push_back(std::move(part.folded[segment.file]));
      continue;
    }
    std::move(all.begin(), all.end(), std::back_inserter(listing.all));
    std::move(part.folded.begin(), part.folded.end(), std::back_inserter(out.folded));
    std::vector<std::string>& unchecked = part.builder.listing.unchecked;
    std::move(unchecked.begin(), unchecked.end(), std::back_inserter(listing.unchecked));
    suggested.merge(part.builder.suggested);
  }
  if (!std::is_sorted(listing.all.begin(), listing.all.end())) {
    FoldedPart whole;
    whole.builder.listing.all = std::move(listing.all);
    whole.folded = std::move(out.folded);
    whole.sort();
    listing.all = std::move(whole.builder.listing.all);
    out.folded = std::move(whole.folded);
  }
  std::stable_sort(listing.unchecked.begin(), listing.unchecked.end());
  listing.suggested.assign(suggested.begin(), suggested.end());
  co_return Answer(std::move(out));
}

}  // namespace olvex::instance::helpers::misc
