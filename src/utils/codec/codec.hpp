#pragma once
// Codec<T>: how one type is read and written. Every codec offers
//
//   template <class Reader> static json::Status decode(Reader&, T& out);  // TextReader or ValueReader
//   static json::Status encode(json::Writer&, const T&);
//   static json::Status to_value(const T&, json::Value& out);
//
// `decode` replaces `out` entirely on success (nothing of its previous content survives) and
// may leave it half-filled on failure; the entry points of api.hpp decode into a temporary.
// Failures use the reader's words: the expected names ("a string", "u64", "path string",
// "a sequence", "a map", "a tuple of size 2", "an array of length 2"...) are the ones every
// JSON reader of the launcher prints.
//
// Provided here: bool, the integer types (exact ranges), f32/f64, 128-bit integers,
// std::string, std::filesystem::path and utils::PathText (UTF-8 text), std::optional, std::vector, std::array,
// std::pair / std::tuple (as arrays), string-keyed json::OrderedMap and std::map (objects),
// json::Value (any JSON), and every type declared with the macros of declare.hpp.

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/data_errors.hpp"
#include "utils/json/ordered_map.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/json/value.hpp"
#include "utils/json/value_reader.hpp"
#include "utils/json/writer.hpp"
#include "utils/path_text.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::codec {

using json::Status;

template <class T, class Enable = void>
struct Codec;

// Picks the table of one type among the tables a .cpp defines.
template <class T>
struct Tag {};

// Types whose functions come from the declaration macros (records, enumerations, untagged).
template <class T>
concept DeclaredJson = requires(json::TextReader& tr, json::ValueReader& vr, json::Writer& w, T& v,
                                const T& cv, json::Value& out) {
  { olvex_json_decode(tr, v) } -> std::same_as<json::Status>;
  { olvex_json_decode(vr, v) } -> std::same_as<json::Status>;
  { olvex_json_encode(w, cv) } -> std::same_as<json::Status>;
  { olvex_json_to_value(cv, out) } -> std::same_as<json::Status>;
};

// Records that key paths walk into.
template <class T>
concept KeyPathRecord = requires(T& v, const T& cv, std::string_view s) {
  { olvex_json_get_path(cv, s) } -> std::same_as<KeyPathResult<std::string>>;
  { olvex_json_set_path(v, s, s) } -> std::same_as<KeyPathStatus>;
};

template <class T>
concept Codable = requires { sizeof(Codec<T>); };

template <DeclaredJson T>
struct Codec<T> {
  template <class R>
  static Status decode(R& r, T& out) { return olvex_json_decode(r, out); }
  static Status encode(json::Writer& w, const T& v) { return olvex_json_encode(w, v); }
  static Status to_value(const T& v, json::Value& out) { return olvex_json_to_value(v, out); }
};

template <>
struct Codec<bool> {
  template <class R>
  static Status decode(R& r, bool& out) {
    OLVEX_TRY(out, r.boolean("a boolean"));
    return utils::ok;
  }
  static Status encode(json::Writer& w, bool v) {
    w.boolean(v);
    return utils::ok;
  }
  static Status to_value(bool v, json::Value& out) {
    out = json::Value(v);
    return utils::ok;
  }
};

namespace detail {

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

}  // namespace detail

// Integers: exactly the values of the type; a negative number for an unsigned type and a
// number beyond the range are "invalid value", a fraction or exponent "invalid type".
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8)
struct Codec<T> {
  static constexpr std::string_view kName = detail::integer_name<T>();

  template <class R>
  static Status decode(R& r, T& out) {
    OLVEX_TRY(const json::Number n, r.number(kName));
    switch (n.kind) {
      case json::Number::Kind::U64:
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) break;
        out = static_cast<T>(n.u);
        return utils::ok;
      case json::Number::Kind::I64:
        if constexpr (std::is_signed_v<T>) {
          if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) break;
          out = static_cast<T>(n.i);
          return utils::ok;
        }
        break;
      case json::Number::Kind::F64:
        return utils::fail(r.fix(json::invalid_type(n.unexpected(), kName)));
    }
    return utils::fail(r.fix(json::invalid_value(n.unexpected(), kName)));
  }
  static Status encode(json::Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
    return utils::ok;
  }
  static Status to_value(T v, json::Value& out) {
    out = json::Value(v);
    return utils::ok;
  }
};

template <>
struct Codec<unsigned __int128> {
  template <class R>
  static Status decode(R& r, unsigned __int128& out) {
    OLVEX_TRY(out, r.u128("u128"));
    return utils::ok;
  }
  static Status encode(json::Writer& w, unsigned __int128 v) {
    w.u128(v);
    return utils::ok;
  }
  static Status to_value(unsigned __int128 v, json::Value& out) {
    out = json::Value(v);
    return utils::ok;
  }
};

template <>
struct Codec<__int128> {
  template <class R>
  static Status decode(R& r, __int128& out) {
    OLVEX_TRY(out, r.i128("i128"));
    return utils::ok;
  }
  static Status encode(json::Writer& w, __int128 v) {
    w.i128(v);
    return utils::ok;
  }
  static Status to_value(__int128 v, json::Value& out) {
    out = json::Value(v);
    return utils::ok;
  }
};

// Floats accept integers too.
template <std::floating_point T>
struct Codec<T> {
  static constexpr std::string_view kName = sizeof(T) == 4 ? "f32" : "f64";

  template <class R>
  static Status decode(R& r, T& out) {
    OLVEX_TRY(const json::Number n, r.number(kName));
    switch (n.kind) {
      case json::Number::Kind::U64: out = static_cast<T>(n.u); break;
      case json::Number::Kind::I64: out = static_cast<T>(n.i); break;
      case json::Number::Kind::F64: out = static_cast<T>(n.f); break;
    }
    return utils::ok;
  }
  static Status encode(json::Writer& w, T v) {
    w.f64(static_cast<double>(v));
    return utils::ok;
  }
  static Status to_value(T v, json::Value& out) {
    out = json::Value(static_cast<double>(v));
    return utils::ok;
  }
};

template <>
struct Codec<std::string> {
  template <class R>
  static Status decode(R& r, std::string& out) {
    OLVEX_TRY(const std::string_view s, r.string("a string"));
    out.assign(s);
    return utils::ok;
  }
  static Status encode(json::Writer& w, const std::string& v) {
    w.string(v);
    return utils::ok;
  }
  static Status to_value(const std::string& v, json::Value& out) {
    out = json::Value(utils::is_valid_utf8(v) ? v : utils::utf8_lossy(v));
    return utils::ok;
  }
};

// Paths travel as their UTF-8 text, exactly as written (no normalisation).
template <>
struct Codec<std::filesystem::path> {
  template <class R>
  static Status decode(R& r, std::filesystem::path& out) {
    OLVEX_TRY(const std::string_view s, r.string("path string"));
    out = std::filesystem::path(std::string(s));
    return utils::ok;
  }
  static Status encode(json::Writer& w, const std::filesystem::path& v) {
    if (!utils::is_valid_utf8(v.native())) return utils::fail(not_unicode());
    w.string(v.native());
    return utils::ok;
  }
  static Status to_value(const std::filesystem::path& v, json::Value& out) {
    if (!utils::is_valid_utf8(v.native())) return utils::fail(not_unicode());
    out = json::Value(v.native());
    return utils::ok;
  }
  static json::JsonError not_unicode() { return json::data_error("path contains invalid UTF-8 characters"); }
};

// The same text, without making a path of it.
template <>
struct Codec<utils::PathText> {
  template <class R>
  static Status decode(R& r, utils::PathText& out) {
    OLVEX_TRY(const std::string_view s, r.string("path string"));
    out = utils::PathText(s);
    return utils::ok;
  }
  static Status encode(json::Writer& w, const utils::PathText& v) {
    if (!utils::is_valid_utf8(v.native())) return utils::fail(Codec<std::filesystem::path>::not_unicode());
    w.string(v.native());
    return utils::ok;
  }
  static Status to_value(const utils::PathText& v, json::Value& out) {
    if (!utils::is_valid_utf8(v.native())) return utils::fail(Codec<std::filesystem::path>::not_unicode());
    out = json::Value(v.native());
    return utils::ok;
  }
};

// null (or an absent member) is none.
template <class T>
struct Codec<std::optional<T>> {
  template <class R>
  static Status decode(R& r, std::optional<T>& out) {
    OLVEX_TRY(const bool none, r.null_for_option());
    if (none) {
      out.reset();
      return utils::ok;
    }
    T value{};
    OLVEX_CHECK(Codec<T>::decode(r, value));
    out = std::move(value);
    return utils::ok;
  }
  static Status encode(json::Writer& w, const std::optional<T>& v) {
    if (!v) {
      w.null();
      return utils::ok;
    }
    return Codec<T>::encode(w, *v);
  }
  static Status to_value(const std::optional<T>& v, json::Value& out) {
    if (!v) {
      out = json::Value();
      return utils::ok;
    }
    return Codec<T>::to_value(*v, out);
  }
};

namespace detail {

// The elements of a JSON array in order, each handed to `element(reader)`.
template <class R, class F>
Status read_seq(R& r, std::string_view expected, F&& element) {
  OLVEX_TRY(auto frame, r.begin_seq(expected));
  Status walked = [&]() -> Status {
    for (;;) {
      OLVEX_TRY(const bool more, r.next_element(frame));
      if (!more) return utils::ok;
      OLVEX_CHECK(element(r));
    }
  }();
  return r.finish(frame, std::move(walked));
}

// The members of a JSON object in order, each handed to `member(reader, key)` after its colon.
// A repeated key reaches `member` again; maps keep the last value.
template <class R, class F>
Status read_map(R& r, F&& member) {
  OLVEX_TRY(auto frame, r.begin_map("a map"));
  Status walked = [&]() -> Status {
    std::string_view key;
    for (;;) {
      OLVEX_TRY(const bool more, r.next_key(frame, key));
      if (!more) return utils::ok;
      std::string owned(key);
      OLVEX_CHECK(r.begin_value(frame));
      OLVEX_CHECK(member(r, std::move(owned)));
    }
  }();
  return r.finish(frame, std::move(walked));
}

// A fixed number of elements: too few is "invalid length i"; more are refused by the reader
// when the array is closed.
template <class R, class... F>
Status read_fixed(R& r, std::string_view expected, F&&... element) {
  OLVEX_TRY(auto frame, r.begin_seq(expected));
  std::size_t index = 0;
  Status walked = utils::ok;
  const auto one = [&](auto& read_element) -> bool {
    auto more = r.next_element(frame);
    if (!more) {
      walked = utils::fail(std::move(more).error());
      return false;
    }
    if (!*more) {
      walked = utils::fail(json::invalid_length(index, expected));
      return false;
    }
    walked = read_element(r);
    ++index;
    return static_cast<bool>(walked);
  };
  (one(element) && ...);
  return r.finish(frame, std::move(walked));
}

inline std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }
inline std::string tuple_of_size(std::size_t n) { return "a tuple of size " + std::to_string(n); }

}  // namespace detail

template <class T, class A>
struct Codec<std::vector<T, A>> {
  template <class R>
  static Status decode(R& r, std::vector<T, A>& out) {
    out.clear();
    return detail::read_seq(r, "a sequence", [&](R& reader) -> Status {
      // Read in place: a large record is not moved once more on its way into the list. One
      // that fails is not kept.
      Status read = Codec<T>::decode(reader, out.emplace_back());
      if (!read) out.pop_back();
      return read;
    });
  }
  static Status encode(json::Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& item : v) OLVEX_CHECK(Codec<T>::encode(w, item));
    w.end_array();
    return utils::ok;
  }
  static Status to_value(const std::vector<T, A>& v, json::Value& out) {
    json::Value::Array items;
    items.reserve(v.size());
    for (const auto& item : v) OLVEX_CHECK(Codec<T>::to_value(item, items.emplace_back()));
    out = json::Value(std::move(items));
    return utils::ok;
  }
};

template <class T, std::size_t N>
  requires(N > 0)
struct Codec<std::array<T, N>> {
  template <class R>
  static Status decode(R& r, std::array<T, N>& out) {
    static const std::string expected = detail::array_of_length(N);
    return decode_all(r, out, expected, std::make_index_sequence<N>{});
  }
  static Status encode(json::Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) OLVEX_CHECK(Codec<T>::encode(w, item));
    w.end_array();
    return utils::ok;
  }
  static Status to_value(const std::array<T, N>& v, json::Value& out) {
    json::Value::Array items;
    items.reserve(N);
    for (const auto& item : v) OLVEX_CHECK(Codec<T>::to_value(item, items.emplace_back()));
    out = json::Value(std::move(items));
    return utils::ok;
  }

 private:
  template <class R, std::size_t... I>
  static Status decode_all(R& r, std::array<T, N>& out, const std::string& expected, std::index_sequence<I...>) {
    std::array<T, N> tmp{};
    OLVEX_CHECK(detail::read_fixed(r, expected, [&](R& reader) { return Codec<T>::decode(reader, tmp[I]); }...));
    out = std::move(tmp);
    return utils::ok;
  }
};

template <class... T>
struct Codec<std::tuple<T...>> {
  template <class R>
  static Status decode(R& r, std::tuple<T...>& out) {
    static const std::string expected = detail::tuple_of_size(sizeof...(T));
    return decode_all(r, out, expected, std::index_sequence_for<T...>{});
  }
  static Status encode(json::Writer& w, const std::tuple<T...>& v) {
    w.begin_array();
    Status st = utils::ok;
    std::apply([&](const auto&... item) { ((st = Codec<std::decay_t<decltype(item)>>::encode(w, item), bool(st)) && ...); }, v);
    OLVEX_CHECK(std::move(st));
    w.end_array();
    return utils::ok;
  }
  static Status to_value(const std::tuple<T...>& v, json::Value& out) {
    json::Value::Array items;
    Status st = utils::ok;
    std::apply([&](const auto&... item) {
      ((st = Codec<std::decay_t<decltype(item)>>::to_value(item, items.emplace_back()), bool(st)) && ...);
    }, v);
    OLVEX_CHECK(std::move(st));
    out = json::Value(std::move(items));
    return utils::ok;
  }

 private:
  template <class R, std::size_t... I>
  static Status decode_all(R& r, std::tuple<T...>& out, const std::string& expected, std::index_sequence<I...>) {
    std::tuple<T...> tmp{};
    OLVEX_CHECK(detail::read_fixed(r, expected, [&](R& reader) {
      return Codec<std::tuple_element_t<I, std::tuple<T...>>>::decode(reader, std::get<I>(tmp));
    }...));
    out = std::move(tmp);
    return utils::ok;
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  using Tuple = std::tuple<A, B>;
  template <class R>
  static Status decode(R& r, std::pair<A, B>& out) {
    Tuple tmp;
    OLVEX_CHECK(Codec<Tuple>::decode(r, tmp));
    out = std::pair<A, B>(std::move(std::get<0>(tmp)), std::move(std::get<1>(tmp)));
    return utils::ok;
  }
  static Status encode(json::Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    OLVEX_CHECK(Codec<A>::encode(w, v.first));
    OLVEX_CHECK(Codec<B>::encode(w, v.second));
    w.end_array();
    return utils::ok;
  }
  static Status to_value(const std::pair<A, B>& v, json::Value& out) {
    json::Value::Array items(2);
    OLVEX_CHECK(Codec<A>::to_value(v.first, items[0]));
    OLVEX_CHECK(Codec<B>::to_value(v.second, items[1]));
    out = json::Value(std::move(items));
    return utils::ok;
  }
};

namespace detail {

template <class M, class V>
struct MapCodec {
  template <class R>
  static Status decode(R& r, M& out) {
    out.clear();
    return read_map(r, [&](R& reader, std::string key) -> Status {
      V value{};
      OLVEX_CHECK(Codec<V>::decode(reader, value));
      out.insert_or_assign(std::move(key), std::move(value));
      return utils::ok;
    });
  }
  static Status encode(json::Writer& w, const M& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      OLVEX_CHECK(Codec<V>::encode(w, value));
    }
    w.end_object();
    return utils::ok;
  }
  static Status to_value(const M& v, json::Value& out) {
    json::Value::Object members;
    members.reserve(v.size());
    for (const auto& [key, value] : v) {
      json::Value item;
      OLVEX_CHECK(Codec<V>::to_value(value, item));
      members.insert_or_assign(key, std::move(item));
    }
    out = json::Value(std::move(members));
    return utils::ok;
  }
};

}  // namespace detail

template <class V>
struct Codec<json::OrderedMap<V>> : detail::MapCodec<json::OrderedMap<V>, V> {};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : detail::MapCodec<std::map<std::string, V, C, A>, V> {};

// Any JSON, kept as it came.
template <>
struct Codec<json::Value> {
  template <class R>
  static Status decode(R& r, json::Value& out) { return r.parse_value(out); }
  static Status encode(json::Writer& w, const json::Value& v) {
    w.value(v);
    return utils::ok;
  }
  static Status to_value(const json::Value& v, json::Value& out) {
    out = v;
    return utils::ok;
  }
};

}  // namespace olvex::codec
