#include "support/node_peer.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/test_data.hpp"

namespace olvex::test {
namespace {

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::filesystem::path peers_folder() { return data_path("").parent_path().parent_path() / "peers"; }

namespace {

bool installed_under(const std::filesystem::path& folder, std::string_view package) {
  return std::filesystem::exists(folder / "node_modules" / package) &&
         std::system("node --version > /dev/null 2>&1") == 0;
}

}  // namespace

bool peer_installed(std::string_view package) { return installed_under(peers_folder(), package); }

bool peer_installed_in(std::string_view folder, std::string_view package) {
  return installed_under(peers_folder() / folder, package);
}

std::optional<json::Value> run_node_json(const std::filesystem::path& script, const std::vector<std::string>& args) {
  std::string command = "node " + shell_quoted(script.string());
  for (const std::string& arg : args) command += " " + shell_quoted(arg);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  auto value = json::parse(out);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace olvex::test
