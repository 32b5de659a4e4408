#pragma once
// Result<T, E>: a value or an error, the return type of every operation that can fail.
// Errors convert implicitly along the way (an Unexpected<E1> becomes a Result<T, E2> whenever
// E2 can be built from E1), so a lower-level failure passes up with OLVEX_TRY.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace olvex::utils {

struct OlvexError;

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E = OlvexError>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result()
    requires std::is_default_constructible_v<T>
      : data_(std::in_place_index<0>) {}
  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class E2>
    requires std::is_constructible_v<E, E2&&>
  Result(Unexpected<E2>&& err) : data_(std::in_place_index<1>, std::move(err.error)) {}
  template <class E2>
    requires std::is_constructible_v<E, const E2&>
  Result(const Unexpected<E2>& err) : data_(std::in_place_index<1>, err.error) {}

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(data_); }
  const T& value() const& { assert(has_value()); return std::get<0>(data_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(data_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(data_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(data_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2>
    requires std::is_constructible_v<E, E2&&>
  Result(Unexpected<E2>&& err) : error_(std::move(err.error)), failed_(true) {}
  template <class E2>
    requires std::is_constructible_v<E, const E2&>
  Result(const Unexpected<E2>& err) : error_(err.error), failed_(true) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value()); }

  E& error() & { assert(failed_); return error_; }
  const E& error() const& { assert(failed_); return error_; }
  E&& error() && { assert(failed_); return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

// An empty success for Result<void, E>.
inline constexpr struct Ok {
  template <class E>
  operator Result<void, E>() const { return Result<void, E>(); }
} ok{};

}  // namespace olvex::utils

#define OLVEX_CONCAT_INNER(a, b) a##b
#define OLVEX_CONCAT(a, b) OLVEX_CONCAT_INNER(a, b)

// OLVEX_TRY(auto x, expr): evaluates expr (a Result); on failure returns its error from the
// enclosing function, otherwise moves the value into the declaration.
#define OLVEX_TRY(decl, expr)                                                  \
  auto OLVEX_CONCAT(olvex_try_, __LINE__) = (expr);                            \
  if (!OLVEX_CONCAT(olvex_try_, __LINE__))                                     \
    return ::olvex::utils::fail(std::move(OLVEX_CONCAT(olvex_try_, __LINE__)).error()); \
  decl = std::move(OLVEX_CONCAT(olvex_try_, __LINE__)).value()

// OLVEX_CHECK(expr): evaluates expr (a Result of any type) and returns its error on failure.
#define OLVEX_CHECK(expr)                                                      \
  do {                                                                         \
    auto olvex_check_result = (expr);                                          \
    if (!olvex_check_result)                                                   \
      return ::olvex::utils::fail(std::move(olvex_check_result).error());      \
  } while (0)
