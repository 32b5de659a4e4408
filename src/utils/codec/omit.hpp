#pragma once
// Marks on a field of a record table that make both writers (and the conversion into a Value)
// leave the member out. Reading is unchanged: an omitted member reads back from its absence.
//
//   OLVEX_RECORD_DEFINE(FileChange, "FileChange", Lenient,
//                       field("path", &FileChange::path, Required),
//                       omit_false(field("restored", &FileChange::restored, Defaulted)));
//
// omit_none: an empty std::optional; omit_empty: an empty list or map; omit_false: false.

#include <cstdint>
#include <type_traits>

namespace olvex::codec {

template <class Record, class Member>
struct Field;

enum class Omit : std::uint8_t {
  Never,
  WhenNone,
  WhenEmpty,
  WhenFalse,
};

template <class Record, class Member>
struct OmittableField : Field<Record, Member> {
  Omit omit = Omit::Never;
};

namespace table_syntax {

template <class Record, class Member>
OmittableField<Record, Member> omit_none(Field<Record, Member> f) {
  return {f, Omit::WhenNone};
}
template <class Record, class Member>
OmittableField<Record, Member> omit_empty(Field<Record, Member> f) {
  return {f, Omit::WhenEmpty};
}
template <class Record, class Member>
OmittableField<Record, Member> omit_false(Field<Record, Member> f) {
  return {f, Omit::WhenFalse};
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
      case Omit::WhenFalse:
        if constexpr (std::is_same_v<Member, bool>) return !member;
        return false;
    }
  }
  return false;
}

}  // namespace detail

}  // namespace olvex::codec
