#pragma once
// Field tables for the records of version files. Version files leave out what carries
// nothing: an absent optional member is not written as null, an empty "rules" or "patches"
// list not at all. The codec's tables write every member, so a member of these records can be
// marked with the condition under which both writers leave it out:
//
//   OLVEX_VERSION_RECORD_DEFINE(OsInfo, "OsInfo", Lenient,
//                               field("name", &OsInfo::name, Defaulted),
//                               omit_none(field("version", &OsInfo::version, Optional)));
//
// Reading and key paths are the codec's own (utils/codec/record.hpp); only the compact and
// pretty writers and the conversion into a Value look at the marks. A record with a
// `codec::KeptKeys kept_keys` member is written back in the order of the file it was read
// from, with the keys it does not know (utils/codec/kept_keys.hpp). Include this only in the
// .cpp that defines a record; the header uses OLVEX_RECORD_DECLARE.

#include <bitset>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <type_traits>

#include "utils/codec/record.hpp"

namespace olvex::instance::version {

// The marks live in the codec (utils/codec/omit.hpp); these names stay for the tables here.
using codec::Omit;
using codec::OmittableField;

namespace table_syntax {
using codec::table_syntax::omit_empty;
using codec::table_syntax::omit_none;
}  // namespace table_syntax

namespace detail {
using codec::detail::is_omitted;
}  // namespace detail

namespace detail {

// Calls fn with the i-th field of the table.
template <class Table, class Fn, std::size_t... I>
bool with_field(const Table& table, std::size_t i, Fn& fn, std::index_sequence<I...>) {
  bool result = true;
  (void)((I == i ? (result = fn(std::get<I>(table.fields)), true) : false) || ...);
  return result;
}

// Visits the members in the order they are written. A record read from a file keeps the
// file's order: its members and the keys it does not know where the file had them, then the
// members the file did not have, in declared order. A record made in code has declared order.
// Each callback answers false to stop.
template <class Record, class Table, class Known, class Unknown>
bool visit_written(const Record& record, const Table& table, Known known, Unknown unknown) {
  constexpr auto all = std::make_index_sequence<Table::size>{};
  std::bitset<Table::size == 0 ? 1 : Table::size> done;
  if constexpr (codec::KeepsUnknownKeys<Record>) {
    const codec::KeptKeys& kept = const_cast<Record&>(record).kept_keys;
    for (const codec::KeptKeys::Slot slot : kept.order()) {
      if (!slot.known) {
        const auto& [key, value] = kept.unknown().at_index(slot.index);
        if (!unknown(key, value)) return false;
      } else if (slot.index < Table::size && !done[slot.index]) {
        done.set(slot.index);
        if (!with_field(table, slot.index, known, all)) return false;
      }
    }
  }
  for (std::size_t i = 0; i < Table::size; ++i) {
    if (!done[i] && !with_field(table, i, known, all)) return false;
  }
  return true;
}

}  // namespace detail

template <class Record, class Table>
json::Status encode_version_record(json::Writer& w, const Record& record, const Table& table) {
  w.begin_object();
  json::Status status = utils::ok;
  const auto known = [&](const auto& f) -> bool {
    using Member = typename std::decay_t<decltype(f)>::member_type;
    const Member& member = record.*f.member;
    if (detail::is_omitted(f, member)) return true;
    w.key(f.key);
    status = codec::Codec<Member>::encode(w, member);
    return static_cast<bool>(status);
  };
  const auto unknown = [&](const std::string& key, const json::Value& value) {
    w.key(key);
    w.value(value);
    return true;
  };
  detail::visit_written(record, table, known, unknown);
  OLVEX_CHECK(std::move(status));
  w.end_object();
  return utils::ok;
}

template <class Record, class Table>
json::Status version_record_to_value(const Record& record, json::Value& out, const Table& table) {
  json::Value::Object members;
  members.reserve(Table::size);
  json::Status status = utils::ok;
  const auto known = [&](const auto& f) -> bool {
    using Member = typename std::decay_t<decltype(f)>::member_type;
    const Member& member = record.*f.member;
    if (detail::is_omitted(f, member)) return true;
    status = codec::Codec<Member>::to_value(member, members[f.key]);
    return static_cast<bool>(status);
  };
  const auto unknown = [&](const std::string& key, const json::Value& value) {
    members.insert_or_assign(key, value);
    return true;
  };
  detail::visit_written(record, table, known, unknown);
  OLVEX_CHECK(std::move(status));
  out = json::Value(std::move(members));
  return utils::ok;
}

}  // namespace olvex::instance::version

// The table function of a version record, for the .cpp files that read a record's table
// directly (a record with a custom outer shape decodes its object form through it).
#define OLVEX_VERSION_TABLE(Type, Name, Unknown, ...)                                                   \
  [[maybe_unused]] static const auto& olvex_version_table(::olvex::codec::Tag<Type>) {                  \
    using namespace ::olvex::codec::table_syntax;                                                       \
    using namespace ::olvex::instance::version::table_syntax;                                           \
    static const auto table = ::olvex::codec::make_record_table<Type>(Name, Unknown __VA_OPT__(, ) __VA_ARGS__); \
    return table;                                                                                       \
  }                                                                                                     \
  static_assert(true, "")

// Everything OLVEX_RECORD_DECLARE declared, from a table whose members may carry omit marks.
#define OLVEX_VERSION_RECORD_DEFINE(Type, Name, Unknown, ...)                                           \
  OLVEX_VERSION_TABLE(Type, Name, Unknown __VA_OPT__(, ) __VA_ARGS__);                                  \
  ::olvex::json::Status olvex_json_decode(::olvex::json::TextReader& reader, Type& out) {               \
    return ::olvex::codec::decode_record(reader, out, olvex_version_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                     \
  ::olvex::json::Status olvex_json_decode(::olvex::json::ValueReader& reader, Type& out) {              \
    return ::olvex::codec::decode_record(reader, out, olvex_version_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                     \
  ::olvex::json::Status olvex_json_encode(::olvex::json::Writer& writer, const Type& in) {              \
    return ::olvex::instance::version::encode_version_record(writer, in,                               \
                                                             olvex_version_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                     \
  ::olvex::json::Status olvex_json_to_value(const Type& in, ::olvex::json::Value& out) {                \
    return ::olvex::instance::version::version_record_to_value(in, out,                                \
                                                               olvex_version_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                     \
  ::olvex::codec::KeyPathResult<std::string> olvex_json_get_path(const Type& record,                    \
                                                                 std::string_view path) {               \
    return ::olvex::codec::record_get_path(record, path, olvex_version_table(::olvex::codec::Tag<Type>{})); \
  }                                                                                                     \
  ::olvex::codec::KeyPathStatus olvex_json_set_path(Type& record, std::string_view path,                \
                                                    std::string_view value_text) {                      \
    return ::olvex::codec::record_set_path(record, path, value_text,                                    \
                                           olvex_version_table(::olvex::codec::Tag<Type>{}));           \
  }                                                                                                     \
  static_assert(true, "")
