/*
 * Runs Node scripts in two ways. run_node_json starts one through the shell, waits for its end and
 * parses all it printed. NodeServer forks one that keeps running, reads its port from the first
 * line and hands out later lines through next_line(), which keeps unread bytes between calls.
 */
#include "support/node_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/test_data.hpp"

namespace olvex::test {
namespace {

std::string shell_quoted(std::string_view text) {
  // Inside single quotes the shell takes everything literally but the quote itself, which has to
  // close, be escaped and reopen: it's becomes 'it'\''s'.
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
  // release() takes the pipe from its owner, so it is closed once, here, where the exit status can
  // still be read.
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  auto value = json::parse(out);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

NodeServer::NodeServer(const std::filesystem::path& script, const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of node; the copy dup2 makes as its standard output is
  // without that flag. So the reader sees the end of the stream once node is gone.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {"node", script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Built before the fork, so the child needs no memory allocation before exec. The pointers lead
  // into `argv`, which must not change after this.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies before it could end the peer takes it along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    ::execvp("node", pointers.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
  if (auto line = next_line()) {
    auto value = json::parse(*line);
    const json::Value* port = value && value->is_object() ? value->find("port") : nullptr;
    if (port != nullptr && port->is_u64()) port_ = static_cast<std::uint16_t>(port->as_u64());
  }
}

NodeServer::~NodeServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> NodeServer::next_line() {
  if (out_ < 0) return std::nullopt;
  for (;;) {
    if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    // The 20 s run anew for each wait for bytes, not once for the whole line.
    if (::poll(&p, 1, 20000) <= 0) return std::nullopt;
    char buffer[4096];
    const long n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    // One read may bring part of a line or several; what follows the first line feed stays for the
    // next call.
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace olvex::test
