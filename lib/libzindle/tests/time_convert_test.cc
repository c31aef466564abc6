// Time conversions, run under a non-UTC zone so that a dependence on the host's
// zone shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;

namespace {

// Sets TZ and calls tzset so that the local-time calls made afterwards in this process follow the
// given zone.
void use_zone(const char *tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

}  // namespace

TEST(TimeConvert, StampsAreUtcWhateverTheHostZone) {
  // The zones lie west and east of UTC, so a result that moved with the zone would show a
  // dependence on the host.
  for (const char *tz : {"UTC0", "EST5EDT", "JST-9", "NZST-12NZDT"}) {
    SCOPED_TRACE(tz);
    use_zone(tz);
    struct Case {
      const char *stamp;
      time_t t;
    };
    // Expected values follow from the calendar. Month 13 of 1970 carries to 1971-01-01, which is
    // 365 days or 31536000 seconds. Second 60 is simply added. Fields are read 4,2,2,2,2,2 digits
    // wide after optional spaces, so "1970 1 1 0 0 5" is accepted and text after the sixth field
    // is ignored.
    const Case cases[] = {
        {"19700101000000", 0},
        {"00000000000000", 0},  // year, month and day 0 stand for 1970-01-01
        {"19700101000001", 1},
        {"20000229120000", 951825600},
        {"20261215053000", 1797312600},
        {"21060207062815", 4294967295},
        {"19700101000060", 60},          // seconds carry over
        {"19701301000000", 31536000},    // month 13 is January of the next year
        {"1970 1 1 0 0 5", 5},           // six numbers, not 14 digits
        {"2000010100000099trailing", 946684800},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.stamp);
      // Flag 0 asks for the UTC reading, which is computed without the host zone.
      EXPECT_EQ(c.t, cvt_to_inttime(c.stamp, 0));
    }
  }
}

TEST(TimeConvert, BadStampsReportAndGiveZero) {
  captured_stream err(2);
  // The year reads 1970, then 'x' gives no digit for the month, so the whole stamp is reported and
  // 0 comes back.
  EXPECT_EQ(0, cvt_to_inttime("1970x101000000", 0));
  EXPECT_EQ(0, cvt_to_inttime("", 0));
  EXPECT_EQ(0, cvt_to_inttime(nullptr, 0));
  EXPECT_EQ("# INTERNAL ERROR: cvt_to_inttime: Given string 1970x101000000 not in YYYYMMDDHHMMSS format\n"
            "# INTERNAL ERROR: cvt_to_inttime: Given string  not in YYYYMMDDHHMMSS format\n"
            "# INTERNAL ERROR: cvt_to_inttime: Given string  not in YYYYMMDDHHMMSS format\n",
            err.text());
}

TEST(TimeConvert, FromInttimeRoundTrips) {
  use_zone("EST5EDT");
  EXPECT_STREQ("19700101000000", cvt_from_inttime(0));
  EXPECT_STREQ("21060207062815", cvt_from_inttime(4294967295u));
  // The values around the 31-bit boundary and up to the largest 32-bit value check that each one
  // is written as 14 digits that read back to the same time.
  for (date_time_t t : {0u, 1u, 59u, 86399u, 951825600u, 1797312600u, 2147483647u, 2147483648u, 4294967295u}) {
    SCOPED_TRACE(t);
    const std::string stamp = cvt_from_inttime(t);
    EXPECT_EQ(14u, stamp.size());
    EXPECT_EQ(static_cast<time_t>(t), cvt_to_inttime(stamp.c_str(), 0));
  }
  std::srand(12345);
  for (int i = 0; i < 2000; ++i) {
    // Two rand calls are joined by shift and XOR to reach the upper bits as well; the fixed seed
    // makes a failure repeatable.
    const auto t = static_cast<date_time_t>((static_cast<unsigned>(std::rand()) << 16) ^ static_cast<unsigned>(std::rand()));
    EXPECT_EQ(static_cast<time_t>(t), cvt_to_inttime(cvt_from_inttime(t), 0)) << t;
  }
}

// With tm_isdst forced to 0, mktime reads local midnight as EST, five hours behind UTC, which
// gives 18000.
TEST(TimeConvert, LocalStampsUseStandardTime) {
  use_zone("EST5EDT");
  EXPECT_EQ(5 * 3600, cvt_to_inttime("19700101000000", 1));
  // Summer: still read as standard time (UTC-5), not daylight time.
  EXPECT_EQ(cvt_to_inttime("20000701120000", 0) + 5 * 3600, cvt_to_inttime("20000701120000", 1));
}

TEST(TimeConvert, UserTimeForPeople) {
  use_zone("EST5EDT");
  EXPECT_STREQ("00:00:00 01 Jan 1970 GMT", cvt_to_usertime(0, 0));
  EXPECT_STREQ("05:30:00 15 Dec 2026 GMT", cvt_to_usertime(1797312600u, 0));
  // Local time carries the daylight-saving zone name, summer or winter.
  EXPECT_STREQ("19:00:00 31 Dec 1969 EDT", cvt_to_usertime(0, 1));
  // Noon UTC on 1 July 2000 is 08:00 in EDT, four hours behind.
  EXPECT_STREQ("08:00:00 01 Jul 2000 EDT", cvt_to_usertime(static_cast<date_time_t>(cvt_to_inttime("20000701120000", 0)), 1));
  use_zone("UTC0");
  EXPECT_STREQ("00:00:00 01 Jan 1970 UTC", cvt_to_usertime(0, 1));
}

TEST(TimeConvert, TimezoneSignOfUtcIsPositive) {
  use_zone("UTC0");
  EXPECT_EQ(1, timezone_sign());
}
