/*
 * Checks how a texture record is read from JSON and written back, with a one-pixel picture as the
 * image throughout. Records are read by two routes, straight from text with codec::decode_text and
 * from a parsed json::Value with texture_deserialize, and the tests hold both to the same results.
 * Errors differ in one way: those from text carry a line and column, those from a parsed value do
 * not. The expected messages are compared as exact text in most cases, so rewording an error
 * breaks these tests.
 */
#include "utils/image/texture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "utils/codec/api.hpp"
#include "utils/image/texture_text.hpp"
#include "utils/json/value.hpp"

namespace olvex::utils::image {
namespace {

// A 1x1 opaque red pixel in the launcher's own text form.
const std::string& red_pixel_text() {
  // Encoded once, on the first call. Expected strings are built from this same text, so they stay
  // right if the encoder starts to produce different PNG bytes for the pixel.
  static const std::string text = [] {
    auto image = TextureImage::from_rgba(1, 1, {255, 0, 0, 255});
    return texture_image_serialize(*image).value();
  }();
  return text;
}

TextureImage red_pixel() { return *TextureImage::from_rgba(1, 1, {255, 0, 0, 255}); }

// The extra members are spliced in right after the image's closing quote, so the argument has to
// bring its own leading comma: ",\"model\":\"slim\"".
std::string object_with(const std::string& members) {
  return "{\"textureType\":\"SKIN\",\"image\":\"" + red_pixel_text() + "\"" + members + "}";
}

TEST(TextureRecord, OptionalMembersReadAsNoneAndAreWrittenAsNull) {
  Texture texture;
  ASSERT_TRUE(codec::decode_text(object_with(",\"model\":\"slim\""), texture));
  EXPECT_EQ(texture.texture_type, TextureType::Skin);
  EXPECT_EQ(texture.image, red_pixel());
  EXPECT_EQ(texture.model, SkinModel::Slim);
  EXPECT_FALSE(texture.preset);
  EXPECT_FALSE(texture.source_hash);

  auto pretty = serialize_texture_image_png(texture);
  ASSERT_TRUE(pretty);
  // An absent optional is written out as null, not left out, and the members keep this fixed
  // order.
  EXPECT_EQ(*pretty, "{\n"
                     "  \"textureType\": \"SKIN\",\n"
                     "  \"image\": \"" + red_pixel_text() + "\",\n"
                     "  \"model\": \"slim\",\n"
                     "  \"preset\": null,\n"
                     "  \"sourceHash\": null\n"
                     "}");
}

TEST(TextureRecord, ClassicReadsAsDefaultAndIsWrittenAsDefault) {
  Texture texture;
  ASSERT_TRUE(codec::decode_text(object_with(",\"model\":\"classic\""), texture));
  EXPECT_EQ(texture.model, SkinModel::Default);
  auto compact = codec::encode_compact(texture);
  ASSERT_TRUE(compact);
  // "classic" is accepted on input but has no value of its own, so reading and writing such a
  // record changes its text.
  EXPECT_NE(compact->find("\"model\":\"default\""), std::string::npos) << *compact;
}

TEST(TextureRecord, EveryMemberRoundTrips) {
  Texture texture{TextureType::Cape, red_pixel(), SkinModel::Slim, PresetRole::Alex, "abc123"};
  auto compact = codec::encode_compact(texture);
  ASSERT_TRUE(compact);
  EXPECT_EQ(*compact, "{\"textureType\":\"CAPE\",\"image\":\"" + red_pixel_text() +
                          "\",\"model\":\"slim\",\"preset\":\"alex\",\"sourceHash\":\"abc123\"}");
  Texture back;
  ASSERT_TRUE(codec::decode_text(*compact, back));
  EXPECT_EQ(back, texture);

  // The positional form: the five values in member order (the last may be left off).
  const std::string positional =
      "[\"CAPE\",\"" + red_pixel_text() + "\",\"slim\",\"alex\",\"abc123\"]";
  Texture from_array;
  ASSERT_TRUE(codec::decode_text(positional, from_array));
  EXPECT_EQ(from_array, texture);
  // One value too many is refused, from text and from a parsed value.
  const std::string six = "[\"CAPE\",\"" + red_pixel_text() + "\",\"slim\",\"alex\",\"abc123\",1]";
  Texture too_long;
  // The sixth value is a plain 1, which is refused for being there at all, not for its type.
  EXPECT_FALSE(codec::decode_text(six, too_long));
  auto six_value = json::parse(six);
  ASSERT_TRUE(six_value);
  EXPECT_FALSE(texture_deserialize(*six_value));
  Texture with_nulls;
  ASSERT_TRUE(codec::decode_text("[\"SKIN\",\"" + red_pixel_text() + "\",\"default\",null,null]",
                                 with_nulls));
  EXPECT_FALSE(with_nulls.preset);

  // Through a parsed value as well.
  auto value = json::parse(*compact);
  ASSERT_TRUE(value);
  auto from_value = texture_deserialize(*value);
  ASSERT_TRUE(from_value) << from_value.error().to_string();
  EXPECT_EQ(*from_value, texture);
}

// The unknown member n nests an object in an array, so the reader has to step over a whole value,
// not just one token.
TEST(TextureRecord, ExtraMembersAreSkipped) {
  Texture texture;
  ASSERT_TRUE(codec::decode_text(
      object_with(",\"model\":\"default\",\"url\":\"https://x.invalid/a.png\",\"n\":[1,{\"a\":2}]"),
      texture));
  EXPECT_EQ(texture.image, red_pixel());
}

TEST(TextureRecord, DecodingFailuresNameTheRecordAndMember) {
  const std::string img = red_pixel_text();
  // The column is where the reader stood: after the value that failed, or after the record.
  const auto after = [](const std::string& text, const std::string& token) {
    // find gives a 0-based offset, so adding the token's length gives the 1-based column of its
    // last character. In {"textureType":"skin"} the token "skin" with its quotes starts at offset
    // 15 and is 6 long: column 21, its closing quote. The first occurrence counts, so a token must
    // not appear earlier in the text.
    return std::to_string(text.find(token) + token.size());
  };
  const auto at_end = [](const std::string& text) { return std::to_string(text.size()); };
  struct Case {
    std::string text;
    std::function<std::string(const std::string&)> error;
  };
  // Each error is a function of the text because the columns depend on the length of the encoded
  // pixel. The record with "skin" also lacks image and model, yet the bad variant is what gets
  // reported: a value fails as soon as it is read, while missing members are noticed at the end of
  // the record. Variant names are case-sensitive, so "skin" is not "SKIN".
  const Case cases[] = {
      {"{\"textureType\":\"SKIN\",\"model\":\"default\"}",
       [&](const std::string& t) { return "missing field `image` at line 1 column " + at_end(t); }},
      {"{\"textureType\":\"SKIN\",\"image\":\"" + img + "\"}",
       [&](const std::string& t) { return "missing field `model` at line 1 column " + at_end(t); }},
      {"[]", [](const std::string&) {
         return std::string("invalid length 0, expected struct Texture with 5 elements at line 1 column 2");
       }},
      {"[\"SKIN\",\"" + img + "\",\"default\"]",
       [&](const std::string& t) {
         return "invalid length 3, expected struct Texture with 5 elements at line 1 column " + at_end(t);
       }},
      {"null", [](const std::string&) {
         return std::string("invalid type: null, expected struct Texture at line 1 column 4");
       }},
      {"{\"textureType\":\"skin\"}",
       [&](const std::string& t) {
         return "unknown variant `skin`, expected `SKIN` or `CAPE` at line 1 column " + after(t, "\"skin\"");
       }},
      {object_with(",\"model\":\"wide\""),
       [&](const std::string& t) {
         return "unknown variant `wide`, expected one of `default`, `classic`, `slim` at line 1 column " +
                after(t, "\"wide\"");
       }},
      {object_with(",\"model\":\"slim\",\"preset\":\"herobrine\""),
       [&](const std::string& t) {
         return "unknown variant `herobrine`, expected `steve` or `alex` at line 1 column " +
                after(t, "\"herobrine\"");
       }},
      {"{\"textureType\":\"SKIN\",\"image\":5}",
       [&](const std::string& t) {
         return "invalid type: integer `5`, expected a string at line 1 column " + after(t, ":5");
       }},
  };
  for (const auto& c : cases) {
    Texture texture;
    auto got = codec::decode_text(c.text, texture);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error(c.text)) << c.text;
  }
  Texture texture;
  // Repeating a member is an error even when both values are equal. The column is left out of the
  // comparison.
  auto duplicate = codec::decode_text(object_with(",\"model\":\"slim\",\"model\":\"slim\""), texture);
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().to_string().starts_with("duplicate field `model` at line 1 column "))
      << duplicate.error().to_string();

  // A parsed empty array: the same error without a position.
  auto empty = json::parse("[]");
  ASSERT_TRUE(empty);
  auto from_value = texture_deserialize(*empty);
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error().to_string(), "invalid length 0, expected struct Texture with 5 elements");
}

TEST(TextureRecord, AnUnreadableImageFailsTheRecord) {
  struct Case {
    std::string image;
    std::string starts;
  };
  const std::string img = red_pixel_text();
  // The first case drops the padding and relies on the pixel's text having some: without an '=',
  // find would return npos and the whole, valid text would be kept. In the second, the JSON escape
  // becomes a real newline after 8 characters, hence offset 8. "AAAA" is valid base64 for three
  // zero bytes, so it gets past that step and fails on the image format.
  const Case cases[] = {
      {img.substr(0, img.find('=')), "invalid base64: "},
      {img.substr(0, 8) + "\\n" + img.substr(8), "invalid base64: byte 0x0a at offset 8"},
      {"data:image/png;base64," + img, "invalid base64: "},
      {"AAAA", "unrecognised image format"},
  };
  for (const auto& c : cases) {
    Texture texture;
    const std::string text =
        "{\"textureType\":\"SKIN\",\"image\":\"" + c.image + "\",\"model\":\"default\"}";
    auto got = codec::decode_text(text, texture);
    ASSERT_FALSE(got) << c.image;
    EXPECT_TRUE(got.error().message.starts_with(c.starts)) << got.error().message;
    EXPECT_GT(got.error().line, 0u) << "read from text, so the error has a position";
  }
}

TEST(TextureRecord, ImageMemberReadersAgree) {
  // This reader takes JSON text, so the quotes are part of its input; decode_texture_image below
  // takes a value that is already parsed.
  auto from_text = texture_image_deserialize("\"" + red_pixel_text() + "\"");
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, red_pixel());
  auto from_value = decode_texture_image(json::Value(red_pixel_text()));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, red_pixel());

  // The empty text is the writer's form of a zero-sized image, and reads back as one.
  EXPECT_EQ(texture_image_deserialize("\"\"").value(), TextureImage());
  EXPECT_EQ(decode_texture_image(json::Value("")).value(), TextureImage());
  EXPECT_EQ(decode_texture_image(json::Value(5)).error().to_string(),
            "invalid type: integer `5`, expected a string");

  // A zero-sized image is written as the empty text.
  auto empty = codec::encode_compact(TextureImage());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "\"\"");
}

}  // namespace
}  // namespace olvex::utils::image
