// Which changed text files an update check fetches for its merge preview.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/text_downloads.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Gives planned_files_to_download_params a list of changes, a list of automatic merges and a map
// of sources keyed by path, then compares the destinations of the returned downloads. This helper
// builds one change at a time and leaves its remote key unset when no remote size is given. Each
// entry differs from a fetched one in about one respect, so a wrong result points at the condition
// that caused it.
FileChange update(std::string path, std::optional<std::uint64_t> remote_size, std::optional<std::uint64_t> local_size,
                  ChangeKind kind = ChangeKind::Update, bool restored = false) {
  FileChange c;
  c.path = std::move(path);
  c.kind = kind;
  if (remote_size) c.remote = FileKey{"1111111111111111111111111111111111111111", *remote_size};
  c.local_size = local_size;
  c.restored = restored;
  return c;
}

TEST(TextDownloadsTest, OnlyUpdatesOfSmallMergeableTextsWithASourceAreFetched) {
  // The limit itself still passes: limit.JSON has exactly 2097152 bytes on both sides and is
  // fetched, while one byte more on either side drops the file. Its upper-case extension also has
  // to be recognised.
  const std::uint64_t limit = 2'097'152;
  const std::vector<FileChange> changes = {
      update("config/a.toml", 10, 20),
      update("config/limit.JSON", limit, limit),
      update("config/big.toml", limit + 1, 5),
      update("config/big-local.toml", 5, limit + 1),
      update("config/no-local.cfg", 5, std::nullopt),
      update("config/no-remote.cfg", std::nullopt, 5),
      update("config/restored.cfg", 5, 5, ChangeKind::Update, true),
      update("config/added.cfg", 5, std::nullopt, ChangeKind::Add),
      update("mods/a.jar", 5, 5),
      update("config/unlisted.txt", 5, 5),
  };
  const std::vector<FileChange> auto_merged = {update("options.txt", 5, 5)};
  std::map<std::string, tasks::DownloadParam> sources;
  for (const auto* list : {&changes, &auto_merged}) {
    for (const auto& change : *list) {
      // Every other path gets a source, even no-remote.cfg, so only unlisted.txt can be dropped
      // for lack of one.
      if (change.path == "config/unlisted.txt") continue;
      sources[change.path] = tasks::DownloadParam::make("https://cdn.example/" + change.path, "/staging/" + change.path);
    }
  }
  std::vector<std::string> fetched;
  for (const auto& param : planned_files_to_download_params(changes, auto_merged, sources)) {
    fetched.push_back(param.dest().string());
  }
  // The vectors are compared element by element, so order counts too. no-local.cfg shows that an
  // unknown local size does not hold a file back.
  EXPECT_EQ(fetched, (std::vector<std::string>{"/staging/config/a.toml", "/staging/config/limit.JSON",
                                               "/staging/config/no-local.cfg", "/staging/options.txt"}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
