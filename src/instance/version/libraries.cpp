#include "instance/version/libraries.hpp"

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {

OLVEX_VERSION_RECORD_DEFINE(LibrariesDownloads, "LibrariesDownloads", Lenient,
                            omit_none(field("artifact", &LibrariesDownloads::artifact, Optional)),
                            omit_none(field("classifiers", &LibrariesDownloads::classifiers, Optional)));

OLVEX_VERSION_RECORD_DEFINE(LibrariesExtract, "LibrariesExtract", Lenient,
                            omit_none(field("exclude", &LibrariesExtract::exclude, Optional)));

OLVEX_VERSION_RECORD_DEFINE(LibrariesValue, "LibrariesValue", Lenient,
                            field("name", &LibrariesValue::name, Defaulted),
                            omit_none(field("downloads", &LibrariesValue::downloads, Optional)),
                            omit_none(field("natives", &LibrariesValue::natives, Optional)),
                            omit_none(field("extract", &LibrariesValue::extract, Optional)),
                            omit_empty(field("rules", &LibrariesValue::rules, Defaulted)));

std::optional<std::string> native_classifier(const LibrariesValue& library, const platform::PlatformProfile& profile) {
  if (!library.natives) return std::nullopt;
  const std::string* key = library.natives->find(profile.os_name);
  if (key == nullptr) return std::nullopt;
  static constexpr std::string_view kArch = "${arch}";
  std::string filled;
  filled.reserve(key->size());
  std::size_t from = 0;
  for (std::size_t at = key->find(kArch); at != std::string::npos; at = key->find(kArch, from)) {
    filled.append(*key, from, at - from);
    filled.append(profile.natives_arch_bits);
    from = at + kArch.size();
  }
  filled.append(*key, from);
  return filled;
}

const DownloadsArtifact* native_artifact(const LibrariesValue& library, const platform::PlatformProfile& profile) {
  const auto classifier = native_classifier(library, profile);
  if (!classifier || !library.downloads || !library.downloads->classifiers) return nullptr;
  return library.downloads->classifiers->find(*classifier);
}

}  // namespace olvex::instance::version
