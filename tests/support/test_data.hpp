#pragma once
// Paths of the test data kept under tests/data, and small helpers to read it.

#include <filesystem>
#include <string>

namespace olvex::test {

// tests/data/<relative>
std::filesystem::path data_path(const std::string& relative);
// The whole file as bytes; fails the running test when it cannot be read.
std::string read_data_file(const std::string& relative);

}  // namespace olvex::test
