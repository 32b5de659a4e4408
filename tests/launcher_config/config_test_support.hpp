#pragma once
// Shared pieces of the configuration tests: a temporary folder, a normalisation context that
// points every folder into it, an event sink that records, and a fixed system language.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_config/config_events.hpp"
#include "launcher_config/normalise.hpp"
#include "platform/platform_profile.hpp"
#include "utils/json/value.hpp"
#include "support/temp_dir.hpp"

namespace olvex::launcher_config::testing {

namespace fs = std::filesystem;

struct TempDir : olvex::test::TempDir {
  TempDir() : olvex::test::TempDir("olvex-config") {}
};

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every folder the normalisation touches lies inside `root`; the Linux profile.
inline NormaliseContext context_in(const fs::path& root) {
  NormaliseContext context;
  context.profile = platform::linux_profile();
  context.exe_path = root / "bin" / "olvex";
  context.launcher_dir = root / "bin";
  context.app_data_dir = root / "data";
  context.app_cache_dir = root / "cache";
  context.official_base = root / "home";
  context.temp_dir = root / "tmp";
  context.app_version = "1.2.3";
  context.platform_version = "6.1.0";
  context.list_backgrounds = [] { return utils::Result<std::vector<std::string>, std::string>(std::vector<std::string>{}); };
  context.random_index = [](std::size_t) { return std::size_t{0}; };
  return context;
}

struct SentEvent {
  std::string event;
  json::Value payload;
};

class RecordingEvents final : public ConfigEventSink {
 public:
  utils::Result<void, std::string> emit(std::string_view event, const json::Value& payload) override {
    events.push_back({std::string(event), payload});
    if (fail_with) return utils::fail(*fail_with);
    return utils::ok;
  }
  std::vector<SentEvent> events;
  std::optional<std::string> fail_with;
};

// The process's interface language as the C locale gives it: the default language is "en".
class FixedLanguageEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
    ::setenv("LC_ALL", "C", 1);
  }
};

}  // namespace olvex::launcher_config::testing
