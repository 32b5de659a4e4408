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
// pretty writers and the conversion into a Value look at the marks. Include this only in the
// .cpp that defines a record; the header uses OLVEX_RECORD_DECLARE.

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "utils/codec/record.hpp"

namespace olvex::instance::version {

enum class Omit : std::uint8_t {
  Never,
  WhenNone,   // an empty std::optional
  WhenEmpty,  // an empty list or map
};

template <class Record, class Member>
struct OmittableField : codec::Field<Record, Member> {
  Omit omit = Omit::Never;
};

namespace table_syntax {

template <class Record, class Member>
OmittableField<Record, Member> omit_none(codec::Field<Record, Member> f) {
  return {f, Omit::WhenNone};
}
template <class Record, class Member>
OmittableField<Record, Member> omit_empty(codec::Field<Record, Member> f) {
  return {f, Omit::WhenEmpty};
}

}  // namespace table_syntax

namespace detail {

template <class F, class Member>
bool is_omitted(const F& f, const Member& member) {
  if constexpr (requires { f.omit; }) {
    switch (f.omit) {
      case Omit::Never: return false;
      case Omit::WhenNone:
        if constexpr (requires { member.has_value(); }) return !member.has_value();
        return false;
      case Omit::WhenEmpty:
        if constexpr (requires { member.empty(); }) return member.empty();
        return false;
    }
  }
  return false;
}

}  // namespace detail

template <class Record, class Table>
json::Status encode_version_record(json::Writer& w, const Record& record, const Table& table) {
  w.begin_object();
  json::Status status = utils::ok;
  const auto one = [&](const auto& f) -> bool {
    using Member = typename std::decay_t<decltype(f)>::member_type;
    const Member& member = record.*f.member;
    if (detail::is_omitted(f, member)) return true;
    w.key(f.key);
    status = codec::Codec<Member>::encode(w, member);
    return static_cast<bool>(status);
  };
  std::apply([&](const auto&... f) { (void)(one(f) && ...); }, table.fields);
  OLVEX_CHECK(std::move(status));
  w.end_object();
  return utils::ok;
}

template <class Record, class Table>
json::Status version_record_to_value(const Record& record, json::Value& out, const Table& table) {
  json::Value::Object members;
  members.reserve(Table::size);
  json::Status status = utils::ok;
  const auto one = [&](const auto& f) -> bool {
    using Member = typename std::decay_t<decltype(f)>::member_type;
    const Member& member = record.*f.member;
    if (detail::is_omitted(f, member)) return true;
    status = codec::Codec<Member>::to_value(member, members[f.key]);
    return static_cast<bool>(status);
  };
  std::apply([&](const auto&... f) { (void)(one(f) && ...); }, table.fields);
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
