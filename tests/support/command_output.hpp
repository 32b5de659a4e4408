#pragma once
// Running a shell command line, for tests that check the launcher with real clients (curl,
// openssl, java).

#include <string>

namespace olvex::test {

// What `command` printed on its standard output, its standard error joined in; empty when it
// could not be started.
std::string command_output(const std::string& command);

}  // namespace olvex::test
