#pragma once
// A host name that the system's resolver answers with a loopback address, for the tests and
// benchmarks that must reach a loopback server by name (through curl's resolver thread) rather
// than by address or through a connect-to entry: the machine's own host name, or else
// "localhost." (with its final dot, which curl does not answer by itself as it does
// "localhost").

#include <optional>
#include <string>

namespace olvex::test {

struct LoopbackName {
  // The name, or none; then `why` says what was tried.
  std::optional<std::string> name;
  std::string why;
};

// The first candidate whose every address the resolver gives for it is an IPv4 loopback
// address (127.0.0.0/8), so a server on 127.0.0.1 is what a connect to the name reaches.
LoopbackName loopback_host_name();

}  // namespace olvex::test
