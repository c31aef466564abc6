/*
 * Reads archive and HTTP date text into seconds since 1970 (UTC). Small cursor helpers each read
 * one piece at *pos and move it past that piece only when the piece matches. The two parsers chain
 * these helpers in the order the date form gives, then hand the fields to to_seconds, which checks
 * their ranges and converts them with timegm.
 */
#include "web_time.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace {

// Lower case, because month_named lowers the input first: "Nov" and "NOV" both match, and index 10
// gives month 11.
constexpr const char *kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

// Reads exactly n digits at *pos.
bool number(std::string_view s, size_t *pos, size_t n, int *out) {
  if (*pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *out = v;
  return true;
}

bool expect(std::string_view s, size_t *pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

bool month_named(std::string_view s, size_t *pos, int *month) {
  if (*pos + 3 > s.size()) return false;
  // The fourth byte stays zero, so strcmp sees a three-letter string.
  char m[4] = {};
  for (int i = 0; i < 3; ++i) m[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[*pos + i])));
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(m, kMonths[i]) == 0) {
      *month = i + 1;
      *pos += 3;
      return true;
    }
  }
  return false;
}

bool hms(std::string_view s, size_t *pos, int *h, int *m, int *sec) {
  return number(s, pos, 2, h) && expect(s, pos, ':') && number(s, pos, 2, m) && expect(s, pos, ':') &&
         number(s, pos, 2, sec);
}

bool to_seconds(int year, int month, int day, int h, int m, int s, std::int64_t *out) {
  // A second of 60 is let through for a leap second; the day is not checked against the month's
  // length, and the year is not checked at all.
  if (month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  *out = static_cast<std::int64_t>(timegm(&tm));
  return true;
}

void skip_blanks(std::string_view s, size_t *pos) {
  while (*pos < s.size() && s[*pos] == ' ') ++*pos;
}

}  // namespace

bool parse_warc_date(std::string_view t, std::int64_t *seconds) {
  size_t p = 0;
  int y, mo, d, h, mi, s;
  if (!(number(t, &p, 4, &y) && expect(t, &p, '-') && number(t, &p, 2, &mo) && expect(t, &p, '-') &&
        number(t, &p, 2, &d) && expect(t, &p, 'T') && hms(t, &p, &h, &mi, &s))) {
    return false;
  }
  // Any number of fraction digits is accepted and dropped, but a dot must be followed by at least
  // one digit.
  if (p < t.size() && t[p] == '.') {
    ++p;
    const size_t start = p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
    if (p == start) return false;
  }
  // 'Z' must end the text, so "10:20:30+00:00" fails.
  if (!expect(t, &p, 'Z') || p != t.size()) return false;
  return to_seconds(y, mo, d, h, mi, s, seconds);
}

bool parse_http_date(std::string_view t, std::int64_t *seconds) {
  size_t p = 0;
  while (p < t.size() && std::isalpha(static_cast<unsigned char>(t[p]))) ++p;  // week day
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (p < t.size() && t[p] == ',') {
    ++p;
    skip_blanks(t, &p);
    if (!number(t, &p, 2, &d)) return false;
    if (p < t.size() && t[p] == '-') {  // "Sunday, 06-Nov-94 08:49:37 GMT"
      ++p;
      if (!month_named(t, &p, &mo) || !expect(t, &p, '-') || !number(t, &p, 2, &y)) return false;
      // Two-digit years: 94 becomes 1994, 05 becomes 2005.
      y += y < 70 ? 2000 : 1900;
    } else {  // "Sun, 06 Nov 1994 08:49:37 GMT"
      skip_blanks(t, &p);
      if (!month_named(t, &p, &mo)) return false;
      skip_blanks(t, &p);
      if (!number(t, &p, 4, &y)) return false;
    }
    skip_blanks(t, &p);
    if (!hms(t, &p, &h, &mi, &s)) return false;
    skip_blanks(t, &p);
    if (t.substr(p) != "GMT" && t.substr(p) != "UTC") return false;
  } else {  // "Sun Nov  6 08:49:37 1994"
    skip_blanks(t, &p);
    if (!month_named(t, &p, &mo)) return false;
    skip_blanks(t, &p);
    // "Nov  6": the two-digit read fails on "6 " without moving p, so the one-digit read takes
    // "6".
    if (!number(t, &p, 2, &d) && !number(t, &p, 1, &d)) return false;
    skip_blanks(t, &p);
    if (!hms(t, &p, &h, &mi, &s)) return false;
    skip_blanks(t, &p);
    if (!number(t, &p, 4, &y) || p != t.size()) return false;
  }
  return to_seconds(y, mo, d, h, mi, s, seconds);
}
