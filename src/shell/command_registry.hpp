#pragma once
// Registration of command handlers. Each module registers its commands next to their handlers,
// in a function of its own that the launcher's dispatcher calls at start:
//
//   void register_config_commands(shell::CommandRegistry& commands) {
//     commands.add("update_launcher_config",
//                  [](shell::CommandContext& ctx, std::string key_path, std::string value)
//                      -> utils::Result<json::Value, utils::OlvexError> { ... });
//     commands.add("check_game_directory",   // a coroutine: only for spawned commands
//                  [](std::string dir) -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> { ... });
//   }
//
// A handler's parameters, after an optional leading CommandContext, are the command's
// arguments in the command table's order, each decoded from the payload key that the table
// gives for that position; `State<T>` parameters are managed state and take no key. The
// parameter types give the signature ("string", "u32", "optional list of VkelmTexture") that
// the dispatcher checks against its table before the first call, so a handler whose types
// drift from the table stops the launcher at start instead of misreading pages' calls.
//
// A handler returns its value, a Result<value, error> or an awaitable of either. Values are
// written with their codec (records keep their member order; void is null); errors are answered
// as JSON: an OlvexError or a text as a JSON string, a json::Value as it is.
//
// Types beyond the standard ones name themselves next to their declaration:
//   OLVEX_COMMAND_ARG_TYPE(GameDirectory, "GameDirectory")
// (the type also needs a codec, utils/codec/declare.hpp).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "shell/channel.hpp"
#include "shell/invoke.hpp"
#include "utils/codec/codec.hpp"
#include "utils/json/ordered_map.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {

class Window;

// What a handler knows about its call besides its arguments.
struct CommandContext {
  AppHandle app;
  std::string command;
  std::string window_label;
  AccessData access;
  // The call's front door takes the answer as JSON text (Invocation::answer_as_text); a
  // command registered with AnswerForm::TextWhenAsked then leaves its success in `answer_text`.
  bool answer_as_text = false;
  std::string answer_text = {};

  // The calling window, or null when it is gone.
  std::shared_ptr<Window> window() const;
};

// How a command's success may leave it: always as a value, or as JSON text written straight
// from the record when the front door asks for text (for answers of thousands of records).
enum class AnswerForm : std::uint8_t { Value, TextWhenAsked };

// A managed state parameter: the value registered under T (Part of the managed state).
template <class T>
class State {
 public:
  explicit State(T& value) : value_(&value) {}
  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_; }
  T& get() const noexcept { return *value_; }

 private:
  T* value_;
};

// The outcome of one command: a success value or an error value.
using CommandOutcome = utils::Result<json::Value, json::Value>;

// The texts of argument failures.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view key);
std::string nul_in_path_text(std::string_view command, std::string_view key);
// invalid_arg_text for a value that did not decode, with the values of secret members (tokens,
// passwords, secrets, keys: by the member's name, or the argument's own) and every plain value
// of an array (a record in its positional form names no member) named by their kind alone
// ("invalid type: string, expected u32"), so that an error text never carries one.
std::string undecodable_arg_text(std::string_view command, std::string_view key, const json::Value& value,
                                 std::string reason);

// Whether any string of the value, or any key of its objects, holds U+0000.
bool holds_nul(const json::Value& value) noexcept;

template <class T>
struct ArgTag {};

// The signature name of an argument type.
template <class T>
struct ArgType;

template <class T>
concept NamedArgType = requires { { olvex_command_arg_type(ArgTag<T>{}) } -> std::convertible_to<std::string_view>; };

template <class T>
std::string arg_type_name() {
  if constexpr (NamedArgType<T>) {
    return std::string(olvex_command_arg_type(ArgTag<T>{}));
  } else {
    return ArgType<T>::name();
  }
}

template <> struct ArgType<std::string> { static std::string name() { return "string"; } };
template <> struct ArgType<std::filesystem::path> { static std::string name() { return "path"; } };
template <> struct ArgType<bool> { static std::string name() { return "boolean"; } };
template <> struct ArgType<std::uint32_t> { static std::string name() { return "u32"; } };
template <> struct ArgType<std::uint64_t> { static std::string name() { return "u64"; } };
template <> struct ArgType<std::int64_t> { static std::string name() { return "i64"; } };
template <> struct ArgType<Channel> { static std::string name() { return "channel"; } };
template <> struct ArgType<json::Value> { static std::string name() { return "json"; } };
template <class T>
struct ArgType<std::optional<T>> {
  static std::string name() { return "optional " + arg_type_name<T>(); }
};
template <class T>
struct ArgType<std::vector<T>> {
  static std::string name() { return "list of " + arg_type_name<T>(); }
};
template <class T>
struct ArgType<json::OrderedMap<T>> {
  static std::string name() { return "map of path to " + arg_type_name<T>(); }
};
template <class T>
struct ArgType<std::map<std::string, T>> {
  static std::string name() { return "map of path to " + arg_type_name<T>(); }
};

// Where the arguments of one call come from.
struct ArgumentSource {
  const Invocation* call = nullptr;
  // The keys of the command's arguments in table order.
  const std::vector<std::string>* keys = nullptr;
  CommandContext* context = nullptr;
  // Per key position: whether the argument becomes a file path. Such an argument is refused
  // when it holds U+0000 (a path the system would read only up to it), before any handler
  // sees it. Null: none does.
  const std::vector<bool>* path_args = nullptr;
  // Per key position, for such an argument: the members whose texts become paths, in the
  // records it holds at any depth of lists, maps and records (`oldFilePath` of a list of mod
  // updates); other members may hold U+0000. Empty, or null: every text of the argument.
  const std::vector<std::span<const std::string_view>>* path_members = nullptr;
};

// Whether the argument at `position` becomes a path and holds U+0000 where it does.
bool holds_nul_in_path(const ArgumentSource& source, std::size_t position, const json::Value& value) noexcept;

namespace detail {

template <class T>
struct IsState : std::false_type {};
template <class T>
struct IsState<State<T>> : std::true_type {};

template <class T>
struct IsAwaitable : std::false_type {};
template <class T>
struct IsAwaitable<boost::asio::awaitable<T>> : std::true_type {
  using awaited = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<utils::Result<T, E>> : std::true_type {};

template <class F>
struct FunctionTraits : FunctionTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};
template <class R, class... A>
struct FunctionTraits<R(A...)> : FunctionTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...) const> : FunctionTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...)> : FunctionTraits<R (*)(A...)> {};

json::Value error_value(const utils::OlvexError& error);
inline json::Value error_value(const std::string& text) { return json::Value(text); }
inline json::Value error_value(const json::Value& value) { return value; }
template <class E>
  requires utils::HasOlvexMessage<E>
json::Value error_value(const E& error) {
  return json::Value(olvex_message(error));
}

// A guess of how long an answer's JSON text is, for the types whose answers can run to
// megabytes: the text is then reserved once, not grown by doubling, which holds the old buffer
// beside one twice its size while it copies. 0: no guess. A type gives its own by an overload
// `std::size_t answer_size_guess(const T&)` in its namespace.
template <class V>
std::size_t answer_size_guess(const V&) {
  return 0;
}

// `text_to`: where the success goes as JSON text instead (the value is then null), or none.
template <class T>
CommandOutcome success_value(T&& value, std::string* text_to = nullptr) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, json::Value>) {
    return json::Value(std::forward<T>(value));
  } else {
    if (text_to != nullptr) {
      std::string text;
      text.reserve(answer_size_guess(value));
      json::Writer writer(text);
      auto written = codec::Codec<V>::encode(writer, value);
      if (!written) return utils::fail(json::Value(written.error().to_string()));
      *text_to = std::move(text);
      return json::Value();
    }
    json::Value out;
    auto written = codec::Codec<V>::to_value(value, out);
    if (!written) return utils::fail(json::Value(written.error().to_string()));
    return out;
  }
}

// Where a command's success goes as text, when its form and its call allow it.
inline std::string* answer_text_of(CommandContext& ctx, AnswerForm form) {
  return form == AnswerForm::TextWhenAsked && ctx.answer_as_text ? &ctx.answer_text : nullptr;
}

// A handler's return value (not an awaitable) as the command's outcome.
template <class R>
CommandOutcome to_outcome(R&& result, std::string* text_to = nullptr) {
  using V = std::remove_cvref_t<R>;
  if constexpr (IsResult<V>::value) {
    if (!result) return utils::fail(error_value(std::forward<R>(result).error()));
    if constexpr (std::is_void_v<typename V::value_type>) {
      return json::Value();
    } else {
      return success_value(std::forward<R>(result).value(), text_to);
    }
  } else {
    return success_value(std::forward<R>(result), text_to);
  }
}

// The JSON of one argument: the member of the payload object, or null when absent.
struct ArgLookup {
  const json::Value* value = nullptr;  // null: the key is absent
};
utils::Result<ArgLookup, std::string> look_up(const ArgumentSource& source, std::size_t position);

template <class T>
utils::Result<T, std::string> decode_arg(const ArgumentSource& source, std::size_t position) {
  const std::string& command = source.context->command;
  if constexpr (IsState<T>::value) {
    using Inner = std::remove_cvref_t<decltype(*std::declval<T>())>;
    Inner* found = source.context->app.template try_state<Inner>();
    if (found == nullptr) return utils::fail(state_not_managed_text(command, type_name(typeid(Inner))));
    return T(*found);
  } else {
    OLVEX_TRY(const ArgLookup lookup, look_up(source, position));
    const std::string& key = (*source.keys)[position];
    if (lookup.value != nullptr && holds_nul_in_path(source, position, *lookup.value)) {
      return utils::fail(nul_in_path_text(command, key));
    }
    if constexpr (std::is_same_v<T, Channel>) {
      if (lookup.value == nullptr) return utils::fail(missing_key_text(command, key));
      const auto id = parse_channel_reference(*lookup.value);
      if (!id) {
        return utils::fail(invalid_arg_text(
            command, key,
            "invalid value: " + json::describe(lookup.value->unexpected()) +
                ", expected a channel reference \"" + std::string(kChannelPrefix) + "<id>\""));
      }
      return Channel(source.context->app, *id, source.context->window_label);
    } else {
      if (lookup.value == nullptr) {
        if constexpr (IsOptional<T>::value) {
          return T{};
        } else {
          return utils::fail(missing_key_text(command, key));
        }
      }
      T out{};
      json::ValueReader reader(*lookup.value);
      auto read = codec::Codec<T>::decode(reader, out);
      if (!read) return utils::fail(undecodable_arg_text(command, key, *lookup.value, read.error().to_string()));
      return out;
    }
  }
}

template <class Tuple, std::size_t I>
constexpr std::size_t key_position() {
  std::size_t keys = 0;
  [&]<std::size_t... J>(std::index_sequence<J...>) {
    ((keys += IsState<std::remove_cvref_t<std::tuple_element_t<J, Tuple>>>::value ? 0 : 1), ...);
  }(std::make_index_sequence<I>{});
  return keys;
}

// Decodes the arguments in order; the first failure ends the walk and nothing after it is
// looked at.
template <class Tuple>
utils::Result<Tuple, std::string> decode_args(const ArgumentSource& source) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> utils::Result<Tuple, std::string> {
    std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>...> parts;
    std::optional<std::string> failure;
    [[maybe_unused]] const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) -> bool {
      using T = std::remove_cvref_t<std::tuple_element_t<K, Tuple>>;
      auto decoded = decode_arg<T>(source, key_position<Tuple, K>());
      if (!decoded) {
        failure = std::move(decoded).error();
        return false;
      }
      std::get<K>(parts).emplace(std::move(decoded).value());
      return true;
    };
    static_cast<void>((one(std::integral_constant<std::size_t, I>{}) && ...));
    if (failure) return utils::fail(std::move(*failure));
    return Tuple(std::move(*std::get<I>(parts))...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Tuple>
std::vector<std::string> signature_of() {
  std::vector<std::string> names;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using T = std::remove_cvref_t<std::tuple_element_t<I, Tuple>>;
          if constexpr (!IsState<T>::value) names.push_back(arg_type_name<T>());
        }(),
        ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  return names;
}

// The coroutine of a handler: owns a copy of the call (and so the handler) for as long as it
// runs; the context belongs to the dispatcher's task, which outlives it.
template <class Call, class Args>
boost::asio::awaitable<CommandOutcome> run_coroutine(Call call, CommandContext& ctx,
                                                     utils::Result<Args, std::string> args, AnswerForm form) {
  if (!args) co_return utils::fail(json::Value(std::move(args).error()));
  using Awaited = typename IsAwaitable<decltype(call(ctx, std::move(args).value()))>::awaited;
  if constexpr (std::is_void_v<Awaited>) {
    co_await call(ctx, std::move(args).value());
    co_return json::Value();
  } else {
    co_return to_outcome(co_await call(ctx, std::move(args).value()), answer_text_of(ctx, form));
  }
}

template <class... A>
struct DropContext {
  using type = std::tuple<A...>;
  static constexpr bool takes_context = false;
};
template <class First, class... Rest>
  requires std::is_same_v<std::remove_cvref_t<First>, CommandContext>
struct DropContext<First, Rest...> {
  using type = std::tuple<std::remove_cvref_t<Rest>...>;
  static constexpr bool takes_context = true;
};
template <class Tuple>
struct DropContextOf;
template <class... A>
struct DropContextOf<std::tuple<A...>> : DropContext<A...> {};

}  // namespace detail

// One registered command, with the types erased.
struct CommandRegistration {
  std::string name;
  std::vector<std::string> signature;
  // Set for plain handlers: runs on the calling thread.
  std::function<CommandOutcome(CommandContext&, const ArgumentSource&)> run_now;
  // Set for coroutine handlers: decodes the arguments at once, then the awaitable does the work.
  std::function<boost::asio::awaitable<CommandOutcome>(CommandContext&, const ArgumentSource&)> run_async;
};

class CommandRegistry {
 public:
  template <class F>
  void add(std::string_view name, F handler, AnswerForm form = AnswerForm::Value) {
    using Traits = detail::FunctionTraits<std::decay_t<F>>;
    using Dropped = detail::DropContextOf<typename Traits::args>;
    using Args = typename Dropped::type;
    using R = typename Traits::result;
    CommandRegistration entry;
    entry.name = std::string(name);
    entry.signature = detail::signature_of<Args>();
    auto shared = std::make_shared<std::decay_t<F>>(std::move(handler));
    const auto call = [shared](CommandContext& ctx, Args&& args) -> decltype(auto) {
      return std::apply(
          [&](auto&&... a) -> decltype(auto) {
            if constexpr (Dropped::takes_context) {
              return (*shared)(ctx, std::move(a)...);
            } else {
              return (*shared)(std::move(a)...);
            }
          },
          std::move(args));
    };
    if constexpr (detail::IsAwaitable<R>::value) {
      entry.run_async = [call, form](CommandContext& ctx, const ArgumentSource& source)
          -> boost::asio::awaitable<CommandOutcome> {
        return detail::run_coroutine(call, ctx, detail::decode_args<Args>(source), form);
      };
    } else {
      entry.run_now = [call, form](CommandContext& ctx, const ArgumentSource& source) -> CommandOutcome {
        auto args = detail::decode_args<Args>(source);
        if (!args) return utils::fail(json::Value(std::move(args).error()));
        if constexpr (std::is_void_v<R>) {
          call(ctx, std::move(args).value());
          return json::Value();
        } else {
          return detail::to_outcome(call(ctx, std::move(args).value()), detail::answer_text_of(ctx, form));
        }
      };
    }
    insert(std::move(entry));
  }

  const CommandRegistration* find(std::string_view name) const;
  const std::vector<CommandRegistration>& entries() const noexcept { return entries_; }
  // Names registered more than once (the later registrations are dropped).
  const std::vector<std::string>& duplicates() const noexcept { return duplicates_; }

 private:
  void insert(CommandRegistration entry);
  // The first position in by_name_ whose name is not before `name`.
  std::vector<std::size_t>::const_iterator first_not_before(std::string_view name) const;

  std::vector<CommandRegistration> entries_;
  // Positions in entries_, in the order of their names: a launcher registers some two hundred
  // commands at every start, and each one is checked against those before it.
  std::vector<std::size_t> by_name_;
  std::vector<std::string> duplicates_;
};

template <class F>
void register_command(CommandRegistry& registry, std::string_view name, F handler) {
  registry.add(name, std::move(handler));
}

}  // namespace olvex::shell

// Names an argument type for command signatures; use at namespace scope beside the type.
#define OLVEX_COMMAND_ARG_TYPE(Type, Name) \
  [[maybe_unused]] inline constexpr std::string_view olvex_command_arg_type(::olvex::shell::ArgTag<Type>) { return Name; }
