/*
 * Pins down how log messages are built from a format string and its arguments. The compile-time
 * checks cover the placeholder counter, and the run-time tests compare the finished text for
 * numbers, text, paths, optionals and user-defined types. Small local types each offer a different
 * conversion hook, which shows which hooks the formatter accepts and which one wins when a type
 * has two.
 */
#include "utils/logging/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "utils/olvex_error.hpp"

namespace olvex::utils::logging {
namespace {

// The hooks below are declared after the formatter's header, so its templates can reach them only
// through argument-dependent lookup. Each hook must therefore stay in the same namespace as its
// type.
struct WithDebugForm {};
std::string debug_form(const WithDebugForm&) { return "Debugged"; }

struct WithFreeToString {};
std::string to_string(const WithFreeToString&) { return "free"; }

struct WithMemberToString {
  std::string to_string() const { return "member"; }
};

// A record that holds a secret opts in with a redacted log_form; it wins over to_string.
struct SecretWithLogForm {
  using olvex_secret_tag = void;
  // If to_string were picked over log_form, this value would appear in the formatted text and the
  // comparison in RecordsAndOptionals would fail.
  std::string token = "s3cr3t";
  std::string to_string() const { return token; }
};
std::string log_form(const SecretWithLogForm&) { return "SecretWithLogForm { token: <hidden> }"; }

enum class Fieldless { Alpha, Beta };
std::string debug_form(Fieldless v) { return v == Fieldless::Alpha ? "Alpha" : "Beta"; }

// The count is known at compile time, and -1 marks a malformed string: a lone brace or anything
// between the braces.
static_assert(detail::count_placeholders("") == 0);
static_assert(detail::count_placeholders("a {} b {}") == 2);
static_assert(detail::count_placeholders("{{}}") == 0);
// Read from the left, this is an escaped brace, one placeholder and another escaped brace, so the
// count is 1. With the argument 5 the same string gives {5}.
static_assert(detail::count_placeholders("{{{}}}") == 1);
static_assert(detail::count_placeholders("{") == -1);
static_assert(detail::count_placeholders("}") == -1);
static_assert(detail::count_placeholders("{x}") == -1);

TEST(LogFormat, ScalarArguments) {
  // The smallest int64 has no positive counterpart in its own type, so printing it by negating
  // first would overflow.
  EXPECT_EQ(format("{} {} {}", 0, -42, std::numeric_limits<std::int64_t>::min()),
            "0 -42 -9223372036854775808");
  EXPECT_EQ(format("{}", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  // An unsigned char prints as a number, while a plain char prints as a character.
  EXPECT_EQ(format("{} {}", static_cast<unsigned char>(7), static_cast<short>(-3)), "7 -3");
  EXPECT_EQ(format("{} {}", true, false), "true false");
  EXPECT_EQ(format("[{}]", 'x'), "[x]");
}

TEST(LogFormat, FloatingPointIsShortestWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},
      {1.0, "1"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Comparing text rather than values lets the NaN row work, since NaN is not equal to itself.
  for (const auto& c : cases) EXPECT_EQ(format("{}", c.value), c.text) << c.text;
  EXPECT_EQ(format("{}", 0.5f), "0.5");
}

TEST(LogFormat, TextAndPaths) {
  const std::string s = "owned";
  const std::string_view sv = "view";
  const char* cs = "pointer";
  EXPECT_EQ(format("{} {} {} {}", s, sv, cs, "literal"), "owned view pointer literal");
  EXPECT_EQ(format("{}", std::filesystem::path("/tmp/a b/launcher_log_1.log")),
            "/tmp/a b/launcher_log_1.log");
  EXPECT_EQ(format("{}", std::string()), "");
}

TEST(LogFormat, BracesAndPlaceholderPositions) {
  EXPECT_EQ(format("{{}} {}", 1), "{} 1");
  EXPECT_EQ(format("{}{}", "a", "b"), "ab");
  EXPECT_EQ(format("no placeholders"), "no placeholders");
  EXPECT_EQ(format("{{{}}}", 5), "{5}");
}

TEST(LogFormat, RecordsAndOptionals) {
  EXPECT_EQ(format("{}", WithDebugForm{}), "Debugged");
  EXPECT_EQ(format("{}", WithFreeToString{}), "free");
  EXPECT_EQ(format("{}", WithMemberToString{}), "member");
  EXPECT_EQ(format("{}", Fieldless::Beta), "Beta");
  EXPECT_EQ(format("{}", SecretWithLogForm{}), "SecretWithLogForm { token: <hidden> }");
  EXPECT_EQ(format("code {}", std::optional<int>(3)), "code Some(3)");
  EXPECT_EQ(format("code {}", std::optional<int>()), "code None");
  EXPECT_EQ(format("{}", OlvexError("NETWORK_ERROR")), "OLVEXError(\"NETWORK_ERROR\")");
}

}  // namespace
}  // namespace olvex::utils::logging
