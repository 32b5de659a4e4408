/*
 * Checks both directions of the JSON messages between page and bridge. parse_request turns text
 * into an id, a command and arguments, or into a problem that problem_message can answer;
 * answer_message and outgoing_message build what goes back. The id travels as the JSON text the
 * request used, not as a decoded value, and is pasted into the answer. Whole strings are compared,
 * so member order and error wording are part of what is checked.
 */
#include "shell/bridge/wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::shell::bridge {
namespace {

TEST(WireTest, RequestsAreReadWithTheirIdCommandAndArguments) {
  // The members may come in any order and an unknown one is ignored. Inside the arguments b stays
  // before a, as sent.
  auto request = parse_request(R"({"args":{"b":1,"a":[true]},"cmd":"extract_filename","id":7,"extra":0})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "7");
  EXPECT_EQ(request->cmd, "extract_filename");
  EXPECT_EQ(json::to_compact_string(request->args), R"({"b":1,"a":[true]})");

  // Missing and null arguments both become an empty object, so a command need not tell them apart.
  for (const char* text : {R"({"id":"x","cmd":"c"})", R"({"id":"x","cmd":"c","args":null})"}) {
    auto bare = parse_request(text);
    ASSERT_TRUE(bare) << text;
    // The quotes belong to the stored id: it is JSON text ready to be written into an answer.
    EXPECT_EQ(bare->id, "\"x\"");
    EXPECT_EQ(json::to_compact_string(bare->args), "{}");
  }
  auto no_id = parse_request(R"({"cmd":"c"})");
  ASSERT_TRUE(no_id);
  EXPECT_EQ(no_id->id, "null");
}

TEST(WireTest, IdsComeBackAsTheRequestWroteThem) {
  // Pairs a request with the complete answer expected for it, so the id is checked after the full
  // round trip.
  struct Case {
    std::string request;
    std::string answer;
  };
  // Decoding the id and printing it again would lose its form: -0.10e+3 could come back as -100,
  // and 18446744073709551616 is one more than a 64-bit unsigned integer holds. An id nested in the
  // arguments is not the request's own.
  const std::vector<Case> cases = {
      // Larger than any integer type, and than a double can hold exactly.
      {R"({"id":12345678901234567890123,"cmd":"c"})", R"({"id":12345678901234567890123,"ok":true})"},
      {R"({"id":-0.10e+3,"cmd":"c"})", R"({"id":-0.10e+3,"ok":true})"},
      {R"({"id":18446744073709551616,"cmd":"c"})", R"({"id":18446744073709551616,"ok":true})"},
      {R"({"id":"caf\u00e9 \"q\"","cmd":"c"})", R"({"id":"caf\u00e9 \"q\"","ok":true})"},
      {R"({"id" :  null ,"cmd":"c"})", R"({"id":null,"ok":true})"},
      {R"({"cmd":"c","args":{"id":5}})", R"({"id":null,"ok":true})"},
      // A repeated key counts with its last value, as everywhere else.
      {R"({"id":1,"id":2.50,"cmd":"c"})", R"({"id":2.50,"ok":true})"},
  };
  for (const Case& c : cases) {
    auto request = parse_request(c.request);
    ASSERT_TRUE(request) << c.request;
    EXPECT_EQ(answer_message(request->id, InvokeAnswer::success(json::Value(true))), c.answer) << c.request;
  }
  // A problem found after the id keeps it as written too.
  auto bad = parse_request(R"({"id":99999999999999999999,"cmd":1})");
  // The id is larger than 64 bits can hold, yet the problem carries it unchanged.
  ASSERT_FALSE(bad);
  EXPECT_EQ(problem_message(bad.error()), R"({"id":99999999999999999999,"err":"malformed request: `cmd` must be a string"})");
}

TEST(WireTest, MalformedRequestsNameTheProblemAndKeepAReadableId) {
  struct Case {
    std::string text;
    std::string answer;
  };
  // Whether the id survives depends on the kind of failure. If the text is valid JSON but a member
  // has the wrong type, a usable id is kept; if the text itself does not parse, the answer has a
  // null id even when one stood before the break. Columns count from 1: in the third case the
  // object fills columns 1 to 18, a space is 19 and the stray x is 20.
  const std::vector<Case> cases = {
      {"not json", R"({"id":null,"err":"malformed request: expected ident at line 1 column 2"})"},
      {"[1]", R"({"id":null,"err":"malformed request: expected a JSON object"})"},
      {R"({"id":1,"cmd":"a"} x)", R"({"id":null,"err":"malformed request: trailing characters at line 1 column 20"})"},
      {R"({"id":[1],"cmd":"a"})", R"({"id":null,"err":"malformed request: `id` must be a number, a string or null"})"},
      {R"({"id":3})", R"({"id":3,"err":"malformed request: `cmd` must be a string"})"},
      {R"({"id":"q","cmd":5})", R"({"id":"q","err":"malformed request: `cmd` must be a string"})"},
      {R"({"id":4,"cmd":"a","args":[]})", R"({"id":4,"err":"malformed request: `args` must be a JSON object"})"},
      // Broken inside the object, after the id was read.
      {R"({"id":5,"cmd":"a",})", R"({"id":null,"err":"malformed request: trailing comma at line 1 column 19"})"},
      {R"({"id":6,"args" {}})", R"({"id":null,"err":"malformed request: expected `:` at line 1 column 16"})"},
      {R"({"id":7,"args":{"a":[1,)", R"({"id":null,"err":"malformed request: EOF while parsing a value at line 1 column 23"})"},
      {"\n {\"id\":8,\"cmd\":\"a\"}}", R"({"id":null,"err":"malformed request: trailing characters at line 2 column 20"})"},
  };
  for (const auto& c : cases) {
    auto request = parse_request(c.text);
    ASSERT_FALSE(request) << c.text;
    // The page receives the same shape as for a failed command: an id and an err text.
    EXPECT_EQ(problem_message(request.error()), c.answer) << c.text;
  }
}

TEST(WireTest, AnswersEventsAndChannelMessagesKeepTheirMemberOrder) {
  // z comes before a and y before b, so a writer that sorted the members would be noticed.
  auto value = json::parse(R"({"z":1,"a":{"y":null,"b":"t"}})");
  ASSERT_TRUE(value);
  // The first argument is JSON text, which is why a string id is passed with its own quotes.
  EXPECT_EQ(answer_message("\"k\"", InvokeAnswer::success(*value)),
            R"({"id":"k","ok":{"z":1,"a":{"y":null,"b":"t"}}})");
  EXPECT_EQ(answer_message("2", InvokeAnswer::error_text("Command x not found")),
            R"({"id":2,"err":"Command x not found"})");
  // An answer given as its text goes out as it is.
  EXPECT_EQ(answer_message("3", InvokeAnswer::success_text(R"({"z":1,"a":[]})")), R"({"id":3,"ok":{"z":1,"a":[]}})");
  // Building a message from a const answer leaves it intact for further use.
  const InvokeAnswer kept = InvokeAnswer::success_text("[1]");
  EXPECT_EQ(answer_message("\"t\"", kept), R"({"id":"t","ok":[1]})");

  // An event without a target still has the member, written as null.
  EXPECT_EQ(outgoing_message(EmittedEvent{"tray-popup-open", std::nullopt, *value}),
            R"({"event":"tray-popup-open","target":null,"payload":{"z":1,"a":{"y":null,"b":"t"}}})");
  // A payload given as a value is encoded on the way out, so the quote inside the text gains a
  // backslash.
  EXPECT_EQ(outgoing_message(EmittedEvent{"log://log", std::string("main"), json::Value("a\"b")}),
            R"({"event":"log://log","target":"main","payload":"a\"b"})");
  // A payload sent as its text goes out as it is, in the place of the value.
  EXPECT_EQ(outgoing_message(EmittedEvent{"task:progress-update", std::string("main"), json::Value(), R"({"id":1,"a":[]})"}),
            R"({"event":"task:progress-update","target":"main","payload":{"id":1,"a":[]}})");
  // The fields are, in order, the channel id, the window label, the index of the message and its
  // payload.
  EXPECT_EQ(outgoing_message(ChannelMessage{9, "main", 2, json::Value(true)}),
            R"({"channel":9,"window":"main","index":2,"payload":true})");
}

}  // namespace
}  // namespace olvex::shell::bridge
