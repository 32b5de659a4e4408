// Times read from RFC 2822 texts (compared with Python's email.utils where it is there) and
// numeric post times written in RFC 3339.
#include "utils/utc_time.hpp"

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace olvex::utils {
namespace {

TEST(Rfc2822, FormsTheFeedsWrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"Wed, 01 May 2024 16:30:00 +0800", "2024-05-01T08:30:00+00:00"},
      {"Wed, 01 May 2024 08:30:00 GMT", "2024-05-01T08:30:00+00:00"},
      {"1 May 2024 08:30 -0130", "2024-05-01T10:00:00+00:00"},
      {"wed, 1 may 24 08:30:00 EST", "2024-05-01T13:30:00+00:00"},
      {"  Thu, 02 Jan 1999 23:59:60 UT \n", "1999-01-02T23:59:59+00:00"},
      {"Sat, 29 Feb 2020 00:00:00 Z", "2020-02-29T00:00:00+00:00"},
  };
  for (const auto& [text, utc] : cases) {
    auto parsed = parse_rfc2822(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(format_rfc3339_offset(*parsed), utc) << text;
  }
  for (const char* bad : {"", "2024-05-01T10:00:00Z", "Wed, 30 Feb 2024 00:00:00 +0000", "Wed, 01 May 2024 16:30:00",
                          "Wed 01 May 2024 16:30:00 +0800", "Wed, 01 May 2024 16:30:00 +0800 extra",
                          "Funday, 01 May 2024 16:30:00 +0800", "Wed, 01 Mai 2024 16:30:00 +0800"}) {
    EXPECT_FALSE(parse_rfc2822(bad)) << bad;
  }
}

TEST(Rfc2822, AgreesWithPythonsEmailUtils) {
  const std::vector<std::string> dates = {"Wed, 01 May 2024 16:30:00 +0800", "Mon, 31 Dec 2001 23:59:59 -1200",
                                          "Tue, 1 Jan 1980 00:00:00 GMT",     "Fri, 15 Mar 2024 12:00:00 PDT",
                                          "15 Mar 2024 12:00 +0000",          "Sun, 06 Nov 1994 08:49:37 CST"};
  std::string script = "import email.utils, datetime\nfor d in [";
  for (const auto& d : dates) script += "'" + d + "',";
  script += "]:\n  t = email.utils.parsedate_to_datetime(d).astimezone(datetime.timezone.utc)\n"
            "  print(t.strftime('%Y-%m-%dT%H:%M:%S+00:00'))\n";
  FILE* python = ::popen(("python3 -c \"" + script + "\" 2>/dev/null").c_str(), "r");
  if (python == nullptr) GTEST_SKIP() << "python3 cannot be run";
  std::vector<std::string> expected;
  char line[128];
  while (std::fgets(line, sizeof line, python) != nullptr) expected.emplace_back(line, std::strlen(line) - 1);
  if (::pclose(python) != 0 || expected.size() != dates.size()) GTEST_SKIP() << "python3 with email.utils is not there";
  for (std::size_t i = 0; i < dates.size(); ++i) {
    auto parsed = parse_rfc2822(dates[i]);
    ASSERT_TRUE(parsed) << dates[i];
    EXPECT_EQ(format_rfc3339_offset(*parsed), expected[i]) << dates[i];
  }
}

TEST(TimestampRfc3339, SecondsMillisecondsAndTheRange) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {-1, "1969-12-31T23:59:59+00:00"},
      {1'700'000'000, "2023-11-14T22:13:20+00:00"},
      {1'700'000'000'123, "2023-11-14T22:13:20.123+00:00"},
      {10'000'000'000, "2286-11-20T17:46:40+00:00"},
      {10'000'000'001, "1970-04-26T17:46:40.001+00:00"},
      {1'714'552'200, "2024-05-01T08:30:00+00:00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_timestamp_rfc3339(value), text) << value;
  // Far outside the range: the current time, which is this century.
  for (const std::int64_t far : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(format_timestamp_rfc3339(far).substr(0, 2), "20") << far;
  }
}

}  // namespace
}  // namespace olvex::utils
