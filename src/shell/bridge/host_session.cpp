/*
 * Turns lines of request text into calls on the main thread, and writes answers, events and
 * problem messages through one line writer. Each parsed request is counted twice: as queued bytes,
 * given back when the main thread takes the call, and as an outstanding call, given back when its
 * ticket ends. Callbacks hold the session weakly, so a queued call can outlive it and then writes
 * nothing. One mutex guards the counters, and it is released before any callback runs.
 */
#include "shell/bridge/host_session.hpp"

#include <algorithm>
#include <utility>

#include "shell/bridge/wire.hpp"
#include "shell/invoke.hpp"
#include "utils/blank_text.hpp"

namespace olvex::shell::bridge {
namespace {

// Counts a call as ended exactly once: when it is answered, or when its responder is dropped
// without an answer (the handler gave up), whichever comes first.
class CallTicket {
 public:
  explicit CallTicket(std::function<void()> ended) : ended_(std::move(ended)) {}
  ~CallTicket() { end(); }
  void end() {
    // The callback is emptied before it runs, so the destructor after an explicit end() finds null
    // and does nothing.
    if (auto ended = std::exchange(ended_, nullptr)) ended();
  }

 private:
  std::function<void()> ended_;
};

}  // namespace

std::shared_ptr<HostSession> HostSession::create(AppHandle app, LineOut out, std::size_t max_queued_bytes) {
  std::shared_ptr<HostSession> session(new HostSession(std::move(app), std::move(out), max_queued_bytes));
  std::weak_ptr<HostSession> weak = session;
  // A strong pointer here would let the subscription keep the session alive, while the destructor
  // is what ends the subscription.
  session->sink_ = session->app_.subscribe([weak](const OutgoingMessage& message) {
    if (auto self = weak.lock()) self->out_(outgoing_message(message));
  });
  return session;
}

HostSession::~HostSession() { unsubscribe(); }

void HostSession::unsubscribe() {
  std::optional<SinkId> sink;
  {
    std::lock_guard lock(mutex_);
    // Taking the id out under the lock makes a repeated call harmless, such as the destructor's
    // after an explicit one.
    sink = std::exchange(sink_, std::nullopt);
  }
  if (sink) app_.unsubscribe(*sink);
}

void HostSession::on_line(std::string_view line) {
  if (utils::blank(line, " \t\r")) return;
  // Room is made before the line is parsed, so a held-back reader holds the raw line only.
  const std::size_t bytes = line.size();
  {
    std::unique_lock lock(mutex_);
    // With the default bound of 8 MiB and 6 MiB queued, a 3 MiB line waits; a 20 MiB line passes
    // once the queue is empty, otherwise it would wait for ever.
    auto room = [&] { return stopped_ || queued_bytes_ == 0 || queued_bytes_ + bytes <= max_queued_bytes_; };
    if (!room()) {
      holding_back_ = true;
      room_.wait(lock, room);
      holding_back_ = false;
    }
  }
  auto request = parse_request(line);
  if (!request) {
    // A problem line is no call: it takes no id and enters neither count.
    answer_in_turn(problem_message(request.error()));
    return;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Counted before the call is queued, so an end of input right after this line already waits
    // for it.
    ++outstanding_;
    id = next_id_++;
    queued_bytes_ += bytes;
    peak_queued_bytes_ = std::max(peak_queued_bytes_, queued_bytes_);
  }
  std::weak_ptr<HostSession> weak = weak_from_this();
  auto ticket = std::make_shared<CallTicket>([weak] {
    if (auto self = weak.lock()) self->call_ended();
  });
  Invocation call;
  call.command = std::move(request->cmd);
  call.payload = std::move(request->args);
  call.window_label = "main";
  call.id = id;
  call.access = AccessData{CallerKind::CommandLine, ""};
  call.answer_as_text = true;
  call.payload_text_bytes = bytes;
  Responder responder([weak, ticket, wire_id = std::move(request->id)](InvokeAnswer answer) {
    if (auto self = weak.lock()) self->out_(answer_message(wire_id, std::move(answer)));
    // The ticket ends after the answer is written, so the action held for the end of input cannot
    // run ahead of the last answer.
    ticket->end();
  });
  auto pending = std::make_shared<std::pair<Invocation, Responder>>(std::move(call), std::move(responder));
  AppHandle app = app_;
  app_.run_on_main([app, pending, weak, bytes]() mutable {
    // Room is given back before the command runs, so a slow handler does not count against the
    // bound.
    if (auto self = weak.lock()) self->dequeued(bytes);
    AppHandle handle = app;
    handle_invocation(handle, std::move(pending->first), std::move(pending->second));
  });
}

void HostSession::dequeued(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    queued_bytes_ -= std::min(bytes, queued_bytes_);
  }
  room_.notify_all();
}

void HostSession::stop_holding_back() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

std::size_t HostSession::peak_queued_bytes() const {
  std::lock_guard lock(mutex_);
  return peak_queued_bytes_;
}

bool HostSession::holding_back() const {
  std::lock_guard lock(mutex_);
  return holding_back_;
}

void HostSession::on_line_too_long() {
  answer_in_turn(problem_message({std::string(kNullId), "malformed request: line too long"}));
}

void HostSession::answer_in_turn(std::string text) {
  // Through the main thread's queue like the calls, so that it comes after the answers of
  // the in-call commands asked before it.
  std::weak_ptr<HostSession> weak = weak_from_this();
  app_.run_on_main([weak, text = std::move(text)] {
    if (auto self = weak.lock()) self->out_(text);
  });
}

void HostSession::call_ended() {
  std::function<void()> then;
  {
    std::lock_guard lock(mutex_);
    --outstanding_;
    // Moved out so that it runs once and without the lock, which it would need again if it called
    // outstanding().
    if (outstanding_ == 0) then = std::exchange(when_drained_, nullptr);
  }
  if (then) then();
}

void HostSession::end_of_input(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    // Checking and storing under one lock keeps the last call from ending in between, which would
    // leave the action never run.
    if (outstanding_ != 0) {
      when_drained_ = std::move(then);
      return;
    }
  }
  if (then) then();
}

std::size_t HostSession::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

}  // namespace olvex::shell::bridge
