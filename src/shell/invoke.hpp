#pragma once
// One page call and its answer, as every front door (the page bridge, `olvex invoke`,
// `olvex host`, tests) hands it to the shell:
//
//   shell::Invocation call{"extract_filename", payload, "main"};
//   shell::handle_invocation(app, std::move(call), shell::Responder([](shell::InvokeAnswer a) {
//     send(a.ok ? a.value : ...);
//   }));
//
// handle_invocation decides a shell command ("plugin:...") by the context's access table, by the
// calling window's label ("Command X not allowed by ACL"), and the application's own commands
// only when the caller is a remote page; it hands an admitted call, with the grants and scopes
// that admitted it, to the registered invoke handler (the launcher's dispatcher), and answers
// "Command X not found" when the handler does not take the name. In-call commands answer before
// it returns; spawned ones answer later from a runtime worker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_table.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell {

class AppHandle;

// Where a call comes from, as the front door vouches for it. The launcher's own pages and the
// user's own tools count as local callers from their window; a remote page does not.
enum class CallerKind : std::uint8_t {
  AppPage,      // a page of the launcher's own asset table, shown in one of its windows
  RemotePage,   // an external address loaded into a window (a game window given a URL)
  CommandLine,  // `olvex invoke`, `olvex host` or a bridge client with the bridge's secret
};

struct AccessData {
  CallerKind caller = CallerKind::AppPage;
  // The page's address or path, for the log and for policies that look at it.
  std::string page_url;

  bool remote() const noexcept { return caller == CallerKind::RemotePage; }
};

struct Invocation {
  std::string command;
  // For the launcher's commands a JSON object of camelCase argument keys.
  json::Value payload;
  // Set when the call carried raw bytes instead of JSON; `payload` is then ignored.
  std::optional<std::vector<std::uint8_t>> raw_payload;
  // The calling window's label ("main", "tray_popup", "game_log_3"...).
  std::string window_label = "main";
  // The front door's own call id, passed back untouched.
  std::uint64_t id = 0;
  AccessData access;
  // Set by handle_invocation for a call the access table admitted: the matching grants and the
  // command and namespace scopes that bound its paths and URLs. Refers into the application's
  // context, which outlives every call.
  std::optional<AdmittedCall> admitted;
  // Set by a front door that only writes the answer out as JSON text (`olvex host`): a command
  // registered to answer in text then writes its record straight into the answer's `text`, so
  // an answer of thousands of records never becomes a value tree beside the records.
  bool answer_as_text = false;
  // The length of the JSON text `payload` was parsed from, when a front door read it as text
  // (`olvex host`, the page bridge); 0 otherwise.
  std::size_t payload_text_bytes = 0;
};

// A call from one of the launcher's own pages (or a test) with everything else at its default.
Invocation make_invocation(std::string command, json::Value payload, std::string window_label = "main");

// A success value or an error value; every error of the launcher's commands is a JSON string.
struct InvokeAnswer {
  bool ok = true;
  json::Value value;
  // A success given as its compact JSON text instead of `value` (which is then null); only
  // for a call that asked for it (Invocation::answer_as_text).
  std::string text;

  static InvokeAnswer success(json::Value v) { return {true, std::move(v), {}}; }
  static InvokeAnswer success_text(std::string text) { return {true, json::Value(), std::move(text)}; }
  static InvokeAnswer error(json::Value v) { return {false, std::move(v), {}}; }
  static InvokeAnswer error_text(std::string text) { return {false, json::Value(std::move(text)), {}}; }

  friend bool operator==(const InvokeAnswer&, const InvokeAnswer&) = default;
};

// Answers one call exactly once. Move-only; moving it into a task moves the right to answer.
// A second answer is ignored. A responder dropped without answering leaves the call pending,
// as a page call whose handler never ends.
class Responder {
 public:
  using Sink = std::function<void(InvokeAnswer)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Answers; returns false when the call had already been answered (or there is no sink).
  bool respond(InvokeAnswer answer);
  bool resolve(json::Value value) { return respond(InvokeAnswer::success(std::move(value))); }
  bool reject(json::Value value) { return respond(InvokeAnswer::error(std::move(value))); }
  bool answered() const noexcept;
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The handler that takes page calls after the access check (the launcher's dispatcher). It
// answers true when it took the call: it then owns the responder (moved out of `responder`) and
// answers now or later. False leaves both untouched and the shell answers "Command X not found".
using InvokeHandler = std::function<bool(AppHandle& app, Invocation& call, Responder& responder)>;

// "Command " + name + " not found" / " not allowed by ACL": the shell's own texts.
std::string command_not_found_text(std::string_view command);
std::string command_not_allowed_text(std::string_view command);

// The one entry of every front door. Runs on the calling thread: the front door calls it on the
// main thread (in-call commands hold the thread they are called on).
void handle_invocation(AppHandle& app, Invocation call, Responder responder);

}  // namespace olvex::shell
