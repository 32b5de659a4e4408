/*
 * Tests the pure steps behind a log line: whether a record passes, how its text is laid out, which
 * number a level has for the pages, and how a UTC time plus an offset becomes a calendar time.
 * Times and offsets are passed in as values, so the results depend neither on the clock nor on the
 * time zone of the machine.
 */
#include "utils/logging/log_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace olvex::utils::logging {
namespace {

TEST(LogLine, ThresholdAndTargetFilter) {
  struct Case {
    Level level;
    const char* target;
    bool filter;  // log_target_filter alone
    bool passes;  // threshold and filter
  };
  // The two flags are kept apart because a record can clear the filter and still fall to the
  // threshold. TRACE from nghttp2::codec is such a case: the filter lets it through, yet it is
  // dropped for its level.
  const Case cases[] = {
      {Level::Error, "app_lib::core", true, true},
      {Level::Warn, "app_lib::core", true, true},
      {Level::Info, "app_lib::core", true, true},
      {Level::Debug, "app_lib::core", true, false},
      {Level::Trace, "app_lib::core", true, false},
      // The HTTP layers lose only their DEBUG records to the filter.
      {Level::Debug, "nghttp2::codec", false, false},
      {Level::Debug, "libcurl", false, false},
      {Level::Debug, "libcurl::connect", false, false},
      {Level::Warn, "nghttp2::codec", true, true},
      {Level::Info, "libcurl::connect", true, true},
      {Level::Trace, "nghttp2::codec", true, false},
      // The HTTP/2 layer's bare name lacks the two colons: not filtered (the threshold still
      // drops the DEBUG record).
      {Level::Debug, "nghttp2", true, false},
      // Case-sensitive, prefix only.
      {Level::Debug, "NGHTTP2::codec", true, false},
      {Level::Debug, "app_lib::nghttp2::x", true, false},
  };
  for (const auto& c : cases) {
    const RecordMeta meta{c.level, c.target};
    EXPECT_EQ(log_target_filter(meta), c.filter) << level_name(c.level) << " " << c.target;
    EXPECT_EQ(record_passes(meta), c.passes) << level_name(c.level) << " " << c.target;
  }
}

TEST(LogLine, ExactLayout) {
  const CivilTime when{2025, 1, 31, 9, 5, 7};
  EXPECT_EQ(format_log_line({Level::Info, "app_lib::x", "Ready"}, when),
            "[2025-01-31][09:05:07][INFO] Ready");
  EXPECT_EQ(format_log_line({Level::Warn, "t", "w"}, when), "[2025-01-31][09:05:07][WARN] w");
  // An empty message still leaves the space after the level, so the prefix has the same shape on
  // every line.
  EXPECT_EQ(format_log_line({Level::Error, "t", ""}, CivilTime{1999, 12, 3, 23, 59, 0}),
            "[1999-12-03][23:59:00][ERROR] ");
  // A line break inside the message is kept as it is, so one record can span several lines of
  // output.
  EXPECT_EQ(format_log_line({Level::Trace, "t", "a\nb"}, when),
            "[2025-01-31][09:05:07][TRACE] a\nb");
}

TEST(LogLine, LevelNamesAndPageLevels) {
  EXPECT_EQ(level_name(Level::Debug), "DEBUG");
  EXPECT_EQ(page_level(Level::Trace), 1);
  EXPECT_EQ(page_level(Level::Debug), 2);
  EXPECT_EQ(page_level(Level::Info), 3);
  EXPECT_EQ(page_level(Level::Warn), 4);
  EXPECT_EQ(page_level(Level::Error), 5);
}

TEST(LogLine, CivilTimeFromOffsets) {
  // 2025-01-31T09:05:07Z
  constexpr std::int64_t t = 1738314307;
  struct Case {
    std::optional<std::int64_t> offset;
    CivilTime expected;
  };
  // The largest offset is 25:59:59. Added to 09:05:07 it gives 35:05:06, which is 11:05:06 on the
  // next day and here also crosses into February. Subtracted, it gives 07:05:08 on the day before.
  const Case cases[] = {
      {std::nullopt, {2025, 1, 31, 9, 5, 7}},
      {0, {2025, 1, 31, 9, 5, 7}},
      {3600, {2025, 1, 31, 10, 5, 7}},
      {-10 * 3600, {2025, 1, 30, 23, 5, 7}},
      {15 * 3600, {2025, 2, 1, 0, 5, 7}},
      {kMaxUtcOffsetSeconds, {2025, 2, 1, 11, 5, 6}},
      {-kMaxUtcOffsetSeconds, {2025, 1, 30, 7, 5, 8}},
      // Beyond 25:59:59 either way the offset is not believed: UTC.
      {kMaxUtcOffsetSeconds + 1, {2025, 1, 31, 9, 5, 7}},
      {-kMaxUtcOffsetSeconds - 1, {2025, 1, 31, 9, 5, 7}},
  };
  for (const auto& c : cases) {
    // The -1 only labels a missing offset in the failure message.
    EXPECT_EQ(civil_time(t, c.offset), c.expected) << c.offset.value_or(-1);
  }
  EXPECT_EQ(civil_time(0, 0), (CivilTime{1970, 1, 1, 0, 0, 0}));
  EXPECT_EQ(civil_time(1709164800, 0), (CivilTime{2024, 2, 29, 0, 0, 0}));
  // One second before the epoch must round down to the previous day. Division that truncates
  // toward zero would stay on 1 January and leave a negative time of day.
  EXPECT_EQ(civil_time(-1, 0), (CivilTime{1969, 12, 31, 23, 59, 59}));
}

}  // namespace
}  // namespace olvex::utils::logging
