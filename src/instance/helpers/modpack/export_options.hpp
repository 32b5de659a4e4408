#pragma once
// What the export dialog asks for: the archive's format, the pack's name and version text and
// the few switches that change the archive.

#include <cstdint>
#include <optional>
#include <string>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::helpers::modpack {

struct ExportModpackOptions {
  ModpackExportFormat format = ModpackExportFormat::Modrinth;
  std::string name;
  std::string version;
  // Accepted from the dialog; nothing in the archive depends on them.
  std::optional<std::string> author;
  // The Modrinth summary.
  std::optional<std::string> description;
  std::optional<bool> pack_with_launcher;
  // Minimum memory in MiB for the MultiMC "instance.cfg".
  std::optional<std::uint32_t> min_memory;
  // True: the Modrinth index lists no downloads and every picked file is copied.
  std::optional<bool> no_create_remote_files;
  std::optional<bool> skip_curseforge_remote_files;
  friend bool operator==(const ExportModpackOptions&, const ExportModpackOptions&) = default;
};
OLVEX_RECORD_DECLARE(ExportModpackOptions)

}  // namespace olvex::instance::helpers::modpack
