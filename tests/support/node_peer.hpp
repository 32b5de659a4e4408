#pragma once
// Second implementations from npm that tests compare against (tests/peers, installed there by
// `npm ci` from its lock file; never during a test). A test skips when its package is absent.
//
//   if (!test::peer_installed("jose")) GTEST_SKIP() << "...";
//   auto answer = test::run_node_json(test::peers_folder() / "script.mjs", {input.string()});

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/value.hpp"

namespace olvex::test {

// tests/peers
std::filesystem::path peers_folder();
// tests/peers/node_modules/<package> is there (and node too).
bool peer_installed(std::string_view package);
// The same for a peer with its own lock file: tests/peers/<folder>/node_modules/<package>.
bool peer_installed_in(std::string_view folder, std::string_view package);
// Runs `node script args...` and reads its standard output as one JSON text; none when node
// fails or prints something else.
std::optional<json::Value> run_node_json(const std::filesystem::path& script, const std::vector<std::string>& args);

// `node script args...` as a child for as long as the object lives (killed at the end), for a
// peer that serves: the script prints {"port":N} on a line once it listens.
class NodeServer {
 public:
  NodeServer(const std::filesystem::path& script, const std::vector<std::string>& args);
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // 0 when the peer did not start within 20 s.
  std::uint16_t port() const { return port_; }
  // The next line it printed, within 20 s.
  std::optional<std::string> next_line();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::uint16_t port_ = 0;
  std::string pending_;
};

}  // namespace olvex::test
