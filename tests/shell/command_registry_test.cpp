/*
 * Registers handlers as ordinary C++ callables and runs them the way an incoming call would. The
 * registry derives a signature from the parameter types; on a call, an ArgumentSource pairs the
 * keys with the parameters by position and supplies JSON values, the context, managed state or a
 * channel. Arguments are decoded before the handler runs, and the first failure becomes the call's
 * error text. The fixture gives each test its own app and empty registry, and the tests compare
 * complete error texts because callers receive them as they are.
 */
#include "shell/command_registry.hpp"

#include <gtest/gtest.h>

#include "shell_test_app.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::shell {

namespace fixture {
// A texture has three spellings: the C++ enumerator, the variant text used in JSON, and the type
// name TextureType that signatures show.
enum class Texture { Skin, Cape };
OLVEX_ENUM_DECLARE(Texture)
OLVEX_COMMAND_ARG_TYPE(Texture, "TextureType")
OLVEX_ENUM_DEFINE(Texture, variant("SKIN", Texture::Skin), variant("CAPE", Texture::Cape));
}  // namespace fixture

namespace {

using test::TestShell;

// Managed state for the tests. A handler reaches it through a State parameter, and it has to be
// handed to manage() first.
struct Counter {
  int value = 0;
};

// Runs a registered plain handler against a payload, with the given keys in table order.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : app_(shell_.build()) {}

  // Builds the invocation from the payload alone. Tests that need a certain window or a bytes
  // payload make their own and use the other overload.
  CommandOutcome call(const std::string& name, std::vector<std::string> keys, json::Value payload) {
    Invocation invocation = make_invocation(name, std::move(payload));
    return call(name, std::move(keys), std::move(invocation));
  }
  // The name must belong to a plain handler, since one returning an awaitable has no run_now. Keys
  // match the handler's keyed parameters by position; context and state parameters take none.
  CommandOutcome call(const std::string& name, std::vector<std::string> keys, Invocation invocation) {
    const CommandRegistration* entry = registry_.find(name);
    EXPECT_NE(entry, nullptr);
    CommandContext ctx{app_.handle(), name, invocation.window_label, invocation.access};
    // The source holds only pointers to the invocation, the keys and the context. All three must
    // live until run_now returns, which is why they are locals or parameters of this method.
    ArgumentSource source{&invocation, &keys, &ctx};
    return entry->run_now(ctx, source);
  }
  // Gives an empty string if the call unexpectedly succeeded, after recording that as a failure,
  // so a success is not asked for its error. A failure must hold a JSON string for as_string to
  // read.
  static std::string error_text(const CommandOutcome& outcome) {
    EXPECT_FALSE(outcome);
    return outcome ? std::string() : outcome.error().as_string();
  }

  // The order of these members matters: the app is built from the shell, so the shell has to be
  // constructed first and destroyed last.
  TestShell shell_;
  App app_;
  CommandRegistry registry_;
};

TEST_F(RegistryTest, SignaturesNameEachArgumentTypeAndSkipContextAndState) {
  // Six parameters give four entries, because the context and the state are supplied by the app
  // and not by the caller's payload.
  registry_.add("a", [](CommandContext&, std::string, bool, std::uint32_t, std::uint64_t, State<Counter>) {});
  registry_.add("b", [](std::optional<std::vector<std::string>>, json::OrderedMap<fixture::Texture>,
                        std::filesystem::path, Channel, std::optional<fixture::Texture>) { return 1; });
  registry_.add("c", []() -> boost::asio::awaitable<void> { co_return; });
  EXPECT_EQ(registry_.find("a")->signature, (std::vector<std::string>{"string", "boolean", "u32", "u64"}));
  // Type names are composed from the outside in: an optional holding a vector of strings reads
  // "optional list of string". A map describes its key as a path, whatever the value type.
  EXPECT_EQ(registry_.find("b")->signature,
            (std::vector<std::string>{"optional list of string", "map of path to TextureType", "path", "channel",
                                      "optional TextureType"}));
  EXPECT_TRUE(registry_.find("a")->run_now);
  // A coroutine handler is registered under run_async only, so a caller has to look at which of
  // the two is set before running it.
  EXPECT_FALSE(registry_.find("c")->run_now);
  EXPECT_TRUE(registry_.find("c")->run_async);
  EXPECT_TRUE(registry_.find("c")->signature.empty());
}

TEST_F(RegistryTest, ASecondRegistrationOfANameIsKeptAsADuplicate) {
  registry_.add("x", [] { return 1; });
  registry_.add("x", [] { return 2; });
  // The repeated name adds no entry; it is only noted in the list of duplicates.
  EXPECT_EQ(registry_.entries().size(), 1u);
  EXPECT_EQ(registry_.duplicates(), std::vector<std::string>{"x"});
}

// Names registered out of order, some twice: each name finds its first handler, names between,
// before and after the registered ones find none, and entries() keeps the order of registration.
TEST_F(RegistryTest, FindsEachNameWhateverOrderTheyWereRegisteredIn) {
  const std::vector<std::string> names = {"m", "c", "x", "a", "mm", "b", "z", "ma"};
  // Each handler answers with its own position, so the result proves which one ran. The two
  // repeats below answer 99, which would give them away if they replaced the first handler.
  for (std::size_t i = 0; i < names.size(); ++i) registry_.add(names[i], [i] { return static_cast<std::uint64_t>(i); });
  registry_.add("x", [] { return std::uint64_t{99}; });
  registry_.add("a", [] { return std::uint64_t{99}; });

  EXPECT_EQ(registry_.duplicates(), (std::vector<std::string>{"x", "a"}));
  ASSERT_EQ(registry_.entries().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(registry_.entries()[i].name, names[i]);
    // Comparing addresses shows that find returns the stored entry and not a copy. The pointers
    // are taken after the last registration, when the list no longer grows.
    EXPECT_EQ(registry_.find(names[i]), &registry_.entries()[i]) << names[i];
    EXPECT_EQ(call(names[i], {}, json::Value::object()).value(), json::Value(static_cast<std::uint64_t>(i))) << names[i];
  }
  // Names close to registered ones catch a search that stops beside its target: "m " sorts between
  // "m" and "ma", and "mb" between "ma" and "mm".
  for (const char* absent : {"", "0", "aa", "d", "m ", "mb", "zz"}) EXPECT_EQ(registry_.find(absent), nullptr) << absent;
}

TEST_F(RegistryTest, IntegerArgumentsAcceptExactlyTheirRange) {
  registry_.add("get_transient_task", [](std::uint32_t id) { return id; });
  registry_.add("retrieve_game_log", [](std::uint64_t id) { return id; });
  const std::string u32_prefix = "invalid args `taskId` for command `get_transient_task`: ";
  const std::string u64_prefix = "invalid args `launchingId` for command `retrieve_game_log`: ";
  // When accepted has a value the call must return it and the error text is not used; otherwise
  // the error must match in full.
  struct Case {
    const char* name;
    const char* key;
    const char* payload;
    std::optional<std::uint64_t> accepted;
    std::string error;
  };
  // The cases sit on both sides of the limits. 4294967295 is the largest u32 and passes, while
  // 4294967296 is refused without wrapping to 0. A fraction and a quoted digit are errors of type,
  // not of value.
  const Case cases[] = {
      {"get_transient_task", "taskId", R"({"taskId":0})", 0, ""},
      {"get_transient_task", "taskId", R"({"taskId":4294967295})", 4294967295u, ""},
      {"get_transient_task", "taskId", R"({"taskId":4294967296})", std::nullopt,
       u32_prefix + "invalid value: integer `4294967296`, expected u32"},
      {"get_transient_task", "taskId", R"({"taskId":-1})", std::nullopt,
       u32_prefix + "invalid value: integer `-1`, expected u32"},
      {"get_transient_task", "taskId", R"({"taskId":1.5})", std::nullopt,
       u32_prefix + "invalid type: floating point `1.5`, expected u32"},
      {"get_transient_task", "taskId", R"({"taskId":"1"})", std::nullopt,
       u32_prefix + "invalid type: string \"1\", expected u32"},
      {"retrieve_game_log", "launchingId", R"({"launchingId":18446744073709551615})", 18446744073709551615ull, ""},
      {"retrieve_game_log", "launchingId", R"({"launchingId":-1})", std::nullopt,
       u64_prefix + "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    auto payload = json::parse(c.payload);
    ASSERT_TRUE(payload);
    const CommandOutcome outcome = call(c.name, {c.key}, *payload);
    if (c.accepted) {
      ASSERT_TRUE(outcome) << c.payload << ": " << json::to_compact_string(outcome.error());
      EXPECT_EQ(*outcome, json::Value(*c.accepted)) << c.payload;
    } else {
      EXPECT_EQ(error_text(outcome), c.error) << c.payload;
    }
  }
  // Past the u64 range a number is no integer to the reader at all.
  const std::string too_big = error_text(call("retrieve_game_log", {"launchingId"},
                                              *json::parse(R"({"launchingId":18446744073709551616})")));
  // 18446744073709551616 is one above the largest u64, so it is read as a floating point number.
  // Only the start is compared, which leaves open how that number is printed.
  EXPECT_TRUE(too_big.starts_with(u64_prefix + "invalid type: floating point")) << too_big;
}

TEST_F(RegistryTest, TheFirstFailingArgumentDecidesAndLaterOnesAreNotExamined) {
  // Set only inside the handler. It must still be false after all three calls, which shows that a
  // bad second argument also keeps the handler from running.
  bool ran = false;
  registry_.add("extract_filename", [&](std::string, bool) {
    ran = true;
    return std::string();
  });
  // The first argument is good here, so the missing second one is what gets reported.
  EXPECT_EQ(error_text(call("extract_filename", {"pathStr", "withExt"}, json::Value::object({{"pathStr", "C:\\a.txt"}}))),
            "invalid args `withExt` for command `extract_filename`: command extract_filename missing required key withExt");
  // pathStr fails first although withExt is also wrong.
  EXPECT_EQ(error_text(call("extract_filename", {"pathStr", "withExt"},
                            json::Value::object({{"pathStr", 1}, {"withExt", "yes"}}))),
            "invalid args `pathStr` for command `extract_filename`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_text(call("extract_filename", {"pathStr", "withExt"},
                            json::Value::object({{"pathStr", "a"}, {"withExt", "yes"}}))),
            "invalid args `withExt` for command `extract_filename`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(ran);
}

// A record with a secret member between two ordinary ones, used to see which values an error may
// quote.
struct Login {
  std::string username;
  std::string access_token;
  std::uint32_t tries = 0;
};
// In JSON the token is called accessToken. Both texts are required, while tries takes its default
// when a named record leaves it out. The field order also sets the places in the positional form:
// username, token, tries.
OLVEX_RECORD_DECLARE(Login)
OLVEX_COMMAND_ARG_TYPE(Login, "Login")
OLVEX_RECORD_DEFINE(Login, "Login", Lenient, field("username", &Login::username, Required),
                    field("accessToken", &Login::access_token, Required), field("tries", &Login::tries, Defaulted));

TEST_F(RegistryTest, ArgumentErrorsNeverQuoteTheValueOfASecret) {
  registry_.add("sign_in", [](std::string, std::uint32_t, Login) { return true; });
  // The keys, not the C++ types, mark the first two arguments as secrets. The second is declared
  // as a u32 so that a key sent as text fails and gives the error a chance to quote it.
  const std::vector<std::string> keys{"password", "apiKey", "login"};
  struct Case {
    json::Value payload;
    std::string failure;
  };
  // The first failure decides, so each row has valid values before the argument it aims at and may
  // leave out what follows. Compare "integer, expected a string" for a secret with "integer `7`,
  // expected a string" for the username: only the quoted value is missing, and the type is still
  // named.
  const Case cases[] = {
      // The argument itself is a secret.
      {json::Value::object({{"password", 12345}}),
       "invalid args `password` for command `sign_in`: invalid type: integer, expected a string"},
      {json::Value::object({{"password", "pw"}, {"apiKey", "k-123"}}),
       "invalid args `apiKey` for command `sign_in`: invalid type: string, expected u32"},
      // A secret member of a record, however it fails.
      {json::Value::object({{"password", "pw"}, {"apiKey", 1}, {"login", json::Value::object({{"username", "u"}, {"accessToken", 987654}})}}),
       "invalid args `login` for command `sign_in`: invalid type: integer, expected a string"},
      {json::Value::object({{"password", "pw"}, {"apiKey", 1},
                            {"login", json::Value::object({{"username", "u"}, {"accessToken", true}})}}),
       "invalid args `login` for command `sign_in`: invalid type: boolean, expected a string"},
      // Other members keep their quoted value.
      {json::Value::object({{"password", "pw"}, {"apiKey", 1},
                            {"login", json::Value::object({{"username", 7}, {"accessToken", "secret-token"}})}}),
       "invalid args `login` for command `sign_in`: invalid type: integer `7`, expected a string"},
      {json::Value::object({{"password", "pw"}, {"apiKey", 1},
                            {"login", json::Value::object({{"username", "u"}, {"accessToken", "t"}, {"tries", "x"}})}}),
       "invalid args `login` for command `sign_in`: invalid type: string \"x\", expected u32"},
      // The same record in its positional form names no member: a token one place off is no
      // more quoted than one in its own place.
      {json::Value::object({{"password", "pw"}, {"apiKey", 1},
                            {"login", json::Value::array({"u", "t", "SECRET-REFRESH-TOKEN"})}}),
       "invalid args `login` for command `sign_in`: invalid type: string, expected u32"},
      {json::Value::object({{"password", "pw"}, {"apiKey", 1}, {"login", json::Value::array({"u", 987654})}}),
       "invalid args `login` for command `sign_in`: invalid type: integer, expected a string"},
      {json::Value::object({{"password", "pw"}, {"apiKey", 1}, {"login", json::Value::array({"u"})}}),
       "invalid args `login` for command `sign_in`: invalid length 1, expected struct Login with 3 elements"},
  };
  // The whole text is compared, so a value added anywhere in the message would be noticed.
  for (const Case& c : cases) EXPECT_EQ(error_text(call("sign_in", keys, c.payload)), c.failure);

  // A record holding one in its positional form, where a string stands for the record.
  registry_.add("link", [](std::vector<Login>) { return true; });
  // The list holds a bare string where a record belongs. No member name says what the string is,
  // so the error gives its type and keeps the text out.
  EXPECT_EQ(error_text(call("link", {"logins"},
                            json::Value::object({{"logins", json::Value::array({"SECRET-REFRESH-TOKEN"})}}))),
            "invalid args `logins` for command `link`: invalid type: string, expected struct Login");
  // Records in a list in their named form name their members themselves.
  EXPECT_EQ(error_text(call("link", {"logins"},
                            json::parse(R"({"logins":[{"username":"u","accessToken":"t","tries":"x"}]})").value())),
            "invalid args `logins` for command `link`: invalid type: string \"x\", expected u32");
}

// A character of value zero ends a C string, so a path holding one would be cut short when passed
// to a system call. The check runs before the handler and looks into nested values too.
TEST_F(RegistryTest, PathArgumentsHoldingANulCharacterAreRefusedWhereverItHides) {
  int ran = 0;
  // The second parameter is a raw JSON value that takes any shape. Lists, records and maps can
  // therefore reach the path check without a type error coming first.
  registry_.add("copy", [&](std::string, json::Value, std::string) {
    ++ran;
    return true;
  });
  // Built by count because the literal "\0" converted to a string would be empty, and the cases
  // would then contain nothing to find.
  const std::string nul(1, '\0');
  // One flag for each key, in the order from, to, note. The last is ordinary text and may hold the
  // character.
  const std::vector<bool> paths = {true, true, false};
  struct Case {
    std::string name;
    json::Value payload;
    std::string failure;  // empty: the handler runs
    // The record of "to" names its one path member, `dest`.
    bool by_members = false;
  };
  const std::string_view dest_member[] = {"dest"};
  // Runs parallel to the keys as well. The spans only view dest_member, so that array has to
  // outlive the calls.
  const std::vector<std::span<const std::string_view>> members = {{}, dest_member, {}};
  const std::vector<Case> cases = {
      {"plain paths", json::Value::object({{"from", "/a/b"}, {"to", json::Value::array({"c"})}, {"note", "x"}}), ""},
      {"in a path", json::Value::object({{"from", "/a/b" + nul + ".bak"}, {"to", "c"}, {"note", "x"}}), "from"},
      {"in a list", json::Value::object({{"from", "/a"}, {"to", json::Value::array({"ok", "b" + nul})}, {"note", "x"}}),
       "to"},
      {"in a record's member",
       json::Value::object({{"from", "/a"}, {"to", json::Value::object({{"dest", "/x" + nul}})}, {"note", "x"}}), "to"},
      {"in a map's key", json::Value::object({{"from", "/a"}, {"to", json::Value::object({{"k" + nul, 1}})}, {"note", "x"}}),
       "to"},
      // Only arguments that become paths are looked at.
      {"in a text that is no path", json::Value::object({{"from", "/a"}, {"to", "b"}, {"note", "x" + nul}}), ""},
      // A record's path member, in a list of records, is looked at; its other texts are not.
      {"in a marked member",
       json::Value::object({{"from", "/a"},
                            {"to", json::Value::array({json::Value::object({{"dest", "/x" + nul}, {"label", "y"}})})},
                            {"note", "x"}}),
       "to", true},
      {"in an unmarked member",
       json::Value::object({{"from", "/a"},
                            {"to", json::Value::array({json::Value::object({{"dest", "/x"}, {"label", "y" + nul}})})},
                            {"note", "x"}}),
       "", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys = {"from", "to", "note"};
    Invocation invocation = make_invocation("copy", c.payload);
    CommandContext ctx{app_.handle(), "copy", invocation.window_label, invocation.access};
    // Without the member lists, a text anywhere inside a path argument is checked, map keys
    // included. With them, only members called dest count within the records of "to", so the same
    // character in label passes.
    ArgumentSource source{&invocation, &keys, &ctx, &paths, c.by_members ? &members : nullptr};
    // The counter runs on across the cases, so each one compares with the value before its own
    // call: one more if the handler ran, unchanged if it was refused.
    const int before = ran;
    auto outcome = registry_.find("copy")->run_now(ctx, source);
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome) << c.name;
      EXPECT_EQ(ran, before + 1) << c.name;
    } else {
      EXPECT_EQ(error_text(outcome), "invalid args `" + c.failure + "` for command `copy`: a path may not hold the character U+0000")
          << c.name;
      EXPECT_EQ(ran, before) << c.name;
    }
  }
}

TEST_F(RegistryTest, OptionalArgumentsTreatNullAndAbsenceAlikeAndExtraKeysAreIgnored) {
  // Spells out the three states of the optional flag, so "none" can be told from a false that was
  // really sent.
  registry_.add("check_modpack_update", [](std::string id, std::optional<bool> scan) {
    return id + ":" + (scan ? (*scan ? "true" : "false") : "none");
  });
  const std::vector<std::string> keys{"instanceId", "scanLocal"};
  EXPECT_EQ(*call("check_modpack_update", keys, json::Value::object({{"instanceId", "x"}})), json::Value("x:none"));
  EXPECT_EQ(*call("check_modpack_update", keys, json::Value::object({{"instanceId", "x"}, {"scanLocal", nullptr}})),
            json::Value("x:none"));
  // The unused key has no parameter and does not disturb the call.
  EXPECT_EQ(*call("check_modpack_update", keys,
                  json::Value::object({{"instanceId", "x"}, {"scanLocal", true}, {"unused", 1}})),
            json::Value("x:true"));
  // Optional covers only null and absence. A value of the wrong type is an error and does not
  // quietly become "none".
  EXPECT_EQ(error_text(call("check_modpack_update", keys, json::Value::object({{"instanceId", "x"}, {"scanLocal", 1}}))),
            "invalid args `scanLocal` for command `check_modpack_update`: invalid type: integer `1`, expected a boolean");
}

TEST_F(RegistryTest, EnumerationsAndListsUseTheirCodecs) {
  // Answers whether the decoded value is Cape, which shows that "CAPE" became the right
  // enumerator.
  registry_.add("clear_player_texture", [](std::string, fixture::Texture t) { return t == fixture::Texture::Cape; });
  const std::vector<std::string> keys{"playerId", "textureType"};
  EXPECT_EQ(*call("clear_player_texture", keys, json::Value::object({{"playerId", "p"}, {"textureType", "CAPE"}})),
            json::Value(true));
  // Variant names are matched with their case, so "skin" is unknown although "SKIN" exists. The
  // error lists the accepted spellings in the order they were defined.
  EXPECT_EQ(error_text(call("clear_player_texture", keys,
                            json::Value::object({{"playerId", "p"}, {"textureType", "skin"}}))),
            "invalid args `textureType` for command `clear_player_texture`: unknown variant `skin`, expected `SKIN` or `CAPE`");
}

TEST_F(RegistryTest, ABytesPayloadFailsAtTheFirstArgument) {
  registry_.add("delete_file", [](std::string) {});
  Invocation invocation = make_invocation("delete_file", json::Value());
  // A call can carry raw bytes in place of JSON. There are then no keys to look up, so the first
  // keyed argument fails, and the text has no "invalid args" prefix.
  invocation.raw_payload = std::vector<std::uint8_t>{1, 2, 3};
  EXPECT_EQ(error_text(call("delete_file", {"path"}, std::move(invocation))),
            "command delete_file expected a value for key path but the IPC call used a bytes payload");
}

TEST_F(RegistryTest, ManagedStateParametersComeFromTheRegistryOrFailWithTheirText) {
  // State is looked up at the time of the call, so the handler can be registered before a Counter
  // exists. The first call fails without running it.
  registry_.add("count", [](State<Counter> counter) { return ++counter->value; });
  const std::string missing = error_text(call("count", {}, json::Value::object()));
  // Only the beginning and the end are compared; how the type name between them is qualified is
  // left open.
  EXPECT_TRUE(missing.starts_with("state not managed for field `"));
  EXPECT_TRUE(missing.ends_with("Counter` on command `count`. You must call `.manage()` before using this command"))
      << missing;
  app_.handle().manage(Counter{41});
  EXPECT_EQ(*call("count", {}, json::Value::object()), json::Value(42));
  // The handler raised the managed object itself from 41 to 42. With a copy, the answer would be
  // 42 but the stored value would still be 41.
  EXPECT_EQ(app_.handle().state<Counter>().value, 42);
}

TEST_F(RegistryTest, AChannelArgumentSendsToTheCallingWindow) {
  // The message is sent while the handler is still running, before its answer is returned.
  registry_.add("delete_instance", [](std::string, Channel progress) {
    progress.send(json::Value("half"));
    return progress.id();
  });
  const std::vector<std::string> keys{"instanceId", "onProgress"};
  // The number after the prefix is the channel id, here 9. The window label comes from the
  // invocation and not from the arguments, so a page cannot name another window as the receiver
  // through this text.
  Invocation invocation = make_invocation(
      "delete_instance", json::Value::object({{"instanceId", "i"}, {"onProgress", "__CHANNEL__:9"}}), "game_log_2");
  EXPECT_EQ(*call("delete_instance", keys, std::move(invocation)), json::Value(9));
  const auto messages = shell_.recorder->channel_messages();
  // Stops the test here if nothing was recorded, since the next check reads the first message.
  ASSERT_EQ(messages.size(), 1u);
  // The index counts the messages of a channel from 0, so the first one carries 0.
  EXPECT_EQ(messages[0], (ChannelMessage{9, "game_log_2", 0, json::Value("half")}));
  // A bare 9 is refused even though the id is a number: the reference has to be the prefixed text.
  EXPECT_EQ(error_text(call("delete_instance", keys, json::Value::object({{"instanceId", "i"}, {"onProgress", 9}}))),
            "invalid args `onProgress` for command `delete_instance`: invalid value: integer `9`, expected a channel "
            "reference \"__CHANNEL__:<id>\"");
}

TEST_F(RegistryTest, AnswersKeepErrorsAsJsonStringsAndValuesInMemberOrder) {
  // Error types differ between handlers, but both an OlvexError and a plain string reach the
  // caller as a JSON string with nothing added around it.
  registry_.add("fails_with_code", []() -> utils::Result<void, utils::OlvexError> {
    return utils::fail(utils::OlvexError("FETCH_ERROR"));
  });
  registry_.add("fails_with_text", []() -> utils::Result<int, std::string> { return utils::fail(std::string("No such file")); });
  // z is put in before a, so an object that sorted its members would print them the other way
  // round.
  registry_.add("answers_object", [] { return json::Value::object({{"z", 1}, {"a", 2}}); });
  EXPECT_EQ(error_text(call("fails_with_code", {}, json::Value::object())), "FETCH_ERROR");
  EXPECT_EQ(error_text(call("fails_with_text", {}, json::Value::object())), "No such file");
  EXPECT_EQ(json::to_compact_string(*call("answers_object", {}, json::Value::object())), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace olvex::shell
