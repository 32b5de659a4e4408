#pragma once
// The field table of a record and everything it drives: reading from text and from a parsed
// value, the compact and pretty writers, writing into a Value, and key-path access. Include it
// only in the .cpp that defines a record (it holds the heavy templates); the record's header
// uses OLVEX_RECORD_DECLARE from declare.hpp.
//
//   // font.cpp, inside the namespace of Font:
//   OLVEX_RECORD_DEFINE(Font, "Font", Lenient,
//                       field("fontFamily", &Font::font_family, Defaulted),
//                       field("fontSize", &Font::font_size, Defaulted));
//
// The name is the record's type name as failures show it: "Font" gives "struct Font"; a name
// with "::" ("ProfilesResponse::Data") names a variant: "struct variant ProfilesResponse::Data".
//
// Unknown keys: `Lenient` skips them with their values, whatever they hold; `Refusing` fails
// with "unknown field `k`, expected ...".
//
// Members, in declaration order (the order of writing and of the positional array form):
// - `Required`: an absent key fails with "missing field `k`"; a positional array that ends
//   before it fails with "invalid length i, expected struct X with N elements".
// - `Defaulted`: an absent key (or element) keeps the value of a default-constructed record,
//   so records with default member initialisers read `{}` and `[]` as their default.
// - `Optional` (std::optional members): absent or null is none. In the positional form a
//   missing element is none only for records without required members, else a length error.
// - `OptionalDefaulted` (std::optional members): absent, null or an element left off the end of
//   the positional form is none, whatever the other members are.
// - `default_with(fn)`: an absent key (or element) takes fn().
// A key given twice in one object fails with "duplicate field `k`" (only text can hold that).
// A member may have a second name that reads as well (`also("snake_name")`, after the
// presence); it is never written, and the two names together count as one key, so both given
// fail as a duplicate of the first name.
// Records are written as objects with every member, except members marked omit_none,
// omit_empty or omit_false (utils/codec/omit.hpp) when they hold nothing; a failed read leaves
// the target as it was.
//
// Key paths: a segment is a member's snake_case name; members that are records themselves are
// walked into, every other member is a leaf (lists and maps are addressed whole).

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "utils/codec/api.hpp"
#include "utils/codec/codec.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/codec/key_path.hpp"
#include "utils/codec/omit.hpp"

namespace olvex::codec {

enum class Presence : std::uint8_t { Required, Defaulted, Optional, OptionalDefaulted, DefaultWith };
enum class UnknownKeys : std::uint8_t { Lenient, Refusing };

template <class Record, class Member>
struct Field {
  using record_type = Record;
  using member_type = Member;
  std::string_view key;
  Member Record::*member;
  Presence presence;
  Member (*make_default)() = nullptr;
  std::string_view alias{};
};

namespace table_syntax {

struct PresenceFlag {
  Presence presence;
};
inline constexpr PresenceFlag Required{Presence::Required};
inline constexpr PresenceFlag Defaulted{Presence::Defaulted};
inline constexpr PresenceFlag Optional{Presence::Optional};
inline constexpr PresenceFlag OptionalDefaulted{Presence::OptionalDefaulted};
inline constexpr UnknownKeys Lenient = UnknownKeys::Lenient;
inline constexpr UnknownKeys Refusing = UnknownKeys::Refusing;

template <class Member>
struct DefaultWithFlag {
  Member (*make)();
};
template <class Member>
DefaultWithFlag<Member> default_with(Member (*make)()) {
  return {make};
}

struct AlsoKey {
  std::string_view key;
};
constexpr AlsoKey also(std::string_view key) { return {key}; }

template <class Record, class Member>
Field<Record, Member> field(std::string_view key, Member Record::*member, PresenceFlag flag) {
  return {key, member, flag.presence, nullptr};
}
template <class Record, class Member>
Field<Record, Member> field(std::string_view key, Member Record::*member, PresenceFlag flag, AlsoKey second) {
  return {key, member, flag.presence, nullptr, second.key};
}
template <class Record, class Member, class Made>
Field<Record, Member> field(std::string_view key, Member Record::*member, DefaultWithFlag<Made> flag,
                            AlsoKey second) {
  static_assert(std::is_same_v<Member, Made>, "default_with must make the member's type");
  return {key, member, Presence::DefaultWith, flag.make, second.key};
}
template <class Record, class Member, class Made>
Field<Record, Member> field(std::string_view key, Member Record::*member, DefaultWithFlag<Made> flag) {
  static_assert(std::is_same_v<Member, Made>, "default_with must make the member's type");
  return {key, member, Presence::DefaultWith, flag.make};
}

}  // namespace table_syntax

template <class Record, class... Fields>
struct RecordTable {
  static constexpr std::size_t size = sizeof...(Fields);
  std::tuple<Fields...> fields;
  std::array<std::string_view, size> keys;
  std::array<std::string_view, size> aliases;
  UnknownKeys unknown;
  bool has_required;
  std::string expected;             // "struct X"
  std::string expected_positional;  // "struct X with N elements"

  std::size_t find(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < size; ++i) {
      if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key)) return i;
    }
    return size;
  }
  std::size_t find_segment(std::string_view segment) const noexcept {
    if (segment.empty()) return size;
    for (std::size_t i = 0; i < size; ++i) {
      if (segment_names_key(segment, keys[i])) return i;
    }
    return size;
  }
};

template <class Record, class... Fields>
RecordTable<Record, Fields...> make_record_table(std::string_view name, UnknownKeys unknown, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::record_type, Record> && ...),
                "every field must be a member of the record");
  RecordTable<Record, Fields...> table{std::tuple<Fields...>(fields...), {fields.key...}, {fields.alias...}, unknown,
                                       ((fields.presence == Presence::Required) || ... || false), {}, {}};
  table.expected = (name.find("::") == std::string_view::npos ? "struct " : "struct variant ") + std::string(name);
  table.expected_positional = table.expected + " with " + std::to_string(sizeof...(Fields)) +
                              (sizeof...(Fields) == 1 ? " element" : " elements");
  return table;
}

namespace detail {

template <class Table, std::size_t I>
using FieldAt = std::tuple_element_t<I, decltype(Table::fields)>;
template <class Table, std::size_t I>
using MemberAt = typename FieldAt<Table, I>::member_type;

// Members that take their value without being read.
template <class Record, class F>
Status fill_absent(Record& record, const F& f, bool positional, std::size_t index, const std::string& expected_positional,
                   bool has_required) {
  switch (f.presence) {
    case Presence::Required:
      if (positional) return utils::fail(json::invalid_length(index, expected_positional));
      return utils::fail(json::missing_field(f.key));
    case Presence::Defaulted: return utils::ok;
    case Presence::Optional:
      if constexpr (requires { (record.*f.member).reset(); }) {
        if (positional && has_required) return utils::fail(json::invalid_length(index, expected_positional));
        (record.*f.member).reset();
      }
      return utils::ok;
    case Presence::OptionalDefaulted:
      if constexpr (requires { (record.*f.member).reset(); }) (record.*f.member).reset();
      return utils::ok;
    case Presence::DefaultWith: record.*f.member = f.make_default(); return utils::ok;
  }
  return utils::ok;
}

template <class R, class Record, class Table, std::size_t I>
Status decode_member(R& r, Record& record, const Table& table) {
  return Codec<MemberAt<Table, I>>::decode(r, record.*(std::get<I>(table.fields).member));
}

template <class R, class Record, class Table, std::size_t... I>
constexpr auto member_decoders(std::index_sequence<I...>) {
  using Fn = Status (*)(R&, Record&, const Table&);
  return std::array<Fn, sizeof...(I)>{&decode_member<R, Record, Table, I>...};
}

// The value at the reader's position, whole.
template <class R>
Status read_whole_value(R& r, json::Value& out) {
  if constexpr (requires { r.parse_value(out); }) {
    return r.parse_value(out);
  } else {
    out = r.current();
    return utils::ok;
  }
}

template <class R, class Record, class Table>
Status visit_map(R& r, typename R::Frame& frame, Record& record, const Table& table) {
  [[maybe_unused]] static constexpr auto decoders = member_decoders<R, Record, Table>(std::make_index_sequence<Table::size>{});
  std::bitset<Table::size == 0 ? 1 : Table::size> seen;
  std::string_view key;
  for (;;) {
    OLVEX_TRY(const bool more, r.next_key(frame, key));
    if (!more) break;
    const std::size_t i = table.find(key);
    if (i == Table::size) {
      if (table.unknown == UnknownKeys::Refusing) return utils::fail(json::unknown_field(key, table.keys));
      if constexpr (KeepsUnknownKeys<Record>) {
        std::string kept_key(key);
        json::Value value;
        OLVEX_CHECK(r.begin_value(frame));
        OLVEX_CHECK(read_whole_value(r, value));
        record.kept_keys.keep_unknown(std::move(kept_key), std::move(value));
        continue;
      }
      OLVEX_CHECK(r.begin_value(frame));
      OLVEX_CHECK(r.skip_value());
      continue;
    }
    if constexpr (Table::size > 0) {
      if (seen[i]) return utils::fail(json::duplicate_field(table.keys[i]));
      seen.set(i);
      if constexpr (KeepsUnknownKeys<Record>) record.kept_keys.note_known(i);
      OLVEX_CHECK(r.begin_value(frame));
      OLVEX_CHECK(decoders[i](r, record, table));
    }
  }
  Status status = utils::ok;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        (void)((seen[index] ? (++index, true)
                      : (status = fill_absent(record, f, false, index, table.expected_positional, table.has_required),
                         ++index, static_cast<bool>(status))) &&
         ...);
      },
      table.fields);
  return status;
}

template <class R, class Record, class Table>
Status visit_seq(R& r, typename R::Frame& frame, Record& record, const Table& table) {
  [[maybe_unused]] static constexpr auto decoders = member_decoders<R, Record, Table>(std::make_index_sequence<Table::size>{});
  Status status = utils::ok;
  std::size_t index = 0;
  const auto one = [&](const auto& f) -> bool {
    auto more = r.next_element(frame);
    if (!more) {
      status = utils::fail(std::move(more).error());
    } else if (*more) {
      status = decoders[index](r, record, table);
    } else {
      status = fill_absent(record, f, true, index, table.expected_positional, table.has_required);
    }
    ++index;
    return static_cast<bool>(status);
  };
  std::apply([&](const auto&... f) { (void)(one(f) && ...); }, table.fields);
  return status;
}

}  // namespace detail

template <class R, class Record, class Table>
Status decode_record(R& r, Record& out, const Table& table) {
  OLVEX_TRY(auto frame, r.begin_struct(table.expected));
  Record record{};
  Status walked = frame.is_map ? detail::visit_map(r, frame, record, table) : detail::visit_seq(r, frame, record, table);
  OLVEX_CHECK(r.finish(frame, std::move(walked)));
  out = std::move(record);
  return utils::ok;
}

// The members of `record` into an object the caller has opened (and closes): for records that
// sit inside an object with members of its own, such as the tag of an internally tagged union.
template <class Record, class Table>
Status encode_record_members(json::Writer& w, const Record& record, const Table& table) {
  Status status = utils::ok;
  std::apply(
      [&](const auto&... f) {
        (void)((detail::is_omitted(f, record.*f.member)
                    ? true
                    : (w.key(f.key),
                       status = Codec<typename std::decay_t<decltype(f)>::member_type>::encode(w, record.*f.member),
                       static_cast<bool>(status))) &&
               ...);
      },
      table.fields);
  return status;
}

template <class Record, class Table>
Status encode_record(json::Writer& w, const Record& record, const Table& table) {
  w.begin_object();
  OLVEX_CHECK(encode_record_members(w, record, table));
  w.end_object();
  return utils::ok;
}

template <class Record, class Table>
Status record_to_value(const Record& record, json::Value& out, const Table& table) {
  json::Value::Object members;
  members.reserve(Table::size);
  Status status = utils::ok;
  std::apply(
      [&](const auto&... f) {
        (void)((detail::is_omitted(f, record.*f.member)
                    ? true
                    : (status = Codec<typename std::decay_t<decltype(f)>::member_type>::to_value(record.*f.member,
                                                                                             members[f.key]),
                       static_cast<bool>(status))) &&
               ...);
      },
      table.fields);
  OLVEX_CHECK(std::move(status));
  out = json::Value(std::move(members));
  return utils::ok;
}

namespace detail {

template <class Record, class Table, std::size_t I>
KeyPathResult<std::string> get_member(const Record& record, std::string_view rest, const Table& table) {
  using M = MemberAt<Table, I>;
  const M& member = record.*(std::get<I>(table.fields).member);
  if constexpr (KeyPathRecord<M>) {
    return olvex_json_get_path(member, rest);
  } else {
    if (!rest.empty()) return utils::fail(KeyPathError::NotFound);
    auto text = encode_compact(member);
    if (!text) return utils::fail(KeyPathError::NotFound);
    return std::move(text).value();
  }
}

template <class Record, class Table, std::size_t I>
KeyPathStatus set_member(Record& record, std::string_view rest, std::string_view text, const Table& table) {
  using M = MemberAt<Table, I>;
  M& member = record.*(std::get<I>(table.fields).member);
  if constexpr (KeyPathRecord<M>) {
    return olvex_json_set_path(member, rest, text);
  } else {
    if (!rest.empty()) return utils::fail(KeyPathError::NotFound);
    if (!decode_text(text, member)) return utils::fail(KeyPathError::InvalidType);
    return utils::ok;
  }
}

template <class Record, class Table, std::size_t... I>
constexpr auto member_getters(std::index_sequence<I...>) {
  using Fn = KeyPathResult<std::string> (*)(const Record&, std::string_view, const Table&);
  return std::array<Fn, sizeof...(I)>{&get_member<Record, Table, I>...};
}

template <class Record, class Table, std::size_t... I>
constexpr auto member_setters(std::index_sequence<I...>) {
  using Fn = KeyPathStatus (*)(Record&, std::string_view, std::string_view, const Table&);
  return std::array<Fn, sizeof...(I)>{&set_member<Record, Table, I>...};
}

}  // namespace detail

template <class Record, class Table>
KeyPathResult<std::string> record_get_path(const Record& record, std::string_view path, const Table& table) {
  if (path.empty()) {
    std::string out;
    json::Writer w(out);
    if (!encode_record(w, record, table)) return utils::fail(KeyPathError::NotFound);
    return out;
  }
  const auto [head, rest] = split_key_path(path);
  const std::size_t i = table.find_segment(head);
  if (i == Table::size) return utils::fail(KeyPathError::NotFound);
  static constexpr auto getters = detail::member_getters<Record, Table>(std::make_index_sequence<Table::size>{});
  return getters[i](record, rest, table);
}

// The path is matched before the value is read; the value is stored only once read in full.
template <class Record, class Table>
KeyPathStatus record_set_path(Record& record, std::string_view path, std::string_view text, const Table& table) {
  if (path.empty()) {
    if (!decode_text(text, record)) return utils::fail(KeyPathError::InvalidType);
    return utils::ok;
  }
  const auto [head, rest] = split_key_path(path);
  const std::size_t i = table.find_segment(head);
  if (i == Table::size) return utils::fail(KeyPathError::NotFound);
  static constexpr auto setters = detail::member_setters<Record, Table>(std::make_index_sequence<Table::size>{});
  return setters[i](record, rest, text, table);
}

}  // namespace olvex::codec

// Defines the functions OLVEX_RECORD_DECLARE declared, from the field table. Use it in the
// record's .cpp, inside the record's namespace. A record of an unnamed namespace need not use
// all of them.
#define OLVEX_RECORD_DEFINE(Type, Name, Unknown, ...)                                                  \
  [[maybe_unused]] static const auto& olvex_record_table(::olvex::codec::Tag<Type>) {                  \
    using namespace ::olvex::codec::table_syntax;                                                      \
    static const auto table = ::olvex::codec::make_record_table<Type>(Name, Unknown __VA_OPT__(, ) __VA_ARGS__); \
    return table;                                                                                      \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::json::Status olvex_json_decode(::olvex::json::TextReader& reader, Type& out) { \
    return ::olvex::codec::decode_record(reader, out, olvex_record_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::json::Status olvex_json_decode(::olvex::json::ValueReader& reader, Type& out) { \
    return ::olvex::codec::decode_record(reader, out, olvex_record_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::json::Status olvex_json_encode(::olvex::json::Writer& writer, const Type& in) { \
    return ::olvex::codec::encode_record(writer, in, olvex_record_table(::olvex::codec::Tag<Type>{}));  \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::json::Status olvex_json_to_value(const Type& in, ::olvex::json::Value& out) { \
    return ::olvex::codec::record_to_value(in, out, olvex_record_table(::olvex::codec::Tag<Type>{}));   \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::codec::KeyPathResult<std::string> olvex_json_get_path(const Type& record,  \
                                                                                  std::string_view path) { \
    return ::olvex::codec::record_get_path(record, path, olvex_record_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                    \
  [[maybe_unused]] ::olvex::codec::KeyPathStatus olvex_json_set_path(Type& record, std::string_view path, \
                                                                     std::string_view value_text) {    \
    return ::olvex::codec::record_set_path(record, path, value_text,                                   \
                                           olvex_record_table(::olvex::codec::Tag<Type>{}));           \
  }                                                                                                    \
  static_assert(true, "")
