#include "instance/helpers/loader/loader_records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::loader {

OLVEX_RECORD_DEFINE(ModLoaderResourceInfo, "ModLoaderResourceInfo", Refusing,
                    field("loaderType", &ModLoaderResourceInfo::loader_type, Required),
                    field("version", &ModLoaderResourceInfo::version, Required),
                    field("description", &ModLoaderResourceInfo::description, Required),
                    field("stable", &ModLoaderResourceInfo::stable, Required),
                    field("branch", &ModLoaderResourceInfo::branch, Optional));

OLVEX_RECORD_DEFINE(OptiFineResourceInfo, "OptiFineResourceInfo", Lenient,
                    field("filename", &OptiFineResourceInfo::filename, Required),
                    field("patch", &OptiFineResourceInfo::patch, Required),
                    field("type", &OptiFineResourceInfo::type, Required));

std::string loader_group_name(std::string_view kind, std::string_view instance_id) {
  std::string name(kind);
  name += '?';
  name += instance_id;
  return name;
}

std::optional<LoaderGroupName> split_loader_group_name(std::string_view full_name) noexcept {
  const std::size_t at = full_name.rfind('@');
  const std::string_view name = at == std::string_view::npos ? full_name : full_name.substr(0, at);
  const std::size_t question = name.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  return LoaderGroupName{name.substr(0, question), name.substr(question + 1)};
}

bool is_loader_library_group(std::string_view kind) noexcept {
  return kind == kForgeLibrariesGroup || kind == kNeoForgeLibrariesGroup || kind == kOptiFineLibrariesGroup;
}

}  // namespace olvex::instance::helpers::loader
