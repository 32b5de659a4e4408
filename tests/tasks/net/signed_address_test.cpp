/*
 * Checks how addresses are cut down for messages, so that a signature carried in a query does not
 * show. One function works on free text with addresses in it, the others on a parsed URL.
 */
#include "tasks/net/signed_address.hpp"

#include <gtest/gtest.h>

namespace olvex::tasks::net {
namespace {

TEST(SignedAddressTest, QueriesOfAddressesAreCutFromTexts) {
  // The cut runs from the question mark to the end of the address and takes the fragment along; a
  // following bracket or word stays. Only http and https addresses are touched, so the file
  // address keeps its ?b.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP status client error (403 Forbidden) for url (https://s.example/o/1?X-Amz-Signature=ab12&x=1)",
       "HTTP status client error (403 Forbidden) for url (https://s.example/o/1)"},
      {"http://s.example:8080/a?sig=1 answered a range request with a different range",
       "http://s.example:8080/a answered a range request with a different range"},
      {"two: https://a.example/x?s=1#frag and http://b.example/?t=2", "two: https://a.example/x and http://b.example/"},
      {"no address? here: keep ? and # as they are", "no address? here: keep ? and # as they are"},
      {"file:///tmp/a?b stays, https://c.example/p stays", "file:///tmp/a?b stays, https://c.example/p stays"},
      {"ends with https://d.example/p?q", "ends with https://d.example/p"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(without_address_queries(text), shown) << text;

  const auto url = utils::url::Url::parse("https://user:pw@s.example/o?sig=1#f").value();
  // User and password are left out with either flag; the flag decides only about query and
  // fragment.
  EXPECT_EQ(shown_address(url, true), "https://s.example/o");
  EXPECT_EQ(shown_address(url, false), "https://s.example/o?sig=1#f");
  // Unlike shown_address, this keeps the user and password in the result.
  EXPECT_EQ(without_query(url).text(), "https://user:pw@s.example/o");
}

}  // namespace
}  // namespace olvex::tasks::net
