#pragma once
// One command sent to the launcher that owns the data folder, over its bridge, as a native
// client: the WebSocket of the main window, opened with the descriptor's secret. Events and
// channel messages that come meanwhile are passed over; the first answer to the call ends it.

#include <chrono>
#include <string>
#include <string_view>

#include "shell/bridge/bridge_descriptor.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::shell::bridge {

struct ForwardedAnswer {
  bool ok = false;
  // The answer's value as the owner wrote it.
  std::string value_text;
};

enum class ForwardFailure {
  // Nothing reached the owner: no connection, or the bridge refused it. Safe to try again.
  NotSent,
  // The call was sent and no answer came (the owner ended, or the connection broke).
  NoAnswer,
};

struct ForwardError {
  ForwardFailure kind = ForwardFailure::NotSent;
  std::string message;
};

// `connect_limit` bounds the connection and the handshake; the answer is waited for as long
// as the owner keeps the connection open (a spawned command may take its time).
utils::Result<ForwardedAnswer, ForwardError> forward_call(const DescriptorInfo& bridge, std::string_view command,
                                                         const json::Value& payload,
                                                         std::chrono::milliseconds connect_limit =
                                                             std::chrono::seconds(10));

}  // namespace olvex::shell::bridge
