#include "instance/modpack_update/sources/stale_parts.hpp"

#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "utils/atomic_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

namespace fs = std::filesystem;

// Destinations of living sweeps, counted: two sweeps may name the same one.
struct SweptDestinations {
  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> counts;
};

SweptDestinations& swept_destinations() {
  static SweptDestinations* instance = new SweptDestinations();
  return *instance;
}

// Removes in `folder` every "<name>.<anything>.part" whose <name> is one of `names`; names are
// compared in their lossy UTF-8 form, as error texts show them.
void sweep_folder(const fs::path& folder, const std::unordered_set<std::string>& names, utils::FileOps& ops) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const std::string name = utils::utf8_lossy(it->path().filename().string());
    if (!name.ends_with(".part")) continue;
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      if (names.contains(name.substr(0, dot))) {
        (void)ops.remove(it->path());
        break;
      }
    }
  }
}

// The names of `destinations` by their folders, split as text: a commit sweeps thousands of
// destinations, and taking each apart as a path (its parent, its name, the folders compared
// component by component) cost more than the listings. A folder spelled two ways is listed
// twice, which removes nothing more. A destination without a folder or a name is left out.
std::map<std::string_view, std::unordered_set<std::string>> names_by_folder(const std::vector<std::string>& destinations) {
  std::map<std::string_view, std::unordered_set<std::string>> by_folder;
  for (const std::string& text : destinations) {
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 == text.size()) continue;
    const std::string_view folder(text.data(), slash == 0 ? 1 : slash);
    by_folder[folder].insert(utils::utf8_lossy(std::string_view(text).substr(slash + 1)));
  }
  return by_folder;
}

std::string_view folder_text(const std::string& dest) {
  const std::size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return {};
  return std::string_view(dest.data(), slash == 0 ? 1 : slash);
}

}  // namespace

void remove_stale_part_files(const fs::path& dest, utils::FileOps& ops) {
  // The folders are views into the texts, which must outlive the loop.
  const std::vector<std::string> texts{dest.native()};
  for (const auto& [folder, names] : names_by_folder(texts)) sweep_folder(fs::path(folder), names, ops);
}

StalePartSweep::StalePartSweep(std::vector<std::string> destinations, utils::FileOps& ops) {
  // Each folder made once here, not once per download: thousands of downloads into a few
  // folders each asked for theirs again, and every such ask takes the folder's lock, which
  // the downloads' own files in it wait for. A folder that cannot be made is left to its
  // downloads, which make it and report what stops them as they always did.
  // Copies, not views into `destinations`, whose strings the loop below moves out.
  std::unordered_set<std::string> made;
  for (const auto& [folder, names] : names_by_folder(destinations)) {
    const fs::path path(folder);
    if (!utils::create_dir_all(path, ops)) continue;
    made.emplace(folder);
    sweep_folder(path, names, ops);
  }
  destinations_.reserve(destinations.size());
  for (std::string& dest : destinations) {
    if (made.contains(std::string(folder_text(dest)))) destinations_.push_back(std::move(dest));
  }
  SweptDestinations& swept = swept_destinations();
  std::lock_guard lock(swept.mutex);
  for (const std::string& dest : destinations_) ++swept.counts[dest];
}

StalePartSweep::StalePartSweep(StalePartSweep&& other) noexcept : destinations_(std::move(other.destinations_)) {
  other.destinations_.clear();
}

StalePartSweep& StalePartSweep::operator=(StalePartSweep&& other) noexcept {
  if (this != &other) {
    release();
    destinations_ = std::move(other.destinations_);
    other.destinations_.clear();
  }
  return *this;
}

StalePartSweep::~StalePartSweep() { release(); }

void StalePartSweep::release() noexcept {
  if (destinations_.empty()) return;
  SweptDestinations& swept = swept_destinations();
  std::lock_guard lock(swept.mutex);
  for (const std::string& dest : destinations_) {
    auto found = swept.counts.find(dest);
    if (found != swept.counts.end() && --found->second == 0) swept.counts.erase(found);
  }
  destinations_.clear();
}

bool stale_parts_swept(const fs::path& dest) {
  SweptDestinations& swept = swept_destinations();
  std::lock_guard lock(swept.mutex);
  return swept.counts.contains(dest.native());
}

}  // namespace olvex::instance::modpack_update::sources
