#include "instance/helpers/loader/jar_rewrite.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <memory>
#include <system_error>

#include "utils/zip_extract.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModsToml = "META-INF/mods.toml";

struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

fs::path temporary_beside(const fs::path& jar) {
  fs::path temporary = jar;
  const std::string extension = jar.has_extension() ? jar.extension().string().substr(1) : std::string("jar");
  temporary.replace_extension(extension + ".tmp");
  return temporary;
}

}  // namespace

utils::Result<void, std::string> strip_jar_mods_toml(const fs::path& jar, utils::FileOps& ops) {
  std::error_code missing;
  (void)fs::status(jar, missing);
  if (missing || !fs::exists(jar)) return utils::ok;

  int code = 0;
  std::unique_ptr<zip_t, ArchiveDiscarder> source(zip_open(jar.c_str(), ZIP_RDONLY, &code));
  if (!source) return utils::fail(utils::zip_open_error_text(code));
  const fs::path temporary = temporary_beside(jar);
  std::unique_ptr<zip_t, ArchiveDiscarder> target(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!target) return utils::fail(utils::zip_open_error_text(code));

  const std::time_t now = std::time(nullptr);
  const zip_int64_t count = zip_get_num_entries(source.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(source.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return utils::fail(std::string(zip_strerror(source.get())));
    const std::string name(raw);
    if (name == kModsToml) continue;
    zip_int64_t added = -1;
    if (name.ends_with('/')) {
      added = zip_dir_add(target.get(), name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
      if (added < 0) return utils::fail(std::string(zip_strerror(target.get())));
      zip_file_set_external_attributes(target.get(), static_cast<zip_uint64_t>(added), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16);
    } else {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(source.get(), index, 0, &stat) != 0) return utils::fail(std::string(zip_strerror(source.get())));
      // The content as the entry holds it uncompressed; the new archive compresses it again.
      zip_source_t* content = zip_source_zip(target.get(), source.get(), index, 0, 0, -1);
      if (content == nullptr) return utils::fail(std::string(zip_strerror(target.get())));
      added = zip_file_add(target.get(), name.c_str(), content, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      if (added < 0) {
        zip_source_free(content);
        return utils::fail(std::string(zip_strerror(target.get())));
      }
      const zip_int32_t method = (stat.valid & ZIP_STAT_COMP_METHOD) ? static_cast<zip_int32_t>(stat.comp_method)
                                                                      : ZIP_CM_DEFLATE;
      zip_set_file_compression(target.get(), static_cast<zip_uint64_t>(added), method, 0);
    }
    zip_file_set_mtime(target.get(), static_cast<zip_uint64_t>(added), now, 0);
  }
  // Writing the new archive reads the entries from the old one, which stays open until then.
  if (zip_close(target.get()) != 0) return utils::fail(std::string(zip_strerror(target.get())));
  (void)target.release();
  source.reset();
  if (auto renamed = ops.rename(temporary, jar); !renamed) return utils::fail(renamed.error().to_string());
  return utils::ok;
}

}  // namespace olvex::instance::helpers::loader
