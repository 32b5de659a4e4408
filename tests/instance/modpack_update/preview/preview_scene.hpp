#pragma once
// One update of an installed platform pack, laid out for the preview tests: an instance with
// its baseline, base copies and local edits, the next release's archive, an application whose
// manifest parser and download lister are stand-ins (the platform half is not linked here), and
// the full plan of the same update as the downloaded archive gives it.
//
// The release touches every kind of row: an unchanged jar (known from the local file), an
// edited text the release changes elsewhere (read, then merged), a text edited on both sides
// whose release bytes are no UTF-8, a text of 2,097,153 bytes edited on both sides, and a file
// the release drops.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/preview/preview_pack.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"

namespace olvex::instance::modpack_update::testing {

namespace scene_fs = std::filesystem;

class ScenePackManifest : public helpers::modpack::ModpackManifest {
 public:
  utils::Result<std::string, InstanceError> client_version() const override;
  utils::Result<helpers::modpack::PackLoader, InstanceError> mod_loader() const override;
  boost::asio::awaitable<utils::Result<helpers::modpack::ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle) const override;
  boost::asio::awaitable<utils::Result<std::vector<helpers::modpack::ModpackDownloadItem>, utils::OlvexError>>
  download_items(shell::AppHandle, scene_fs::path) const override;
  bool has_optional_files() const override;
  std::vector<std::string> override_dirs() const override;
  std::optional<std::uint32_t> recommended_ram() const override;
  std::string_view format_name() const override;
};

sources::ArchiveListing scene_downloads();

struct FullPlan {
  CompletedPlan plan;
  StoredRemoteModpack target;
  std::optional<LoaderChange> loader;
};

class PreviewScene : public ::testing::Test {
 protected:
  static inline const std::string kOptsBase = "a=1\nb=2\nc=3\n";
  static inline const std::string kOptsLocal = "a=9\nb=2\nc=3\n";
  static inline const std::string kOptsRelease = "a=1\nb=2\nc=4\n";

  PreviewScene();

  shell::AppHandle handle() { return app_.handle(); }
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }
  static std::vector<std::string> logged(const std::string& part) { return apply::testing::LogLines::get().with(part); }

  void put(const std::string& relative, const std::string& bytes) const { write(root / relative, bytes); }
  // Installed with its base copy; the local file is `local`, or none.
  void installed(const std::string& path, const std::string& bytes, const std::optional<std::string>& local);

  // The instance as installed and edited, and the release's entries.
  std::vector<PackEntry> lay_out_update();

  tasks::download::ZipListing list(const tasks::download::RangeSource& source);

  // As hash_preview_overrides and optional_selection give it to the planning.
  StoredRemoteModpack preview_target(const tasks::download::ZipListing& listing,
                                     const tasks::download::RangeSource& source);

  // The plan the apply path builds from the downloaded archive.
  FullPlan full_plan(const scene_fs::path& archive);

  PreviewCheckInput check_input(const scene_fs::path& archive, std::string confirmed, const FullPlan& full);

  shell::test::TestShell shell_;
  shell::App app_;
  test::TempDir home{"olvex-preview"};
  scene_fs::path root = home.path() / "instance";
  scene_fs::path packs = home.path() / "packs";
  ModpackBaseline baseline;
};

}  // namespace olvex::instance::modpack_update::testing
