/*
 * Reads component patches from JSON and writes lists of them back as pretty-printed JSON with a
 * stable member order. The record definitions tie JSON keys to struct members and serve both
 * directions. Reading accepts an object only, from a parsed value or from text; writing encodes
 * each patch, sorts the parts kept as free JSON and adds the extra fields.
 */
#include "instance/helpers/multimc/component_patch.hpp"

#include <algorithm>

#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"
#include "utils/json/data_errors.hpp"

namespace olvex::instance::helpers::multimc {

OLVEX_RECORD_DEFINE(PatchAssetIndex, "AssetIndexInfo", Lenient, field("id", &PatchAssetIndex::id, Defaulted),
                    field("sha1", &PatchAssetIndex::sha1, Defaulted), field("size", &PatchAssetIndex::size, Defaulted),
                    field("totalSize", &PatchAssetIndex::total_size, Defaulted),
                    field("url", &PatchAssetIndex::url, Defaulted));

OLVEX_RECORD_DEFINE(PatchArguments, "LaunchArgumentTemplate", Lenient,
                    field("game", &PatchArguments::game, Defaulted), field("jvm", &PatchArguments::jvm, Defaulted));

// Only "uid" and "version" are required. None of the keys that check_component_patch refuses is
// listed here; it searches for them in extra_fields().
OLVEX_RECORD_DEFINE(Patch, "Patch", Lenient, field("uid", &Patch::uid, Required),
                    field("version", &Patch::version, Required),
                    field("formatVersion", &Patch::format_version, Defaulted),
                    field("order", &Patch::order, Optional), field("requires", &Patch::requires_, Defaulted),
                    field("conflicts", &Patch::conflicts, Defaulted),
                    field("mainClass", &Patch::main_class, Optional), field("type", &Patch::type, Optional),
                    field("mainJar", &Patch::main_jar, Optional),
                    field("minecraftArguments", &Patch::minecraft_arguments, Optional),
                    field("arguments", &Patch::arguments, Optional),
                    field("assetIndex", &Patch::asset_index, Optional),
                    field("compatibleJavaMajors", &Patch::compatible_java_majors, Optional),
                    field("compatibleJavaName", &Patch::compatible_java_name, Optional),
                    field("+jvmArgs", &Patch::jvm_args, Defaulted), field("+tweakers", &Patch::tweakers, Defaulted),
                    field("+traits", &Patch::traits, Defaulted), field("libraries", &Patch::libraries, Defaulted),
                    field("+libraries", &Patch::plus_libraries, Defaulted),
                    field("mavenFiles", &Patch::maven_files, Defaulted));

namespace {

using utils::fail;

// Members of every object in byte order of their keys, wherever they nest.
json::Value sorted(const json::Value& value) {
  // Items keep their places, since the order of an array carries meaning; only objects inside them
  // are rearranged.
  if (value.is_array()) {
    json::Value::Array items;
    items.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) items.push_back(sorted(item));
    return json::Value(std::move(items));
  }
  if (!value.is_object()) return value;
  // Pointers are sorted instead of the members, so no nested value is copied just for the
  // comparison. {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
  std::vector<const std::pair<std::string, json::Value>*> members;
  for (const auto& member : value.as_object()) members.push_back(&member);
  std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  json::Value::Object out;
  out.reserve(members.size());
  for (const auto* member : members) out.insert_or_assign(member->first, sorted(member->second));
  return json::Value(std::move(out));
}

}  // namespace

utils::Result<Patch, std::string> multimc_component_patch_deserialize(const json::Value& value) {
  // The record's positional form is not a patch document.
  if (!value.is_object()) return fail(json::invalid_type(value.unexpected(), "struct Patch").to_string());
  Patch patch;
  if (auto read = codec::decode_value(value, patch); !read) return fail(read.error().to_string());
  return patch;
}

// Text that starts with something other than "{" is handled apart, so that the type error can name
// its position. Empty or blank text goes on to the decoder, which reports it.
utils::Result<Patch, std::string> multimc_component_patch_deserialize_text(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] != '{') {
    // Parsed in full first, so broken JSON gives its syntax error and only well-formed JSON of the
    // wrong type gets the message below.
    auto value = json::parse(text);
    if (!value) return fail(value.error().to_string());
    json::JsonError error = json::invalid_type(value->unexpected(), "struct Patch");
    const std::size_t line_start = text.rfind('\n', first);
    error.line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + first, '\n'));
    error.column = line_start == std::string_view::npos ? first + 1 : first - line_start;
    return fail(error.to_string());
  }
  Patch patch;
  if (auto read = codec::decode_text(text, patch); !read) return fail(read.error().to_string());
  return patch;
}

json::Value multimc_patches_value(const std::vector<Patch>& patches) {
  json::Value::Array out;
  out.reserve(patches.size());
  for (const Patch& patch : patches) {
    // Texts, numbers and parsed values only: turning them into a value cannot fail.
    json::Value object = codec::encode_value(patch).value();
    json::Value::Object& members = object.as_object();
    // These members can hold free JSON whose key order depends on the source document; sorting
    // them makes equal content produce equal text. A member absent from the encoded object is
    // skipped.
    for (const char* key : {"mainJar", "libraries", "+libraries", "mavenFiles"}) {
      if (json::Value* held = members.find(key)) *held = sorted(*held);
    }
    // Carries over the keys the record does not name, so they survive reading and writing. An
    // extra field replaces an encoded member of the same key.
    for (const auto& [key, extra] : patch.extra_fields()) members.insert_or_assign(key, sorted(extra));
    out.push_back(std::move(object));
  }
  return json::Value(std::move(out));
}

// The patches appear in the order of the vector; only object members are sorted, so the launch
// order is preserved.
std::string serialize_multimc_patches(const std::vector<Patch>& patches) {
  return json::to_pretty_string(multimc_patches_value(patches));
}

}  // namespace olvex::instance::helpers::multimc
