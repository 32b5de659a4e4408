#include "instance/modpack_update/modpack_baseline.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "storage/json_storage.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(BaselineOrigin, "BaselineOrigin", Lenient, field("platform", &BaselineOrigin::platform, Required),
                    field("projectId", &BaselineOrigin::project_id, Required),
                    field("versionId", &BaselineOrigin::version_id, Required));

OLVEX_RECORD_DEFINE(BaselineLoader, "BaselineLoader", Lenient, field("type", &BaselineLoader::type, Required),
                    field("version", &BaselineLoader::version, Required));

OLVEX_ENUM_DEFINE(BaselineFileState, variant("managed", BaselineFileState::Managed),
                  variant("dormant", BaselineFileState::Dormant));

OLVEX_RECORD_DEFINE(BaselineFile, "BaselineFile", Lenient, field("path", &BaselineFile::path, Required),
                    field("sha1", &BaselineFile::sha1, Defaulted), field("size", &BaselineFile::size, Defaulted),
                    field("disabled", &BaselineFile::disabled, Defaulted),
                    field("state", &BaselineFile::state, Defaulted));

OLVEX_RECORD_DEFINE(ModpackBaseline, "ModpackBaseline", Lenient, field("schema", &ModpackBaseline::schema, Required),
                    field("origin", &ModpackBaseline::origin, Required),
                    field("loader", &ModpackBaseline::loader, Required),
                    field("components", &ModpackBaseline::components, Optional),
                    field("componentFingerprint", &ModpackBaseline::component_fingerprint, Optional),
                    field("files", &ModpackBaseline::files, Required),
                    field("contentHash", &ModpackBaseline::content_hash, Required));

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string normalized_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  const std::size_t first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

std::string modpack_content_hash(const BaselineLoader& loader, const std::vector<BaselineFile>& files) {
  std::string text;
  const char nul = '\0';
  text += "loader";
  text += nul;
  text += lower_ascii(mod_loader_type_fmt(loader.type));
  text += nul;
  text += loader.version;
  text += '\n';
  std::vector<const BaselineFile*> managed;
  for (const BaselineFile& file : files) {
    if (file.state == BaselineFileState::Managed) managed.push_back(&file);
  }
  std::stable_sort(managed.begin(), managed.end(), [](const BaselineFile* a, const BaselineFile* b) { return a->path < b->path; });
  for (const BaselineFile* file : managed) {
    text += "file";
    text += nul;
    text += file->path;
    text += nul;
    text += file->sha1;
    text += nul;
    text += std::to_string(file->size);
    if (file->disabled) {
      text += nul;
      text += "disabled";
    }
    text += '\n';
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

ModpackBaseline refresh_baseline_files(BaselineOrigin origin, BaselineLoader loader, std::vector<BaselineFile> files) {
  std::map<std::string, BaselineFile> by_path;
  for (BaselineFile& file : files) {
    file.path = normalized_path(file.path);
    file.sha1 = lower_ascii(file.sha1);
    by_path.insert_or_assign(file.path, std::move(file));
  }
  ModpackBaseline baseline;
  baseline.origin = std::move(origin);
  baseline.loader = std::move(loader);
  for (auto& [path, file] : by_path) baseline.files.push_back(std::move(file));
  baseline.content_hash = modpack_content_hash(baseline.loader, baseline.files);
  return baseline;
}

utils::Result<void, utils::IoError> save_modpack_baseline(const ModpackBaseline& baseline,
                                                          const std::filesystem::path& folder, utils::FileOps& ops) {
  auto encoded = codec::encode_pretty(baseline);
  if (!encoded) return utils::fail(storage::json_error_to_io(encoded.error()));
  OLVEX_CHECK(utils::create_dir_all(folder, ops));
  return utils::write_file_atomically(folder / kModpackBaselineFileName, *encoded, ops);
}

}  // namespace olvex::instance::modpack_update
