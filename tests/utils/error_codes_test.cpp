#include "utils/error_codes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/core_error_codes.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

#define OLVEX_TEST_DECISIONS(X) X(Retry) X(Abort) X(Skip)
OLVEX_NAMED_ENUM(TestDecision, OLVEX_TEST_DECISIONS)

template <class E>
std::vector<std::string> codes_of() {
  std::vector<std::string> out;
  for (const E value : enum_values(E{})) out.emplace_back(OlvexError(value).message);
  return out;
}

TEST(ErrorCodes, CodesInDeclarationOrder) {
  EXPECT_EQ(codes_of<LauncherConfigError>(),
            (std::vector<std::string>{"FETCH_ERROR", "INVALID_CODE", "CODE_EXPIRED",
                                      "VERSION_MISMATCH", "GAME_DIR_ALREADY_ADDED",
                                      "GAME_DIR_NOT_EXIST", "JAVA_EXEC_INVALID",
                                      "HAS_ACTIVE_DOWNLOAD_TASKS", "FILE_DELETION_FAILED"}));
  EXPECT_EQ(codes_of<ResourceError>(),
            (std::vector<std::string>{"PARSE_ERROR", "NO_DOWNLOAD_API", "NETWORK_ERROR",
                                      "FILE_OPERATION_ERROR"}));
  EXPECT_EQ(codes_of<PartialError>(), (std::vector<std::string>{"NOT_FOUND", "INVALID_TYPE"}));
}

TEST(ErrorCodes, DebugFormIsTheDeclaredName) {
  EXPECT_EQ(debug_form(LauncherConfigError::HasActiveDownloadTasks), "HasActiveDownloadTasks");
  EXPECT_EQ(debug_form(ResourceError::NoDownloadApi), "NoDownloadApi");
  EXPECT_EQ(debug_form(PartialError::NotFound), "NotFound");
  EXPECT_EQ(debug_form(TestDecision::Abort), "Abort");
  EXPECT_EQ(enum_values(TestDecision{}).size(), 3u);
  // A value outside the declared variants has no name or code rather than reading past
  // the table.
  EXPECT_EQ(variant_name(static_cast<ResourceError>(200)), "");
  EXPECT_EQ(code_text(static_cast<ResourceError>(200)), "");
}

TEST(ErrorCodes, ConvertOnTheWayUpThroughResult) {
  auto failing = []() -> Result<int, PartialError> { return fail(PartialError::InvalidType); };
  auto command = [&]() -> Result<int> {
    OLVEX_TRY(int value, failing());
    return value;
  };
  const auto answer = command();
  ASSERT_FALSE(answer);
  EXPECT_EQ(reply_form(answer.error()), R"("INVALID_TYPE")");
}

static_assert(code_text(ResourceError::ParseError) == "PARSE_ERROR");
static_assert(variant_name(LauncherConfigError::FetchError) == "FetchError");

}  // namespace
}  // namespace olvex::utils

// A module's own enumeration, declared in its own namespace, converts the same way.
namespace olvex::sample_module {
#define OLVEX_SAMPLE_ERRORS(X) X(Broken, "BROKEN") X(Gone, "GONE")
OLVEX_CODE_ENUM(SampleError, OLVEX_SAMPLE_ERRORS)

TEST(ErrorCodes, EnumerationsOfOtherModulesConvertByArgumentDependentLookup) {
  const utils::OlvexError error = SampleError::Gone;
  EXPECT_EQ(error.message, "GONE");
  EXPECT_EQ(debug_form(SampleError::Broken), "Broken");
}
}  // namespace olvex::sample_module
