#include "launch/helpers/process_monitor/game_output.hpp"

#include <array>
#include <cerrno>

#include <unistd.h>

#include "utils/json/value.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launch {
namespace {

constexpr std::array<std::string_view, 5> kReadinessMarkers = {"render thread", "lwjgl version", "lwjgl openal",
                                                               "gl info:", "mixin subsystem"};

// Every line becomes one JSON string: a line that is not UTF-8 is decoded with replacements.
std::string line_text(std::string_view line) {
  return utils::is_valid_utf8(line) ? std::string(line) : utils::utf8_lossy(line);
}

}  // namespace

bool holds_readiness_marker(std::string_view line) {
  std::string lower(line);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (std::string_view marker : kReadinessMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

void LineSplitter::feed(std::string_view chunk, const std::function<void(std::string_view)>& line) {
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return;
    }
    std::string_view piece = chunk.substr(0, end);
    chunk.remove_prefix(end + 1);
    if (pending_.empty()) {
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      line(piece);
    } else {
      pending_.append(piece);
      if (pending_.ends_with('\r')) pending_.pop_back();
      line(pending_);
      pending_.clear();
    }
  }
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string last = std::move(pending_);
  pending_.clear();
  return last;
}

GameLogFile::~GameLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void GameLogFile::write(std::string_view lines) {
  std::lock_guard lock(mutex_);
  while (!lines.empty()) {
    const ssize_t n = ::write(fd_, lines.data(), lines.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_.fetch_add(1);
      return;
    }
    lines.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReadinessSignal::send() {
  {
    std::lock_guard lock(waiter_.mutex());
    sent_ = true;
  }
  waiter_.wake();
}

void ReadinessSignal::drop_sender() {
  {
    std::lock_guard lock(waiter_.mutex());
    --senders_;
  }
  waiter_.wake();
}

boost::asio::awaitable<ReadinessSignal::Outcome> ReadinessSignal::wait() {
  while (true) {
    co_await waiter_.wait_unless([this] { return sent_ || senders_ <= 0; });
    std::lock_guard lock(waiter_.mutex());
    if (sent_) co_return Outcome::Ready;
    if (senders_ <= 0) co_return Outcome::Disconnected;
  }
}

void emit_game_process_output(const shell::AppHandle& app, const std::string& label, std::string_view line) {
  app.emit_to(label, kGameOutputEvent, json::Value(line_text(line)));
}

void game_output_reader(int fd, const ReaderShared& shared) {
  LineSplitter splitter;
  std::string batch;
  auto take_line = [&](std::string_view line) {
    if (shared.display_game_log) emit_game_process_output(shared.app, shared.label, line);
    batch.append(line);
    batch.push_back('\n');
    if (shared.ready_flag->load()) return;
    if (!holds_readiness_marker(line)) return;
    shared.ready_flag->store(true);
    (void)shared.ready_time->mark(shared.clock->now());
    shared.readiness->send();
  };
  std::array<char, kOutputBufferSize> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), take_line);
    // The lines of one read go to the log in one write, each of them whole.
    if (!batch.empty()) shared.log->write(batch);
    batch.clear();
  }
  if (auto last = splitter.finish()) {
    take_line(*last);
    shared.log->write(batch);
  }
  ::close(fd);
  shared.readiness->drop_sender();
}

}  // namespace olvex::launch
