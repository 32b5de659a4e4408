#include "launch/helpers/file_validator/library_artifacts.hpp"

#include <cstdio>

namespace olvex::launch {

namespace {

bool same_artifact(const DownloadsArtifact& a, const DownloadsArtifact& b) {
  return a.path == b.path && a.url == b.url && a.sha1 == b.sha1 && a.size == b.size;
}

void add_distinct(std::vector<DownloadsArtifact>& out, const DownloadsArtifact& artifact) {
  for (const DownloadsArtifact& have : out) {
    if (same_artifact(have, artifact)) return;
  }
  out.push_back(artifact);
}

const FeaturesInfo kNoFeatures{};

}  // namespace

std::vector<DownloadsArtifact> get_library_artifacts(const std::vector<LibrariesValue>& libraries,
                                                     const RuleSystem& system) {
  std::vector<DownloadsArtifact> out;
  for (const LibrariesValue& library : libraries) {
    if (!rules_allow(library.rules, kNoFeatures, system)) continue;
    if (library.natives) continue;
    if (!library.downloads || !library.downloads->artifact) continue;
    add_distinct(out, *library.downloads->artifact);
  }
  return out;
}

std::vector<DownloadsArtifact> get_native_library_artifacts(const std::vector<LibrariesValue>& libraries,
                                                            const RuleSystem& system) {
  std::vector<DownloadsArtifact> out;
  for (const LibrariesValue& library : libraries) {
    if (!rules_allow(library.rules, kNoFeatures, system)) continue;
    if (!library.natives) continue;
    const auto classifier = instance::version::native_classifier(library, system.profile);
    if (!classifier) {
      std::fputs("natives is None\n", stdout);
      continue;
    }
    if (!library.downloads || !library.downloads->classifiers) continue;
    const DownloadsArtifact* artifact = library.downloads->classifiers->find(*classifier);
    if (artifact != nullptr) add_distinct(out, *artifact);
  }
  return out;
}

}  // namespace olvex::launch
