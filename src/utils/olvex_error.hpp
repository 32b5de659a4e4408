#pragma once
// OlvexError: the single error type of the launcher's commands. It carries one message: an
// upper-snake error code of the module where the failure arose, or the readable text of a
// lower-level failure. Lower-level error types convert into it through an `olvex_message`
// overload found by argument-dependent lookup next to their own definition, so this header
// stays light and every module adds its own conversions.

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "utils/result.hpp"

namespace olvex::utils {

template <class E>
concept HasOlvexMessage = requires(const E& e) {
  { olvex_message(e) } -> std::convertible_to<std::string>;
};

struct OlvexError {
  std::string message;

  OlvexError() = default;
  explicit OlvexError(std::string text) : message(std::move(text)) {}
  explicit OlvexError(std::string_view text) : message(text) {}
  explicit OlvexError(const char* text) : message(text) {}
  template <class E>
    requires(HasOlvexMessage<E> && !std::same_as<std::decay_t<E>, OlvexError>)
  OlvexError(const E& source) : message(olvex_message(source)) {}

  friend bool operator==(const OlvexError&, const OlvexError&) = default;
};

// The answer a failing command gives the page: the message as one JSON string.
std::string reply_form(const OlvexError& error);
// The form a log line prints: OLVEXError("message") with Rust-style debug escapes.
std::string debug_form(const OlvexError& error);

}  // namespace olvex::utils
