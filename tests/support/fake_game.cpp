#include "support/fake_game.hpp"

#include <cstdlib>
#include <fstream>

namespace olvex::test {

std::filesystem::path fake_game_jar() { return std::filesystem::path(OLVEX_FAKE_GAME_OUT) / "fake-game.jar"; }

std::filesystem::path fake_injector_jar() { return std::filesystem::path(OLVEX_FAKE_GAME_OUT) / "fake-injector.jar"; }

std::filesystem::path test_java_executable() {
  for (const char* candidate : {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "/usr/lib/jvm/default-java/bin/java"}) {
    if (std::filesystem::exists(candidate)) return std::filesystem::canonical(candidate);
  }
  return std::filesystem::canonical("/usr/bin/java");
}

void write_fake_game_control(const std::filesystem::path& game_dir, const std::map<std::string, std::string>& values) {
  std::filesystem::create_directories(game_dir);
  std::ofstream out(game_dir / "fake-game.txt", std::ios::trunc);
  for (const auto& [key, value] : values) out << key << '=' << value << '\n';
}

}  // namespace olvex::test
