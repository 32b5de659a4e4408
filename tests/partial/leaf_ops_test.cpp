// The leaf operations shared by the configuration's and the game settings' key paths.

#include "partial/leaf_ops.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace olvex::partial {
namespace {

TEST(LeafOpsTest, RestBelowALeafIsNotFoundWithoutLookingAtTheValue) {
  bool flag = false;
  std::uint64_t count = 1;
  std::array<bool, 2> pair{true, true};
  std::vector<std::string> list{"a"};
  EXPECT_EQ(partial_set_bool(flag, "x", "{{{").error(), PartialError::NotFound);
  EXPECT_EQ(partial_set_u64(count, "x", "").error(), PartialError::NotFound);
  EXPECT_EQ(partial_set_bool_pair(pair, "0", "[").error(), PartialError::NotFound);
  EXPECT_EQ(partial_set_string_list(list, "0", "]").error(), PartialError::NotFound);
  EXPECT_EQ(partial_get_bool(flag, "x").error(), PartialError::NotFound);
  EXPECT_EQ(partial_get_json(list, "0").error(), PartialError::NotFound);
}

TEST(LeafOpsTest, ValuesAreStoredOnlyWhenTheWholeTextReads) {
  struct Case {
    const char* text;
    bool accepted;
  };
  bool flag = false;
  for (const Case c : {Case{"true", true}, Case{"\n true ", true}, Case{"true,", false}, Case{"1", false},
                       Case{"\"true\"", false}, Case{"", false}, Case{"null", false}}) {
    flag = false;
    EXPECT_EQ(static_cast<bool>(partial_set_bool(flag, "", c.text)), c.accepted) << c.text;
    EXPECT_EQ(flag, c.accepted) << c.text;
  }

  std::uint64_t count = 7;
  for (const char* refused : {"-1", "1.5", "1e3", "18446744073709551616", "\"5\""}) {
    EXPECT_EQ(partial_set_u64(count, "", refused).error(), PartialError::InvalidType) << refused;
    EXPECT_EQ(count, 7u);
  }
  ASSERT_TRUE(partial_set_u64(count, "", "18446744073709551615"));
  EXPECT_EQ(*partial_get_u64(count, ""), "18446744073709551615");

  std::uint32_t width = 1280;
  EXPECT_EQ(partial_set_u32(width, "", "4294967296").error(), PartialError::InvalidType);
  ASSERT_TRUE(partial_set_u32(width, "", "4294967295"));
  EXPECT_EQ(width, std::numeric_limits<std::uint32_t>::max());

  std::array<bool, 2> pair{true, true};
  EXPECT_EQ(partial_set_bool_pair(pair, "", "[true]").error(), PartialError::InvalidType);
  EXPECT_EQ(partial_set_bool_pair(pair, "", "[true,false,true]").error(), PartialError::InvalidType);
  ASSERT_TRUE(partial_set_bool_pair(pair, "", "[ true , false ]"));
  EXPECT_EQ(*partial_get_bool_pair(pair, ""), "[true,false]");

  std::string text = "old";
  EXPECT_EQ(partial_set_string(text, "", "plain").error(), PartialError::InvalidType);
  ASSERT_TRUE(partial_set_string(text, "", R"("tab\there \"q\"")"));
  EXPECT_EQ(text, "tab\there \"q\"");
  EXPECT_EQ(*partial_get_string(text, ""), R"("tab\there \"q\"")");

  std::vector<std::string> list{"a"};
  EXPECT_EQ(partial_set_string_list(list, "", R"(["a", 1])").error(), PartialError::InvalidType);
  EXPECT_EQ(list, std::vector<std::string>{"a"});
  ASSERT_TRUE(partial_set_string_list(list, "", R"([])"));
  EXPECT_EQ(*partial_get_json(list, ""), "[]");
}

TEST(PartialErrorTest, CodesAreTheTextsCommandsAnswer) {
  EXPECT_EQ(olvex_message(PartialError::NotFound), "NOT_FOUND");
  EXPECT_EQ(olvex_message(PartialError::InvalidType), "INVALID_TYPE");
  EXPECT_EQ(to_partial_error(codec::KeyPathError::InvalidType), PartialError::InvalidType);
}

}  // namespace
}  // namespace olvex::partial
