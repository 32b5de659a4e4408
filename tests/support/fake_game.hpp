#pragma once
// The fake game and the fake injector agent that the test build compiles (fake_game/*.java),
// and the control file the fake game reads from its working directory.

#include <filesystem>
#include <map>
#include <string>

namespace olvex::test {

// The jar holding olvex.fake.FakeGame, to be put where the version's client jar goes.
std::filesystem::path fake_game_jar();
// An agent jar ("Premain-Class" olvex.fake.FakeInjector, "Implementation-Version" 1.2.5).
std::filesystem::path fake_injector_jar();
inline constexpr const char* kFakeGameMainClass = "olvex.fake.FakeGame";
inline constexpr const char* kFakeInjectorVersion = "1.2.5";
// The Java runtime that runs it: the JDK the test build compiled it with.
std::filesystem::path test_java_executable();

// Writes "fake-game.txt" (key=value lines) into the game's working directory.
void write_fake_game_control(const std::filesystem::path& game_dir, const std::map<std::string, std::string>& values);

}  // namespace olvex::test
