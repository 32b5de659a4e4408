#pragma once
// Stand-ins for the Java programs a loader install runs, compiled with javac at test time from
// tests/data/loaders/standins: a processor (records its arguments beside its jar and exits as a
// file beside the jar tells) and OptiFine's "optifine.Patcher" (records its arguments beside the
// installer, writes the target jar with a "META-INF/mods.toml"). Compiled once per test
// program; none when the machine has no JDK.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forge_test_support.hpp"
#include "support/command_output.hpp"

namespace olvex::instance::helpers::loader::testing {

struct JavaStandIns {
  std::filesystem::path java;  // the runtime that runs them
  std::string processor_class;  // bytes of Processor.class
  std::string patcher_class;    // bytes of optifine/Patcher.class
};

inline std::optional<std::filesystem::path> which(const std::string& program) {
  std::string out = test::command_output("command -v " + program + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return std::filesystem::canonical(out);
}

inline const std::optional<JavaStandIns>& java_standins() {
  static const std::optional<JavaStandIns> built = []() -> std::optional<JavaStandIns> {
    const auto javac = which("javac");
    const auto java = which("java");
    if (!javac || !java) return std::nullopt;
    static test::TempDir classes("olvex-standins");
    const fs::path sources = test::data_path("loaders/standins");
    const std::string command = "'" + javac->string() + "' -nowarn -d '" + classes.path().string() + "' '" +
                                (sources / "Processor.java").string() + "' '" +
                                (sources / "optifine" / "Patcher.java").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return JavaStandIns{*java, read_file(classes / "Processor.class"), read_file(classes / "optifine" / "Patcher.class")};
  }();
  return built;
}

// A processor jar: its manifest names "Processor" as the main class.
inline void write_processor_jar(const fs::path& path, const JavaStandIns& standins) {
  write_jar(path, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class:  Processor \r\n"},
                   {"Processor.class", standins.processor_class}});
}

// What the stand-in recorded beside `file`: one list of arguments per run.
inline std::vector<std::vector<std::string>> recorded_runs(const fs::path& file) {
  std::vector<std::vector<std::string>> runs(1);
  std::ifstream in(file.string() + ".argv");
  for (std::string line; std::getline(in, line);) {
    if (line == "---") {
      runs.emplace_back();
    } else {
      runs.back().push_back(line);
    }
  }
  runs.pop_back();
  return runs;
}

inline void tell_exit(const fs::path& file, const std::string& how) { std::ofstream(file.string() + ".exit") << how; }

}  // namespace olvex::instance::helpers::loader::testing
