#include "instance/version/arguments.hpp"

#include <type_traits>
#include <utility>

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {
namespace {

constexpr std::string_view kItemExpected = "struct ArgumentsItemDefault";

json::Status values_from(const json::Value& source, ArgumentValues& out) {
  if (source.is_string()) {
    out = ArgumentValues{source.as_string()};
    out.read_as_one_string = true;
    return utils::ok;
  }
  json::ValueReader as_single(source);
  std::string single;
  auto first = codec::Codec<std::string>::decode(as_single, single);
  json::ValueReader as_list(source);
  std::vector<std::string> list;
  auto second = codec::Codec<std::vector<std::string>>::decode(as_list, list);
  if (second) {
    out = ArgumentValues(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    return utils::ok;
  }
  return utils::fail(json::data_error("argument value is neither a string (" + first.error().to_string() +
                                      ") nor a list of strings (" + second.error().to_string() + ")"));
}

}  // namespace

// The object and array forms of an item; its other forms are handled around the table.
OLVEX_VERSION_TABLE(ArgumentsItemDefault, "ArgumentsItemDefault", Lenient,
                    field("value", &ArgumentsItemDefault::value, Defaulted),
                    field("rules", &ArgumentsItemDefault::rules, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(LaunchArgumentTemplate, "LaunchArgumentTemplate", Lenient,
                            field("game", &LaunchArgumentTemplate::game, Defaulted),
                            field("jvm", &LaunchArgumentTemplate::jvm, Defaulted));

namespace {

json::Status item_from(const json::Value& source, ArgumentsItemDefault& out) {
  if (source.is_string()) {
    out = ArgumentsItemDefault::plain(source.as_string());
    return utils::ok;
  }
  if (!source.is_array() && !source.is_object()) {
    return utils::fail(json::invalid_type(source.unexpected(), kItemExpected));
  }
  json::ValueReader reader(source);
  return codec::decode_record(reader, out, olvex_version_table(codec::Tag<ArgumentsItemDefault>{}));
}

// Text is read whole into a Value first; a failure inside takes the place where the value
// ends.
template <class Out, class FromValue>
json::Status from_text(json::TextReader& reader, Out& out, FromValue from_value) {
  json::Value buffered;
  OLVEX_CHECK(reader.parse_value(buffered));
  auto read = from_value(buffered, out);
  if (!read) return utils::fail(reader.fix(std::move(read).error()));
  return utils::ok;
}

}  // namespace

ArgumentsItemDefault ArgumentsItemDefault::plain(std::string text) {
  ArgumentsItemDefault item;
  item.value.push_back(std::move(text));
  return item;
}

json::Status olvex_json_decode(json::TextReader& reader, ArgumentValues& out) {
  return from_text(reader, out, values_from);
}
json::Status olvex_json_decode(json::ValueReader& reader, ArgumentValues& out) {
  return values_from(reader.current(), out);
}
json::Status olvex_json_encode(json::Writer& writer, const ArgumentValues& in) {
  if (in.read_as_one_string && in.size() == 1) {
    writer.string(in.front());
    return utils::ok;
  }
  return codec::Codec<std::vector<std::string>>::encode(writer, in);
}
json::Status olvex_json_to_value(const ArgumentValues& in, json::Value& out) {
  if (in.read_as_one_string && in.size() == 1) {
    out = json::Value(in.front());
    return utils::ok;
  }
  return codec::Codec<std::vector<std::string>>::to_value(in, out);
}

json::Status olvex_json_decode(json::TextReader& reader, ArgumentsItemDefault& out) {
  return from_text(reader, out, item_from);
}
json::Status olvex_json_decode(json::ValueReader& reader, ArgumentsItemDefault& out) {
  return item_from(reader.current(), out);
}

json::Status olvex_json_encode(json::Writer& writer, const ArgumentsItemDefault& in) {
  if (in.rules.empty() && in.value.size() <= 1) {
    writer.string(in.value.empty() ? std::string_view() : std::string_view(in.value.front()));
    return utils::ok;
  }
  return encode_version_record(writer, in, olvex_version_table(codec::Tag<ArgumentsItemDefault>{}));
}

json::Status olvex_json_to_value(const ArgumentsItemDefault& in, json::Value& out) {
  if (in.rules.empty() && in.value.size() <= 1) {
    out = json::Value(in.value.empty() ? std::string() : in.value.front());
    return utils::ok;
  }
  return version_record_to_value(in, out, olvex_version_table(codec::Tag<ArgumentsItemDefault>{}));
}

}  // namespace olvex::instance::version
