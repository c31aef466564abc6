// Time conversions between date_time_t, the 14-digit UTC stamps of the text
// headers ("YYYYMMDDHHMMSS") and the text written for people.
//
// The UTC conversion of a stamp is computed from the calendar directly, so it
// does not depend on the host's time zone or on the time of day of the call.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lang_libzindle.h"
#include "time_convert.h"
#include "zindle_error.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
// `month` is 1..12.
long long days_from_civil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads an unsigned decimal number of at most `width` digits after optional
// white space. False when there is no digit.
bool read_field(const char *&p, int width, unsigned *out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  unsigned value = 0;
  for (int i = 0; i < width && std::isdigit(static_cast<unsigned char>(*p)); ++i, ++p)
    value = value * 10 + static_cast<unsigned>(*p - '0');
  *out = value;
  return true;
}

}  // namespace

char *cvt_to_usertime(date_time_t internal_time, int tiz) {
  static char buffer[256];
  const std::time_t t = internal_time;
  std::tm tm{};
  if (tiz) {
    ::tzset();
    ::localtime_r(&t, &tm);
  } else {
    ::gmtime_r(&t, &tm);
  }
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%H:%M:%S %d %h %Y ", &tm);
  if (n == 0) {
    error(A_ERR, "cvt_to_usertime", CVT_TO_USERTIME_001, internal_time);
    return nullptr;
  }
  // The local zone is named by its daylight-saving name whether or not
  // daylight-saving time is in effect; a zone without one gives its standard name.
  const char *zone = "GMT";
  if (tiz) zone = (::tzname[1] && ::tzname[1][0] != '\0') ? ::tzname[1] : (::tzname[0] ? ::tzname[0] : "");
  std::snprintf(buffer + n, sizeof buffer - n, "%s", zone);
  return buffer;
}

time_t cvt_to_inttime(const char *datestring, int islocal) {
  unsigned fields[6];
  static constexpr int kWidths[6] = {4, 2, 2, 2, 2, 2};
  const char *p = datestring ? datestring : "";
  for (int i = 0; i < 6; ++i) {
    if (!read_field(p, kWidths[i], &fields[i])) {
      error(A_INTERR, "cvt_to_inttime", CVT_TO_INTTIME_001, datestring ? datestring : "");
      return 0;
    }
  }
  // Year 0 stands for 1970, month 0 for January, day 0 for the first.
  const unsigned year = fields[0] == 0 ? 1970 : fields[0];
  const unsigned month = fields[1] == 0 ? 1 : fields[1];
  const unsigned day = fields[2] == 0 ? 1 : fields[2];
  if (islocal) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(fields[3]);
    tm.tm_min = static_cast<int>(fields[4]);
    tm.tm_sec = static_cast<int>(fields[5]);
    tm.tm_isdst = 0;
    return std::mktime(&tm);
  }
  // Months beyond 12 carry over into the following years, as the calendar
  // normalisation of the C library does.
  const long long carried_year = static_cast<long long>(year) + (month - 1) / 12;
  const unsigned carried_month = (month - 1) % 12 + 1;
  const long long days = days_from_civil(carried_year, carried_month, 1) + (day - 1);
  return static_cast<time_t>(days * 86400 + fields[3] * 3600LL + fields[4] * 60LL + fields[5]);
}

char *cvt_from_inttime(date_time_t internal_time) {
  static char buffer[15];
  const std::time_t t = internal_time;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  if (std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &tm) == 0) {
    error(A_INTERR, "cvt_from_inttime", CVT_FROM_INTTIME_001, internal_time);
    return nullptr;
  }
  return buffer;
}

int timezone_sign(void) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  ::tzset();
  ::localtime_r(&now, &local);
  ::gmtime_r(&now, &utc);
  if (local.tm_hour < utc.tm_hour) return -1;
  if (local.tm_hour == utc.tm_hour && local.tm_min < utc.tm_min) return -1;
  return 1;
}
