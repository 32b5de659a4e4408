// A stand-in for the tunnel core, run by the tests in its place (the real one would reroute the
// machine's traffic). It takes "-d DIR -f FILE", reads the controller address, the secret and the
// mixed port from the configuration and serves what the launcher relies on: the controller
// behind the bearer secret ("/configs", "/proxies" with histories, delay tests, the selection)
// and CONNECT on the mixed port, relayed to a loopback fake. Behaviour comes from the
// environment, which the launcher passes on:
//   FAKE_CORE_TUN_DELAY_MS   TUN reported on after this long; "never": never (default 0)
//   FAKE_CORE_EXIT_CODE      exit with this code after FAKE_CORE_EXIT_AFTER_MS (default 0)
//   FAKE_CORE_SILENT         "1": the controller accepts and never answers
//   FAKE_CORE_DELAY_MS       how long each delay test takes (default 0); the answer is 42
//   FAKE_CORE_CONNECT_TO     "127.0.0.1:PORT" where CONNECT requests go
//   FAKE_CORE_RECORD         a file that gets one line per controller change and the largest
//                            number of delay tests seen at once
//   FAKE_CORE_CHATTER_BYTES  print this many bytes of numbered lines first, then "chatter done"
//   FAKE_CORE_DESCENDANTS    a file that gets the pids of two processes the core leaves behind
//                            as a real one may: a child in a session of its own (keeping the
//                            core's output) and an orphan in another (its parent gone, its
//                            output on /dev/null); both sleep until they are killed
//   FAKE_CORE_PASSING_ORPHAN a file that gets the pid of an orphan (its parent gone at once)
//                            that ends by itself a moment later, while the core runs on
// The node "history" delays: "Auto" 7, the n-th WARP node (n from 0) n * 10.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::mutex g_mutex;
std::string g_now = "Auto";
std::atomic<int> g_delays_running{0};
std::atomic<int> g_delays_most{0};
Clock::time_point g_started = Clock::now();

void record(const std::string& line) {
  const std::string path = env("FAKE_CORE_RECORD");
  if (path.empty()) return;
  std::lock_guard lock(g_mutex);
  std::ofstream(path, std::ios::app) << line << "\n";
}

// The value after "key": in the configuration, a quoted text or a number.
std::string config_value(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return "";
  std::size_t start = text.find(':', at + key.size() + 2);
  if (start == std::string::npos) return "";
  ++start;
  while (start < text.size() && text[start] == ' ') ++start;
  if (start < text.size() && text[start] == '"') {
    const std::size_t end = text.find('"', start + 1);
    return text.substr(start + 1, end - start - 1);
  }
  std::size_t end = start;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(start, end - start);
}

int listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    std::cerr << "fake core: cannot listen on " << port << ": " << std::strerror(errno) << std::endl;
    std::exit(2);
  }
  return fd;
}

struct Request {
  std::string method;
  std::string target;
  std::string authorization;
  std::string body;
};

bool read_request(int fd, Request& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream head(data.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> request.method >> request.target;
  std::size_t length = 0;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "authorization") request.authorization = value;
    if (name == "content-length") length = std::stoul(value);
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void reply(int fd, int status, const std::string& body) {
  const char* reason = status == 200 ? "OK" : status == 204 ? "No Content" : status == 401 ? "Unauthorized" : "Not Found";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\n";
  if (status != 204) text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  if (status != 204) text += body;
  (void)!::write(fd, text.data(), text.size());
}

std::vector<std::string> node_names() {
  std::vector<std::string> names;
  for (const char* endpoint : {"2606:4700:103::1", "2606:4700:103::2", "2606:4700:104::1", "2606:4700:104::2"}) {
    for (int port : {443, 500, 1701, 4500, 4443, 8443, 8095}) names.push_back(std::string(endpoint) + ":" + std::to_string(port));
  }
  return names;
}

std::string proxies_body() {
  std::lock_guard lock(g_mutex);
  std::string body = "{\"proxies\":{\"OLVEX-WARP\":{\"type\":\"Selector\",\"now\":\"" + g_now +
                     "\"},\"Auto\":{\"history\":[{\"delay\":99},{\"delay\":7}]}";
  const auto names = node_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    body += ",\"" + names[i] + "\":{\"history\":[{\"delay\":" + std::to_string(i * 10) + "}]}";
  }
  return body + "}}";
}

bool tun_on() {
  const std::string delay = env("FAKE_CORE_TUN_DELAY_MS", "0");
  if (delay == "never") return false;
  return Clock::now() - g_started >= std::chrono::milliseconds(std::stol(delay));
}

void serve_controller(int fd, std::string secret) {
  Request request;
  if (!read_request(fd, request)) return;
  if (env("FAKE_CORE_SILENT") == "1") {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return;
  }
  if (request.authorization != "Bearer " + secret) {
    record("refused " + request.method + " " + request.target);
    reply(fd, 401, "{\"message\":\"Unauthorized\"}");
    return;
  }
  if (request.target == "/configs" && request.method == "GET") {
    reply(fd, 200, std::string("{\"mode\":\"rule\",\"tun\":{\"enable\":") + (tun_on() ? "true" : "false") + "}}");
  } else if (request.target == "/configs" && request.method == "PATCH") {
    record("PATCH /configs " + request.body);
    reply(fd, 204, "");
  } else if (request.target == "/proxies" && request.method == "GET") {
    reply(fd, 200, proxies_body());
  } else if (request.target.starts_with("/proxies/") && request.target.find("/delay?") != std::string::npos) {
    const int running = ++g_delays_running;
    for (int most = g_delays_most.load(); running > most && !g_delays_most.compare_exchange_weak(most, running);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(env("FAKE_CORE_DELAY_MS", "0"))));
    --g_delays_running;
    record("delay " + request.target + " most-at-once " + std::to_string(g_delays_most.load()));
    reply(fd, 200, "{\"delay\":42}");
  } else if (request.target == "/proxies/OLVEX-WARP" && request.method == "PUT") {
    const std::size_t at = request.body.find("\"name\"");
    const std::size_t open = request.body.find('"', request.body.find(':', at) + 1);
    const std::size_t close = request.body.find('"', open + 1);
    {
      std::lock_guard lock(g_mutex);
      g_now = request.body.substr(open + 1, close - open - 1);
    }
    record("PUT /proxies/OLVEX-WARP " + request.body);
    reply(fd, 204, "");
  } else {
    reply(fd, 404, "{\"message\":\"not found\"}");
  }
}

void pump(int from, int to) {
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0 || ::write(to, buffer, static_cast<std::size_t>(n)) != n) break;
  }
  ::shutdown(to, SHUT_WR);
}

void serve_mixed(int fd) {
  Request request;
  if (!read_request(fd, request)) return;
  const std::string to = env("FAKE_CORE_CONNECT_TO");
  if (request.method != "CONNECT" || to.empty()) {
    const std::string text = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, text.data(), text.size());
    return;
  }
  const std::size_t colon = to.rfind(':');
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(to.substr(colon + 1))));
  ::inet_pton(AF_INET, to.substr(0, colon).c_str(), &address.sin_addr);
  const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    return;
  }
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  (void)!::write(fd, established.data(), established.size());
  if (!request.body.empty()) (void)!::write(upstream, request.body.data(), request.body.size());
  std::thread back(pump, upstream, fd);
  pump(fd, upstream);
  back.join();
  ::close(upstream);
}

void accept_loop(int listener, void (*serve)(int, std::string), std::string secret) {
  while (true) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, serve, secret] {
      serve(fd, secret);
      ::close(fd);
    }).detach();
  }
}

void append_pid(const std::string& path) {
  const std::string line = std::to_string(::getpid()) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

[[noreturn]] void sleep_until_killed() {
  while (true) ::pause();
}

void leave_descendants(const std::string& path) {
  if (::fork() == 0) {
    ::setsid();
    append_pid(path);
    sleep_until_killed();
  }
  if (const pid_t parent = ::fork(); parent == 0) {
    if (::fork() == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      append_pid(path);
      sleep_until_killed();
    }
    ::_exit(0);
  } else {
    int status = 0;
    ::waitpid(parent, &status, 0);
  }
}

void leave_passing_orphan(const std::string& path) {
  if (const pid_t parent = ::fork(); parent == 0) {
    if (::fork() == 0) {
      append_pid(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::_exit(0);
    }
    ::_exit(0);
  } else {
    int status = 0;
    ::waitpid(parent, &status, 0);
  }
}

void chatter(long bytes) {
  std::string line;
  for (long written = 0, n = 0; written < bytes; written += static_cast<long>(line.size()), ++n) {
    line = "chatter " + std::to_string(n) + " " + std::string(100, 'c') + "\n";
    std::cout << line;
  }
  std::cout << "fake core: chatter done" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, file;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "-d") dir = argv[i + 1];
    if (std::string(argv[i]) == "-f") file = argv[i + 1];
  }
  std::cout << "fake core: starting in " << dir << std::endl;
  std::cerr << "fake core: configuration " << file << std::endl;
  std::ifstream in(file);
  const std::string config((std::istreambuf_iterator<char>(in)), {});
  if (config.empty() || dir.empty()) {
    std::cerr << "fake core: no configuration" << std::endl;
    return 3;
  }
  if (const std::string path = env("FAKE_CORE_DESCENDANTS"); !path.empty()) leave_descendants(path);
  if (const std::string path = env("FAKE_CORE_PASSING_ORPHAN"); !path.empty()) leave_passing_orphan(path);
  if (const std::string bytes = env("FAKE_CORE_CHATTER_BYTES"); !bytes.empty()) chatter(std::stol(bytes));
  if (const std::string code = env("FAKE_CORE_EXIT_CODE"); !code.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(env("FAKE_CORE_EXIT_AFTER_MS", "0"))));
    std::cout << "fake core: fatal: exiting with " << code << std::endl;
    std::cerr << "fake core: bye" << std::endl;
    return std::stoi(code);
  }
  const std::string controller = config_value(config, "external-controller");
  const std::string secret = config_value(config, "secret");
  const int mixed = std::stoi(config_value(config, "mixed-port"));
  const int controller_port = std::stoi(controller.substr(controller.rfind(':') + 1));
  const int controller_fd = listen_on(controller_port);
  const int mixed_fd = listen_on(mixed);
  std::cout << "fake core: controller on " << controller << ", mixed port " << mixed << std::endl;
  std::thread(accept_loop, mixed_fd, [](int fd, std::string) { serve_mixed(fd); }, std::string()).detach();
  accept_loop(controller_fd, serve_controller, secret);
}
