#pragma once
// Random credentials of the page bridge: the per-run secret that native clients present, and
// the one-time tickets and session ids that pages carry. All are drawn from the kernel's random
// source and compared in constant time.
//
// A Secret never prints by accident: it has no stream or log form (it is tagged for the log
// formatter), and its text is reachable only through reveal(), which the descriptor file uses.

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::shell::bridge {

// Bytes drawn for the run's secret, tickets and session ids.
inline constexpr std::size_t kCredentialBytes = 32;

// `bytes` random bytes from getrandom(2), as lower-case hex. Fails with the system's text when
// the kernel cannot give them (it blocks, rather than failing, before its pool is ready).
utils::Result<std::string, std::string> random_hex(std::size_t bytes = kCredentialBytes);

// Whether the texts are equal, taking the same time wherever they first differ.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

class Secret {
 public:
  using olvex_secret_tag = void;

  static utils::Result<Secret, std::string> generate();
  // A known value, for tests.
  static Secret from_text(std::string text) { return Secret(std::move(text)); }

  bool matches(std::string_view presented) const noexcept {
    return !text_.empty() && constant_time_equal(text_, presented);
  }
  // The text itself: only for the user-only descriptor file and for tests.
  const std::string& reveal() const noexcept { return text_; }

 private:
  explicit Secret(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace olvex::shell::bridge
