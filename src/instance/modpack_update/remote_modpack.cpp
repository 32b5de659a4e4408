#include "instance/modpack_update/remote_modpack.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"
#include "utils/codec/tagged.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(ComponentRef, "ComponentRef", Lenient, field("uid", &ComponentRef::uid, Required),
                    field("version", &ComponentRef::version, Required));

using Source = StoredFileSource;
OLVEX_RECORD_DEFINE(Source::Download, "StoredFileSource::Download", Lenient,
                    field("param", &Source::Download::param, Required));
OLVEX_RECORD_DEFINE(Source::ArchiveEntry, "StoredFileSource::ArchiveEntry", Lenient,
                    field("archive", &Source::ArchiveEntry::archive, Required),
                    field("entry", &Source::ArchiveEntry::entry, Required));
OLVEX_RECORD_DEFINE(Source::Cached, "StoredFileSource::Cached", Lenient, field("path", &Source::Cached::path, Required));
OLVEX_RECORD_DEFINE(Source::Pack, "StoredFileSource::Pack", Lenient,
                    field("version_id", &Source::Pack::version_id, Required));
OLVEX_RECORD_DEFINE(Source::Listed, "StoredFileSource::Listed", Lenient,
                    field("entry", &Source::Listed::entry, Required), field("exact", &Source::Listed::exact, Required));

namespace {

constexpr std::string_view kKind = "kind";
constexpr std::string_view kExpected = "internally tagged enum StoredFileSource";
constexpr std::array<std::string_view, 5> kKinds{"download", "archiveEntry", "cached", "pack", "listed"};

template <class Variant>
json::Status read_variant(const codec::tagged::TaggedParts& parts, StoredFileSource& out) {
  const auto& table = olvex_record_table(codec::Tag<Variant>{});
  for (const std::string& key : parts.repeated) {
    if (table.find(key) != table.size) return utils::fail(json::duplicate_field(key));
  }
  if (parts.fields.is_array() && parts.fields.as_array().size() > table.size) {
    return utils::fail(codec::tagged::too_many_fields(parts.fields.as_array().size(), table.size));
  }
  Variant variant;
  OLVEX_CHECK(codec::decode_value(parts.fields, variant));
  out.value = std::move(variant);
  return utils::ok;
}

template <class R>
json::Status decode_source(R& reader, StoredFileSource& out) {
  StoredFileSource source;
  OLVEX_CHECK(codec::tagged::decode_tagged(reader, kKind, kExpected, kKinds, [&](const codec::tagged::TaggedParts& parts) {
    switch (parts.index) {
      case 0: return read_variant<Source::Download>(parts, source);
      case 1: return read_variant<Source::ArchiveEntry>(parts, source);
      case 2: return read_variant<Source::Cached>(parts, source);
      case 3: return read_variant<Source::Pack>(parts, source);
      default: return read_variant<Source::Listed>(parts, source);
    }
  }));
  out = std::move(source);
  return utils::ok;
}

// The members after "kind", read from the text straight into the variant. Fails, for the
// caller to read the object again the general way, wherever the general reading would fail
// or could read otherwise: a second "kind", a member given twice or left out, a member that
// does not read.
template <class Variant>
json::Status read_members_after_kind(json::TextReader& r, json::TextReader::Frame& frame, StoredFileSource& out) {
  const auto& table = olvex_record_table(codec::Tag<Variant>{});
  constexpr std::size_t kSize = std::decay_t<decltype(table)>::size;
  Variant variant;
  std::bitset<kSize> seen;
  std::string_view key;
  for (;;) {
    OLVEX_TRY(const bool more, r.next_key(frame, key));
    if (!more) break;
    if (key == kKind) return utils::fail(json::duplicate_field(kKind));
    const std::size_t i = table.find(key);
    OLVEX_CHECK(r.begin_value(frame));
    if (i == kSize) {
      if (table.unknown == codec::UnknownKeys::Refusing) return utils::fail(json::data_error("unknown member"));
      // Read, not skipped: the general reading holds an unknown member to the nesting limit.
      json::Value ignored;
      OLVEX_CHECK(r.parse_value(ignored));
      continue;
    }
    if (seen[i]) return utils::fail(json::duplicate_field(table.keys[i]));
    seen.set(i);
    json::Status status = utils::ok;
    std::size_t at = 0;
    std::apply(
        [&](const auto&... f) {
          (void)((at++ != i ||
                  (status = codec::Codec<typename std::decay_t<decltype(f)>::member_type>::decode(r, variant.*f.member),
                   false)) &&
                 ...);
        },
        table.fields);
    OLVEX_CHECK(std::move(status));
  }
  if (!seen.all()) return utils::fail(json::data_error("a member is missing"));
  OLVEX_CHECK(r.finish(frame, utils::ok));
  out.value = std::move(variant);
  return utils::ok;
}

// The form this launcher writes, "kind" first: a remote cache holds thousands of sources, and
// keeping the other members as values until the object ends, to read the variant from those,
// took a fifth of reading the cache. Any other form fails here and is read the general way.
json::Status read_written_source(json::TextReader& r, StoredFileSource& out) {
  OLVEX_TRY(auto frame, r.begin_struct(kExpected));
  if (!frame.is_map) return utils::fail(json::data_error("not an object"));
  std::string_view key;
  OLVEX_TRY(const bool any, r.next_key(frame, key));
  if (!any || key != kKind) return utils::fail(json::data_error("kind is not first"));
  OLVEX_CHECK(r.begin_value(frame));
  OLVEX_TRY(const std::string_view tag, r.string("variant identifier"));
  switch (std::find(kKinds.begin(), kKinds.end(), tag) - kKinds.begin()) {
    case 0: return read_members_after_kind<Source::Download>(r, frame, out);
    case 1: return read_members_after_kind<Source::ArchiveEntry>(r, frame, out);
    case 2: return read_members_after_kind<Source::Cached>(r, frame, out);
    case 3: return read_members_after_kind<Source::Pack>(r, frame, out);
    case 4: return read_members_after_kind<Source::Listed>(r, frame, out);
    default: return utils::fail(json::data_error("unknown kind"));
  }
}

// "kind" first, then the variant's fields in their order.
template <class Variant>
json::Status encode_members(json::Writer& writer, std::string_view kind, const Variant& variant) {
  const auto& table = olvex_record_table(codec::Tag<Variant>{});
  writer.begin_object();
  writer.key(kKind);
  writer.string(kind);
  json::Status status = utils::ok;
  std::apply(
      [&](const auto&... f) {
        (void)((writer.key(f.key),
                status = codec::Codec<typename std::decay_t<decltype(f)>::member_type>::encode(writer, variant.*f.member),
                static_cast<bool>(status)) &&
               ...);
      },
      table.fields);
  OLVEX_CHECK(std::move(status));
  writer.end_object();
  return utils::ok;
}

}  // namespace

json::Status olvex_json_decode(json::TextReader& reader, StoredFileSource& out) {
  // The general reading from the same place gives every failure its own text and position.
  const json::TextReader::Mark start = reader.mark();
  if (read_written_source(reader, out)) return utils::ok;
  reader.rewind(start);
  return decode_source(reader, out);
}
json::Status olvex_json_decode(json::ValueReader& reader, StoredFileSource& out) { return decode_source(reader, out); }

json::Status olvex_json_encode(json::Writer& writer, const StoredFileSource& in) {
  return std::visit(
      [&](const auto& variant) { return encode_members(writer, kKinds[in.value.index()], variant); }, in.value);
}

json::Status olvex_json_to_value(const StoredFileSource& in, json::Value& out) {
  return std::visit(
      [&](const auto& variant) -> json::Status {
        OLVEX_TRY(out, codec::tagged::tagged_value(kKind, kKinds[in.value.index()], variant));
        return utils::ok;
      },
      in.value);
}

}  // namespace olvex::instance::modpack_update
