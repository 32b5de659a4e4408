/*
 * Joins names onto the OLVEX_TEST_DATA_DIR macro and reads a file whole in binary; an unreadable
 * one records a test failure and gives an empty string.
 */
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace olvex::test {

std::filesystem::path data_path(const std::string& relative) {
  return std::filesystem::path(OLVEX_TEST_DATA_DIR) / relative;
}

std::string read_data_file(const std::string& relative) {
  std::ifstream in(data_path(relative), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read test data " << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace olvex::test
